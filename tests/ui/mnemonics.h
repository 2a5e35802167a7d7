#pragma once
// The mnemonic letters live in a window: those of its visible buttons and check boxes, of its labels
// that name a field (their buddy), and of its tabs. Alt and a letter must reach one of them only.

#include <QAbstractButton>
#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

namespace rv::test {

// "&Save" gives 's'; a text without one gives 0.
inline QChar mnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

// The letters taken more than once, each with the texts that take it ("s: &Save, &Speed").
inline QStringList clashingMnemonics(QWidget* window) {
    QMap<QChar, QStringList> taken;
    auto note = [&](const QString& text) {
        if (const QChar letter = mnemonicOf(text); !letter.isNull()) taken[letter] << text;
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(window)) note(b->text());
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() && l->isVisibleTo(window)) note(l->text());
    for (QTabBar* bar : window->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i) note(bar->tabText(i));
    QStringList clashes;
    for (auto it = taken.begin(); it != taken.end(); ++it)
        if (it.value().size() > 1) clashes << QString(it.key()) + ": " + it.value().join(", ");
    return clashes;
}

}  // namespace rv::test
