#include "views/folders/dir_row_menu.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QStyleOptionMenuItem>

namespace kestrany {

namespace {

constexpr int kMenuPixels = 12;
const char* const kDestructive = "kestranyDestructive";

} // namespace

DirRowMenu::DirRowMenu(const std::vector<DirMenuEntry>& entries, QWidget* parent) : QMenu(parent) {
    setFont(appFont(kMenuPixels));
    // The application's style sheet colours every menu item alike, and a
    // style sheet's colour wins over an item's palette. A destructive entry
    // is therefore drawn as the menu's "default" kind of item (below), which a
    // rule of this menu's own sheet colours; the menu's real default action,
    // which Enter would trigger, is never set.
    const AppPalette& palette = paletteOf(parent);
    setStyleSheet(QStringLiteral("QMenu::item:default { color: %1; font-weight: normal; }")
                      .arg(palette.removedText.name()));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].startsGroup && index > 0)
            addSeparator();
        QAction* action = addAction(entries[index].label);
        action->setData(qulonglong(index));
        action->setProperty(kDestructive, entries[index].destructive);
        actions_.push_back(action);
    }
}

QAction* DirRowMenu::actionOf(std::size_t index) const {
    return index < actions_.size() ? actions_[index] : nullptr;
}

void DirRowMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (action && action->property(kDestructive).toBool() &&
        option->menuItemType == QStyleOptionMenuItem::Normal)
        option->menuItemType = QStyleOptionMenuItem::DefaultItem;
}

} // namespace kestrany
