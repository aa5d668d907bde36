#pragma once

// A read-only reference card of the keyboard and mouse shortcuts, opened from
// the Help menu, Ctrl+Shift+/ and the settings screen. The table's texts are
// fixed English texts in every interface language; only the title and the
// close button follow the language.

#include <QList>
#include <QString>
#include <utility>

class QWidget;

namespace kestrany {

// (action, keys) in the order shown.
const QList<std::pair<QString, QString>>& keyboardShortcutRows();

// Shows the card modally over parent and returns when it is closed (its button,
// Escape, or a click outside it).
void showKeyboardShortcuts(QWidget* parent, const QString& title, const QString& closeLabel);

} // namespace kestrany
