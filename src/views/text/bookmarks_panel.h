#pragma once

// The dialog the bookmarks button opens: the left and the right bookmarks in
// two sections, each entry with rename, go-to and remove buttons, a clear
// button per side and one for both. The bookmarks live with the host: every
// change goes out through the actions, and the host gives the new lists back
// with setBookmarks. UI thread only.

#include "diff/diff_types.h"
#include "model/line_bookmark.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kestrany {

inline constexpr int kBookmarkTextLimit = 48;

// "Line N: " and the bookmark's label (the line's text when it was bookmarked,
// or the name the user gave it) without surrounding blanks, cut to 48
// characters and "…"; "Line N" alone for an empty label.
QString bookmarkEntryText(const LineBookmark& bookmark);

// The first row whose line on that side is the bookmark's line; 0 when none is.
int findRowOfLine(const DiffRows& rows, const LineBookmark& bookmark, bool isLeft);

enum class BookmarkSide { left, right, both };

struct BookmarksPanelActions {
    std::function<void(int line, bool isLeft, const std::optional<QString>& label)> rename;
    std::function<void(int line, bool isLeft)> remove;
    std::function<void(BookmarkSide side)> clear;
    std::function<void(int row)> goTo;
};

class BookmarksPanel : public QDialog {
    Q_OBJECT
  public:
    BookmarksPanel(std::shared_ptr<const DiffRows> rows, QList<LineBookmark> left,
                   QList<LineBookmark> right, BookmarksPanelActions actions,
                   QWidget* parent = nullptr);

    void setBookmarks(QList<LineBookmark> left, QList<LineBookmark> right);

    QString titleText() const;
    // The shown entry texts of a side, in order (the edited entry's field text).
    QStringList entryTexts(bool isLeft) const;
    bool hasSection(bool isLeft) const;
    // The entry being renamed, if any.
    std::optional<std::pair<int, bool>> editing() const { return editing_; }

    // What the buttons do, for the host's keys and for tests.
    void startRename(int index, bool isLeft);
    void submitRename(const QString& text);
    void removeEntry(int index, bool isLeft);
    void goToEntry(int index, bool isLeft);
    void clearSide(BookmarkSide side);
    QLineEdit* renameField() const { return renameField_; }

  private:
    void rebuild();
    void addSection(QVBoxLayout* column, bool isLeft);
    const QList<LineBookmark>& list(bool isLeft) const { return isLeft ? left_ : right_; }

    std::shared_ptr<const DiffRows> rows_;
    QList<LineBookmark> left_;
    QList<LineBookmark> right_;
    BookmarksPanelActions actions_;
    std::optional<std::pair<int, bool>> editing_;
    QString renameText_;
    QLabel* title_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* renameField_ = nullptr;
};

} // namespace kestrany
