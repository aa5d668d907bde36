#pragma once

// One side of a sheet's comparison in spreadsheet form: a fixed column of row
// numbers, a header row of column letters and the cells, each 120 × 32 px,
// with the differing cells in the modified colours. Only the cells in view
// are looked up and painted, so a sheet of any size scrolls at the same
// speed; the scroll range covers the whole compared rectangle, the same in
// both panes of a sheet. Vertical scrolling is the pane pair's to
// synchronise; each pane scrolls sideways by itself. UI thread only.

#include "office/workbook.h"
#include "office/workbook_diff.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <map>
#include <memory>
#include <optional>

class QFontMetrics;

namespace kestrany {

struct AppPalette;

// The letters heading column c (from 0): A … Z, AA … ZZ, AAA ….
QString columnLetters(int column);

enum class GridSide { left, right };

// What one pane shows at a position.
struct GridCell {
    QString text;
    bool differs = false; // painted in the modified colours
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

using SheetCells = std::map<CellPosition, CellDiff>;

// The text and marking of (row, col) in the pane of `side`: a differing cell
// shows that side's text of the difference (a removed cell falls back to the
// display sheet on the left, an added one on the right; the side without the
// value shows nothing); any other cell the display sheet's text, or nothing
// when the sheet is absent or holds no value there.
GridCell gridCellAt(GridSide side, const SheetCells* cells, const Sheet* sheet, int row, int col);

class SheetGridPane : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int kRowNumberWidth = 44;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kRowHeight = 32;
    static constexpr int kColumnWidth = 120;

    // The sheet and its cells are shared with the page's result and outlive
    // nothing of it; either may be null (no display sheet, no differences).
    SheetGridPane(GridSide side, const SheetDiff& diff, std::shared_ptr<const Workbook> workbook,
                  const Sheet* sheet, const SheetCells* cells, QWidget* parent = nullptr);

    GridSide side() const { return side_; }
    int rowCount() const { return rows_; }
    int columnCount() const { return cols_; }
    GridCell cellAt(int row, int col) const;

    // The cell the keyboard's difference navigation stands on (painted with a
    // frame), or none.
    void setCurrentCell(std::optional<CellPosition> cell);
    const std::optional<CellPosition>& currentCell() const { return current_; }
    // Scrolls sideways (and, for the pair, vertically) so that the cell shows.
    void revealCell(const CellPosition& cell);
    // Which cell lies under a point of the viewport; none over the headers.
    std::optional<CellPosition> cellAtPoint(const QPoint& point) const;

    // The rows and columns the last paint looked up; for tests of the lazy
    // painting.
    int lastPaintedCells() const { return lastPaintedCells_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void updateRanges();
    // The text as one line laid out in the font, cut to the width (when not 0)
    // with an ellipsis; kept while the font stays the same, so scrolling lays
    // out each text once.
    struct TextCache {
        QFont font;
        QHash<QString, QStaticText> texts;
    };
    const QStaticText& staticText(TextCache& cache, const QString& text, const QFont& font,
                                  const QFontMetrics& metrics, int width) const;
    static constexpr qsizetype kTextCacheSize = 20000;

    GridSide side_;
    int rows_ = 0;
    int cols_ = 0;
    std::shared_ptr<const Workbook> workbook_; // keeps sheet_ alive
    const Sheet* sheet_ = nullptr;
    const SheetCells* cells_ = nullptr;
    std::optional<CellPosition> current_;
    int lastPaintedCells_ = 0;
    mutable TextCache cellTexts_;
    mutable TextCache headerTexts_;
    mutable TextCache numberTexts_;
};

} // namespace kestrany
