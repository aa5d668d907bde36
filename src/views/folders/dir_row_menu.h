#pragma once

// The context menu of a tree cell. Destructive entries (Delete) are drawn in
// the theme's error colour; every entry stays an ordinary menu action, so the
// arrow keys, Enter and the labels' counts work as in any menu.

#include "views/folders/dir_tree_view.h"

#include <QMenu>
#include <vector>

class QStyleOptionMenuItem;

namespace kestrany {

class DirRowMenu : public QMenu {
    Q_OBJECT
  public:
    // One action per entry, in order, with a divider before each entry that
    // starts a group; an action's data is its entry's index.
    DirRowMenu(const std::vector<DirMenuEntry>& entries, QWidget* parent = nullptr);

    // Where the action of entry index sits; null when there is none.
    QAction* actionOf(std::size_t index) const;

  protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

  private:
    std::vector<QAction*> actions_;
};

} // namespace kestrany
