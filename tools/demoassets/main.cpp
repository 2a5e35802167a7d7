// ringvane-demoassets DIR: writes the demo's sounds to DIR/wav and its pictures to DIR/bmp.
//
// Sounds are short tone sequences (a different tune per caller); pictures are portraits drawn as a
// coloured disc with the caller's initials. Everything is generated here, so the demo carries no
// files of unknown origin.

#include <sndfile.h>

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;

struct Tune {
    const char* file;
    std::vector<double> notes;  // Hz; 0 is a rest
    double noteSeconds;
};

struct Portrait {
    const char* file;
    const char* initials;
    QColor colour;
};

bool writeTune(const QString& path, const Tune& tune) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) return false;
    const int perNote = static_cast<int>(tune.noteSeconds * kRate);
    std::vector<short> samples;
    for (double hz : tune.notes) {
        for (int i = 0; i < perNote; ++i) {
            // A short fade at both ends of each note keeps the tones from clicking.
            double env = std::min({1.0, i / 400.0, (perNote - i) / 400.0});
            double v = hz > 0 ? std::sin(2 * M_PI * hz * i / kRate) * 0.4 * env : 0.0;
            samples.push_back(static_cast<short>(v * 32767));
        }
    }
    sf_count_t written = sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return written == static_cast<sf_count_t>(samples.size());
}

bool writePortrait(const QString& path, const Portrait& p) {
    QImage img(160, 200, QImage::Format_RGB32);
    img.fill(QColor(240, 240, 235));
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(p.colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(20, 30, 120, 120));
    QFont font("Sans");
    font.setPixelSize(48);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(20, 30, 120, 120), Qt::AlignCenter, p.initials);
    painter.end();
    return img.save(path, "BMP");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ringvane-demoassets DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("wav") || !dir.mkpath("bmp")) {
        std::fprintf(stderr, "ringvane-demoassets: cannot create folders in %s\n", argv[1]);
        return 1;
    }

    const Tune tunes[] = {
        {"ring1.wav", {880, 0, 880, 0}, 0.18},
        {"ring2.wav", {660, 880, 0, 660, 880}, 0.15},
        {"noid.wav", {440, 330, 220}, 0.25},
        {"alice1.wav", {523, 659, 784, 1047}, 0.15},
        {"alice2.wav", {1047, 784, 659, 523}, 0.15},
        {"bob.wav", {392, 392, 523}, 0.2},
        {"blocked.wav", {200, 0, 200}, 0.2},
    };
    const Portrait portraits[] = {
        {"alice.bmp", "AS", QColor(70, 130, 180)},
        {"bob.bmp", "BM", QColor(205, 92, 92)},
        {"carol.bmp", "CJ", QColor(60, 160, 90)},
    };

    int failures = 0;
    for (const auto& t : tunes)
        if (!writeTune(dir.filePath(QString("wav/") + t.file), t)) ++failures;
    for (const auto& p : portraits)
        if (!writePortrait(dir.filePath(QString("bmp/") + p.file), p)) ++failures;
    if (failures) std::fprintf(stderr, "ringvane-demoassets: %d files could not be written\n", failures);
    return failures ? 1 : 0;
}
