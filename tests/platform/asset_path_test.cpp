#include "platform/asset_path.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(AssetPath, RelativeNamesGoBelowTheirFolderAbsoluteNamesStay) {
    struct Case {
        const char* name;
        std::string_view folder;
        const char* given;
        const char* expected;
    } cases[] = {
        {"a plain sound", kWaveFolder, "ring.wav", "wav/ring.wav"},
        {"a plain picture", kPictureFolder, "photo.bmp", "bmp/photo.bmp"},
        {"backslashes inside read as slashes", kWaveFolder, "sub\\ring.wav", "wav/sub/ring.wav"},
        {"backslashes in a picture name", kPictureFolder, "family\\john.BMP", "bmp/family/john.BMP"},
        {"slashes inside stay", kWaveFolder, "sub/ring.wav", "wav/sub/ring.wav"},
        {"a leading backslash is used as given", kWaveFolder, "\\SOUNDS\\RING.WAV", "\\SOUNDS\\RING.WAV"},
        {"a drive letter is used as given", kPictureFolder, "C:\\PICS\\PHOTO.BMP", "C:\\PICS\\PHOTO.BMP"},
        {"an absolute path", kWaveFolder, "/usr/share/sounds/ring.wav", "/usr/share/sounds/ring.wav"},
        {"one character is never a drive", kWaveFolder, "a", "wav/a"},
        {"no sound name, no path", kWaveFolder, "", ""},
        {"no picture name, no path", kPictureFolder, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(assetPath(c.folder, c.given), c.expected) << c.name;
}

}  // namespace
}  // namespace rv
