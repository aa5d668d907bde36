#pragma once

// The output pane's list: the merged output as blocks (runs of lines of one
// source and change group), each open conflict group as one warning row.
// Hovering an open conflict shows the three choices over it; hovering a block
// taken from one side outlines it and offers a chip that reopens its group; a
// secondary click on a block with a group opens the resolution menu; a double
// click on a line edits it in place. Painting covers only the blocks in view.

#include "diff/merge/merge_resolution.h"

#include <QAbstractScrollArea>
#include <QList>

class QLineEdit;
class QPropertyAnimation;
class QToolButton;

namespace kestrany {

class ResolveButtonStrip;

class MergeBlockList : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit MergeBlockList(QWidget* parent = nullptr);

    // A different display list rebuilds the blocks; the current conflict becomes
    // the first when there is at least one, else it stays as it was.
    void setItems(const MergeDisplayItems& items);
    void setFontSize(double fontSize);
    // Shows the texts again in the language of the scope above.
    void applyTexts();

    const QList<MergeBlock>& blocks() const { return blocks_; }
    const QList<int>& conflictBlocks() const { return conflictBlocks_; }
    int currentConflict() const { return currentConflict_; }
    int rowHeight() const;
    // The block's box in viewport coordinates.
    QRect blockRect(int block) const;
    // The first output line number (0-based count of lines before it) of a block.
    int blockStartLine(int block) const { return startLines_.value(block); }

    // Moves the current conflict by delta, clamped to the conflicts (no wrap),
    // and scrolls it into view in 200 ms; nothing without conflicts.
    void jumpToConflict(int delta);
    // Starts the in-place editor on the display line at (block, line).
    void editLine(int block, int line);
    QLineEdit* lineEditor() const { return editor_; }
    ResolveButtonStrip* hoverButtons() const { return strip_; }

  Q_SIGNALS:
    void acceptRequested(int changeGroup, AcceptMode mode);
    void clearRequested(int changeGroup);
    // An output line was edited; rowIndex and lineInRow come from its display line.
    void lineEdited(int rowIndex, int lineInRow, const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void relayout();
    int blockAt(int viewportY) const;
    int blockHeight(int block) const;
    void setHovered(int block);
    void placeHoverControls();
    void commitEdit();
    void cancelEdit();

    MergeDisplayItems items_;
    QList<MergeBlock> blocks_;
    QList<int> tops_;       // content y of each block, plus the total at the end
    QList<int> startLines_; // output lines before each block
    QList<int> conflictBlocks_;
    int currentConflict_ = 0;
    int hovered_ = -1;
    double fontSize_ = 13;
    ResolveButtonStrip* strip_;
    QToolButton* chip_;
    QLineEdit* editor_;
    int editRow_ = -1;
    int editLineInRow_ = 0;
    QPropertyAnimation* scrollAnimation_;
};

} // namespace kestrany
