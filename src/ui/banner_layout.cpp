/*
 * Turns the raw bytes of banner and log texts into strings for the screen, and counts the
 * characters of a line.
 */
#include "ui/banner_layout.h"

#include "platform/outside_text.h"

namespace rv {

QString displayString(std::string_view bytes) {
    const std::string text = textFromOutside(bytes);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString bannerString(std::string_view bytes) {
    return bytes.empty() ? QStringLiteral(" ") : displayString(bytes);
}

QString bannerCallerString(std::string_view bytes) {
    if (bytes == "O") return QStringLiteral("Out of area");
    if (bytes == "P") return QStringLiteral("Private");
    return bannerString(bytes);
}

int characterCount(const QString& text) {
    int count = 0;
    // A surrogate pair counts once: a single emoji has size 2 but counts 1. An unpaired surrogate
    // also counts 1.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

}  // namespace rv
