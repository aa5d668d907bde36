#pragma once

// The sheet-by-sheet view of one workbook comparison: the summary bar with
// the cell counts, a tab per sheet (a "new" badge for a sheet on one side
// only, a dot for a sheet with differing cells) and, for the chosen sheet, the
// two grids side by side whose vertical scrolling follows each other. F7 and
// Shift+F7 step through the chosen sheet's differing cells. UI thread only.

#include "office/workbook.h"
#include "office/workbook_diff.h"
#include "views/office/sheet_grid_pane.h"

#include <QTabBar>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QLabel;

namespace kestrany {

// One comparison as the view shows it: the result, its cells by position and
// the two workbooks that give the texts of equal cells (empty when unread).
struct ExcelComparison {
    WorkbookDiff diff;
    CellIndex index;
    std::shared_ptr<const Workbook> left;
    std::shared_ptr<const Workbook> right;
};
using SharedExcelComparison = std::shared_ptr<const ExcelComparison>;

// The 30 px bar: "EXCEL DIFF", a chip per kind of change that occurs and the
// count of equal cells.
class ExcelSummaryBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 30;
    explicit ExcelSummaryBar(QWidget* parent = nullptr);
    void setDiff(const WorkbookDiff& diff);
    // "~3 modified", "+1 added", "−2 removed", only those above 0.
    const QStringList& chips() const { return chips_; }
    // "12 same".
    const QString& sameText() const { return same_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList chips_;
    QString same_;
};

// The mark a sheet's tab carries.
enum class SheetMark { none, changed, oneSided };
SheetMark sheetMark(const SheetDiff& sheet);

class SheetTabBar : public QTabBar {
    Q_OBJECT
  public:
    explicit SheetTabBar(QWidget* parent = nullptr);
    void setSheets(const std::vector<SheetDiff>& sheets);
    SheetMark mark(int index) const { return marks_.at(size_t(index)); }

  protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<SheetMark> marks_;
};

class SheetBanner;

// The two panes of one sheet, or the empty-sheet message with the one-side
// banner when the compared grid has no cells.
class SyncedSheetPanes : public QWidget {
    Q_OBJECT
  public:
    SyncedSheetPanes(const SheetDiff& diff, const SharedExcelComparison& comparison,
                     QWidget* parent = nullptr);
    // Null for an empty sheet.
    SheetGridPane* leftPane() const { return left_; }
    SheetGridPane* rightPane() const { return right_; }
    // The banner texts shown above each pane (empty when none), or above the
    // empty-sheet message.
    QString leftBanner() const;
    QString rightBanner() const;
    QString emptyMessage() const;

    // Moves the difference marker to the cell in both panes and scrolls it
    // into view.
    void showCell(const CellPosition& cell);

  private:
    void follow(SheetGridPane* from, SheetGridPane* to);

    SheetGridPane* left_ = nullptr;
    SheetGridPane* right_ = nullptr;
    SheetBanner* leftBanner_ = nullptr;
    SheetBanner* rightBanner_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    bool syncing_ = false;
};

class SheetDiffView : public QWidget {
    Q_OBJECT
  public:
    explicit SheetDiffView(SharedExcelComparison comparison, QWidget* parent = nullptr);

    SheetTabBar* tabBar() const { return tabs_; }
    int currentSheet() const;
    void setCurrentSheet(int index);
    // The chosen sheet's panes (built when the sheet is first shown); null
    // with no sheets.
    SyncedSheetPanes* currentPanes() const;
    QLabel* noSheetsLabel() const { return noSheets_; }

    // Steps to the chosen sheet's next or previous differing cell, wrapping
    // around; false when the sheet has none.
    bool nextDifference();
    bool previousDifference();
    // Index of the current difference in the chosen sheet's cells; none before
    // the first step.
    std::optional<int> currentDifference() const { return currentDiff_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showSheet(int index);
    bool stepDifference(int direction);

    SharedExcelComparison comparison_;
    SheetTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<SyncedSheetPanes*> built_;
    QLabel* noSheets_ = nullptr;
    std::optional<int> currentDiff_;
};

} // namespace kestrany
