// The picture: loading every kind of file the picture window is given, and how the window shows it.

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "state/app_state.h"
#include "platform/ui_bridge.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "ui/menu_table.h"
#include "ui/picture.h"

namespace rv {

namespace {

// Appends v low byte first, the byte order of BMP fields: 0x0102 goes out as 02 01.
void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// A two-row BMP of the given depth: the bottom row is white but for its last pel (blue, or the
// second palette colour), the top row black. Rows are stored bottom-up and padded to 4 bytes, the
// way the format has it, so a reader that gets the padding wrong shifts the last pel.
std::string twoRowBmp(int width, int bits) {
    // Rounds the row's bits up to whole 32-bit words: 33 pels of 1 bit give (33 + 31) / 32 = 2
    // words, 8 bytes; 101 pels of 24 bits give 2455 / 32 = 76 words, 304 bytes.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    const int paletteEntries = bits <= 8 ? 1 << bits : 0;
    // The pels start after the 14-byte file header, the 40-byte info header and 4 bytes per
    // palette entry: 62 for 1 bit, 54 for 24 bits, which has no palette.
    const uint32_t dataOffset = 14 + 40 + 4 * paletteEntries;
    std::string bmp = "BM";
    put32(bmp, dataOffset + 2 * rowBytes);
    put32(bmp, 0);
    put32(bmp, dataOffset);
    put32(bmp, 40);
    put32(bmp, width);
    // A positive height tells the reader that the rows are stored bottom-up.
    put32(bmp, 2);
    put16(bmp, 1);
    put16(bmp, bits);
    put32(bmp, 0);
    put32(bmp, 2 * rowBytes);
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, paletteEntries);
    put32(bmp, 0);
    // Palette: 0 white, 1 blue, then black.
    for (int i = 0; i < paletteEntries; ++i) put32(bmp, i == 0 ? 0xFFFFFF : i == 1 ? 0x0000FF : 0);

    auto row = [&](bool bottom) {
        // Starts zeroed, so the padding is already in place and the packed depths can OR their
        // indices in.
        std::string bytes(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const bool last = x == width - 1;
            if (bits == 24) {
                const uint32_t rgb = !bottom ? 0x000000 : last ? 0x0000FF : 0xFFFFFF;
                // A 24-bit pel is stored blue, green, red.
                bytes[3 * x] = char(rgb & 0xFF);
                bytes[3 * x + 1] = char((rgb >> 8) & 0xFF);
                bytes[3 * x + 2] = char((rgb >> 16) & 0xFF);
                continue;
            }
            // At 1 bit the palette ends at index 1, so the top row is blue there; the deeper ones
            // use index 2, black.
            const int index = !bottom ? (bits == 1 ? 1 : 2) : last ? 1 : 0;
            const int bit = x * bits;
            // The leftmost pel takes the highest bits of its byte. At 4 bits, pel 0 is shifted by
            // 4 and pel 1 by 0; at 1 bit, pel 32 lands in byte 4 shifted by 7; at 8 bits the shift
            // is 0.
            bytes[bit / 8] = char(bytes[bit / 8] | (index << (8 - bits - bit % 8)));
        }
        return bytes;
    };
    bmp += row(true);
    bmp += row(false);
    return bmp;
}

QImage solidImage(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A failed QVERIFY returns from this helper only: the failure is recorded, but the calling test
// goes on to its next line.
void saveImage(const std::filesystem::path& path, const QImage& image, const char* format) {
    QVERIFY(image.save(QString::fromStdString(path.string()), format));
}

}  // namespace

// Qt Test runs init before and cleanup after each test slot, so a picture saved by one test is
// never found by the next.
class PictureWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;

