#pragma once
// The banner's character boxes: pure arithmetic on the client size and the length of each line.
//
// Each line gets a box whose height is 40 % of the client height (top and bottom lines) or a fixed
// 50 pels (middle line), and whose width is chosen so that n average characters, each 65 % of the
// box width, fill the client width. All divisions are integer divisions, as the stored layouts
// were tuned with them.

#include <QString>

#include <string_view>

namespace rv {

enum class BannerLine { Top, Bottom, Middle };

struct CharBox {
    int width = 0;
    int height = 0;
    bool operator==(const CharBox&) const = default;
};

inline constexpr int kMiddleLineBoxHeight = 50;
// Average character width as a share of the box width, in thousandths.
inline constexpr int kAverageCharShare = 650;

constexpr CharBox bannerCharBox(BannerLine line, int clientWidth, int clientHeight, int characters) {
    if (clientWidth < 0) clientWidth = 0;
    if (clientHeight < 0) clientHeight = 0;
    if (characters < 1) characters = 1;
    CharBox box;
    box.height = line == BannerLine::Middle ? kMiddleLineBoxHeight : clientHeight * 1000 / 2500;
    box.width = clientWidth / characters * 1000 / kAverageCharShare;
    return box;
}

// A banner or log text for the screen: the bytes read by textFromOutside (platform/outside_text.h),
// UTF-8 when they are valid UTF-8, else Windows-1252.
QString displayString(std::string_view bytes);

// A banner field as painted: an empty field becomes one blank, so the line keeps its place.
QString bannerString(std::string_view bytes);

// A caller field as painted on the top or bottom line: the modem's one-letter reasons for a missing
// number read as words there ("O" out of area, "P" private); log.txt and the page keep the letters.
QString bannerCallerString(std::string_view bytes);

// The number of characters of a painted line (code points, not UTF-16 units).
int characterCount(const QString& text);

}  // namespace rv
