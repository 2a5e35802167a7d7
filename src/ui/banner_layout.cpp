#include "ui/banner_layout.h"

#include <QStringDecoder>

namespace rv {

QString displayString(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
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
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

}  // namespace rv