    // Changes only the name, under the lock that guards the call's texts; the window loads the
    // file when ShowCallerPicture is run afterwards.
    static void setCallBmp(AppState& state, const char* name) {
        std::lock_guard lock(state.textMutex);
        setText(state.callBmp, name);
    }

private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        std::filesystem::create_directory(*dir_ / "bmp");
    }
    void cleanup() { dir_.reset(); }

    void loadsBmpOfEveryDepthAndOtherFormats() {
        struct Case {
            const char* name;
            int width, bits;
        } cases[] = {
            {"1-bit, 33 pels: rows of 8 bytes", 33, 1},
            {"4-bit, 7 pels", 7, 4},
            {"8-bit, 101 pels: rows of 104 bytes", 101, 8},
            {"24-bit, 101 pels: rows of 304 bytes", 101, 24},
        };
        for (const Case& c : cases) {
            // The same file is overwritten for each case, so a load that returned an earlier
            // picture would fail on the size.
            test::writeFile(*dir_ / "bmp" / "pic.BMP", twoRowBmp(c.width, c.bits));
            const QImage image = loadPictureFile("pic.BMP");
            QVERIFY2(!image.isNull(), c.name);
            QCOMPARE(image.size(), QSize(c.width, 2));
            QCOMPARE(QColor(image.pixel(c.width - 1, 1)), QColor(Qt::blue));   // bottom row, last pel
            QCOMPARE(QColor(image.pixel(c.width - 2, 1)), QColor(Qt::white));
            // QImage counts rows from the top, so y = 0 is the row written last. It is blue at 1
            // bit, where twoRowBmp has no black to use.
            QCOMPARE(QColor(image.pixel(c.width - 1, 0)), c.bits == 1 ? QColor(Qt::blue) : QColor(Qt::black));
        }
        saveImage(*dir_ / "bmp" / "photo.png", solidImage(5, 4, Qt::red), "PNG");
        QCOMPARE(loadPictureFile("photo.png").size(), QSize(5, 4));
        saveImage(*dir_ / "bmp" / "photo.jpg", solidImage(6, 3, Qt::red), "JPEG");
        QCOMPARE(loadPictureFile("photo.jpg").size(), QSize(6, 3));
        // Saved outside bmp, so only the full path leads to it.
        saveImage(*dir_ / "absolute.png", solidImage(2, 2, Qt::red), "PNG");
        QCOMPARE(loadPictureFile((*dir_ / "absolute.png").string()).size(), QSize(2, 2));
        // PNG data under a .bmp name: the content must decide the format, not the extension.
        saveImage(*dir_ / "bmp" / "png-named.bmp", solidImage(3, 3, Qt::red), "PNG");
        QCOMPARE(loadPictureFile("png-named.bmp").size(), QSize(3, 3));
    }

    void aFileThatIsNoPictureLeavesTheWindowEmpty() {
        AppState state;
        MainWindow window(state);
        saveImage(*dir_ / "bmp" / "good.png", solidImage(4, 4, Qt::red), "PNG");
        test::writeFile(*dir_ / "bmp" / "text.BMP", "This is no bitmap at all.\n");
        // The length is given because the text holds zero bytes; without it the string would end
        // after five characters.
        test::writeFile(*dir_ / "bmp" / "sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
        // Cut after 20 bytes: the whole file header and 6 bytes of the info header, with no pels.
        test::writeFile(*dir_ / "bmp" / "short.bmp", twoRowBmp(101, 24).substr(0, 20));
        const char* bad[] = {"text.BMP", "sound.wav", "short.bmp", "missing.bmp", ""};
        for (const char* name : bad) {
            // A good picture is loaded before each bad name, so the null picture below proves that
            // the old one was dropped, not merely that none was ever loaded.
            setCallBmp(state, "good.png");
            window.runPosted(WorkerCommand::ShowCallerPicture);
            QVERIFY(!window.picture().isNull());
            setCallBmp(state, name);
            window.runPosted(WorkerCommand::ShowCallerPicture);
            QVERIFY2(window.picture().isNull(), name);
        }
    }

    void stretchedOrAtNaturalSizeInTheLowerLeftCorner() {
        AppState state;
        state.viewPos = {0, 0, 300, 200};
        MainWindow window(state);
        saveImage(*dir_ / "bmp" / "red.png", solidImage(100, 100, Qt::red), "PNG");
        setCallBmp(state, "red.png");
        window.runPosted(WorkerCommand::ShowCallerPicture);
        window.runCommand(cmd::showPicture);
        PictureWindow* view = window.pictureWindow();
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(300, 200));

        QVERIFY(state.flags.test(flag::stretchPicture));
        QImage shot = view->grab().toImage();
        // The 100 x 100 picture must fill 300 x 200 to the corners, so stretching does not keep
        // its proportions.
        for (QPoint p : {QPoint(0, 0), QPoint(299, 0), QPoint(150, 100), QPoint(299, 199)})
            QCOMPARE(QColor(shot.pixel(p)), QColor(Qt::red));

        // Stretching was on, so this turns it off.
        window.runCommand(cmd::stretchPicture);
        shot = view->grab().toImage();
        const QColor background = view->palette().color(QPalette::Window);
        QCOMPARE(QColor(shot.pixel(0, 199)), QColor(Qt::red));
        // Unstretched, the picture covers columns 0 to 99 and rows 200 - 100 = 100 to 199. This is
        // its top right pel; the checks below take the pel just above it, the one just right of
        // the picture, and the far corner.
        QCOMPARE(QColor(shot.pixel(99, 100)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(99, 99)), background);
        QCOMPARE(QColor(shot.pixel(100, 199)), background);
        QCOMPARE(QColor(shot.pixel(299, 0)), background);
    }

    void aReopenedWindowShowsThePictureAgainWithoutTheFile() {
        AppState state;
        state.viewPos = {10, 20, 50, 40};
        MainWindow window(state);
        window.show();
        saveImage(*dir_ / "bmp" / "red.png", solidImage(8, 8, Qt::red), "PNG");
        setCallBmp(state, "red.png");
        window.runPosted(WorkerCommand::ShowCallerPicture);  // loaded while no picture window is open
        // With the file gone, both openings below can only show the picture the main window kept
        // in memory.
        std::filesystem::remove(*dir_ / "bmp" / "red.png");

        window.runCommand(cmd::showPicture);
        QVERIFY(window.pictureWindow());
        QCOMPARE(QColor(window.pictureWindow()->grab().toImage().pixel(25, 20)), QColor(Qt::red));
        window.runCommand(cmd::showPicture);
        // The same command closes an open picture window; QTRY_VERIFY runs the event loop until it
        // is gone, so that the next command opens a new one.
        QTRY_VERIFY(!window.pictureWindow());
        window.runCommand(cmd::showPicture);
        QVERIFY(window.pictureWindow());
        QCOMPARE(QColor(window.pictureWindow()->grab().toImage().pixel(25, 20)), QColor(Qt::red));
    }

    void thePictureWindowKeepsItsPlace() {
        AppState state;
        MainWindow window(state);
        window.runCommand(cmd::showPicture);
        PictureWindow* view = window.pictureWindow();
        QVERIFY(view);
        // The size when the state holds no saved position.
        QCOMPARE(view->size(), QSize(320, 240));
        view->move(200, 150);
        view->resize(260, 180);
        // The record follows the window through events, so the first check waits for them.
        QTRY_COMPARE(state.viewPos.x, 200);
        QCOMPARE(state.viewPos.y, 150);
        QCOMPARE(state.viewPos.cx, 260);
        QCOMPARE(state.viewPos.cy, 180);
        window.runCommand(cmd::showPicture);
        QTRY_VERIFY(!window.pictureWindow());
        window.runCommand(cmd::showPicture);
        // The reopened window must take its place from state.viewPos, since the window that was
        // moved is gone.
        QCOMPARE(QRect(window.pictureWindow()->pos(), window.pictureWindow()->size()), QRect(200, 150, 260, 180));
    }
};

}  // namespace rv

QTEST_MAIN(rv::PictureWindowTest)
#include "picture_window_test.moc"
