#pragma once

// The upper pane of the merge page: under a header naming the three versions,
// one row per MergeLine with the left, base and right line in three equal columns, a conflict bar
// above the first row of every open conflict group, and a resolution menu on every cell of a
// changed row (secondary click). Rows are painted, and bars placed, only for the part in view, so
// merges of many thousands of lines scroll without building them.

#include "diff/merge/three_way_merge.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QSet>
#include <QWidget>

namespace kestrany {

class ConflictResolutionBar;
class MergeRowsHeader;

class MergeRowsView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit MergeRowsView(QWidget* parent = nullptr);

    void setRows(const MergeRows& rows);
    void setFontSize(double fontSize);
    // Shows the texts again in the language of the scope above.
    void applyTexts();
    const MergeRows& rows() const { return rows_; }
    MergeRowsHeader* header() const { return header_; }

    int rowHeight() const;
    // Whether row i opens a change group that holds an open conflict.
    bool showsConflictBar(int row) const;
    // The bar shown for the group, when it is in view; null otherwise.
    ConflictResolutionBar* conflictBarFor(int changeGroup) const;
    // The row's cells (0 left, 1 base, 2 right) in viewport coordinates.
    QRect cellRect(int row, int cell) const;

  Q_SIGNALS:
    void acceptRequested(int changeGroup, AcceptMode mode);
    void clearRequested(int changeGroup);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void relayout();
    void placeBars();
    int rowAt(int viewportY) const;
    int rowTop(int row) const; // content coordinates, below the row's bar

    MergeRows rows_;
    QSet<int> openConflictGroups_;
    QList<int> tops_; // content y of each row's block (bar included), plus the total at the end
    double fontSize_ = 13;
    QList<ConflictResolutionBar*> bars_; // reused for the groups in view
    MergeRowsHeader* header_;
};

// The header of the rows pane: "LEFT (OURS)", "BASE", "RIGHT (THEIRS)".
class MergeRowsHeader : public QWidget {
    Q_OBJECT
  public:
    explicit MergeRowsHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {300, 24}; }
    // The three labels as painted, left to right.
    QStringList labels() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrany
