// The Excel page: the run by counter on the pool, the summary bar, the sheet
// tabs and their marks, the two grids (texts, marking, banners, synchronised
// vertical scrolling, lazy painting), difference navigation and the error and
// missing-path states.

#include "views/office/excel_compare_page.h"

#include "office/libreoffice_documents.h"
#include "office/office_test_support.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "views/host/memory_page_host.h"
#include "views/office/sheet_diff_view.h"
#include "views/office/sheet_grid_pane.h"
#include "views/source/source_bar.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;
using testing::TestSheet;
using testing::TestWorkbook;
using testing::workbookEntries;
using testing::writeZip;

// Sheet XML from rows of texts; an empty text leaves the cell out.
QByteArray sheetXml(const std::vector<std::vector<QString>>& rows) {
    // Rows are numbered from 1 and columns by letter, so rows[0][1] becomes cell B1. The nested
    // vectors may be ragged, since each row is walked to its own length.
    QByteArray xml;
    for (size_t r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + QByteArray::number(qsizetype(r + 1)) + "\">";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // Skipping an empty text shifts nothing, because the reference of the next cell still
            // comes from its own index: {"a", "", "c"} writes A1 and C1.
            if (rows[r][c].isEmpty())
                continue;
            const QByteArray ref =
                columnLetters(int(c)).toUtf8() + QByteArray::number(qsizetype(r + 1));
            // Inline strings keep the text inside the cell, so the workbook needs no shared string
            // table for it. The text goes in unescaped, so callers must not pass characters such
            // as < or &.
            xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + rows[r][c].toUtf8() +
                   "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml;
}

TEST(ColumnLetters, Table) {
    // The letters count without a zero digit, which makes the steps after Z and ZZ the risky ones:
    // 25 is Z, 26 is AA, 701 is ZZ and 702 is AAA. 16383 is the last column of an xlsx sheet.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "A"},   {1, "B"},   {25, "Z"},   {26, "AA"},   {27, "AB"},
        {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [column, letters] : cases)
        EXPECT_EQ(columnLetters(column), QString::fromLatin1(letters)) << column;
}

TEST(GridCellAt, TextsAndMarkingBySideAndStatus) {
    // The sheet has a single row. The differences placed in rows 1 and 2 lie outside it, so their
    // texts can only come from the CellDiff, while those in row 0 can fall back to the sheet.
    Sheet sheet;
    sheet.name = u"S"_s;
    sheet.rowCount = 1;
    sheet.columnCount = 3;
    sheet.rows = {{Cell{CellValue{CellValueKind::text, u"shown"_s}},
                   Cell{CellValue{CellValueKind::text, u"fallback"_s}},
                   Cell{CellValue{CellValueKind::text, u"fallback2"_s}}}};
    SheetCells cells;
    // The CellDiff fields are row, column, left text, right text and status; the map key repeats
    // the row and column.
    cells[{1, 0}] = CellDiff{1, 0, u"old"_s, u"new"_s, DiffStatus::modified};
    cells[{1, 1}] = CellDiff{1, 1, u"gone"_s, std::nullopt, DiffStatus::removed};
    cells[{1, 2}] = CellDiff{1, 2, std::nullopt, u"came"_s, DiffStatus::added};
    // Neither side carries a text here, which forces the lookup in the sheet: (0, 1) must give
    // "fallback" and (0, 2) "fallback2", both still marked.
    cells[{0, 1}] = CellDiff{0, 1, std::nullopt, std::nullopt, DiffStatus::removed};
    cells[{0, 2}] = CellDiff{0, 2, std::nullopt, std::nullopt, DiffStatus::added};
    // A modified cell with no left text, in a row the sheet lacks: the left side must be empty yet
    // marked.
    cells[{2, 0}] = CellDiff{2, 0, std::nullopt, u"r"_s, DiffStatus::modified};

    struct Case {
        const char* name;
        GridSide side;
        const Sheet* sheet;
        int row, col;
        // The bool in GridCell says whether the cell is marked as a difference. An empty text can
        // go with either value, so both parts are compared.
        GridCell expected;
    };
    const GridSide L = GridSide::left;
    const GridSide R = GridSide::right;
    const std::vector<Case> cases = {
        {"equal cell from the sheet", L, &sheet, 0, 0, {u"shown"_s, false}},
        {"equal cell, no sheet", L, nullptr, 0, 0, {QString(), false}},
        {"outside the sheet", R, &sheet, 5, 9, {QString(), false}},
        {"modified, left text", L, &sheet, 1, 0, {u"old"_s, true}},
        {"modified, right text", R, &sheet, 1, 0, {u"new"_s, true}},
        {"modified without a left text", L, &sheet, 2, 0, {QString(), true}},
        {"removed on the left", L, &sheet, 1, 1, {u"gone"_s, true}},
        {"removed is empty on the right", R, &sheet, 1, 1, {QString(), true}},
        {"added is empty on the left", L, &sheet, 1, 2, {QString(), true}},
        {"added on the right", R, &sheet, 1, 2, {u"came"_s, true}},
        {"removed falls back to the sheet", L, &sheet, 0, 1, {u"fallback"_s, true}},
        {"added falls back to the sheet", R, &sheet, 0, 2, {u"fallback2"_s, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridCellAt(c.side, &cells, c.sheet, c.row, c.col), c.expected) << c.name;
}

class ExcelComparePageTest : public ::testing::Test {
  protected:
    ExcelComparePageTest() {
        // The tests compare English texts, so the scope is put on the root before a page is
        // created under it.
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1100, 700);
        root.show();
        // With one worker, a single blocking job is enough to keep every later job in the queue;
        // holdPool() depends on this.
        pool.setMaxThreadCount(1);
    }
    // The order matters. The gate opens first, or waitForDone() would hang on a job still blocked
    // in holdPool(). The page goes next, so a run that ends late meets a destroyed page, and the
    // last step delivers events still posted while the host and the root are alive.
    ~ExcelComparePageTest() override {
        openPool();
        page.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    QString book(const QString& name, const std::vector<TestSheet>& sheets) {
        const QString path = temp.filePath(name);
        TestWorkbook workbook;
        workbook.sheets = sheets;
        // EXPECT rather than ASSERT, because the fatal form can't be used in a function that
        // returns a value.
        EXPECT_TRUE(writeZip(path, workbookEntries(workbook)));
        return path;
    }

    // Replaces the page of an earlier call, so references to that one dangle afterwards. An empty
    // path is allowed and leads to the missing-path state.
    ExcelComparePage& open(const QString& left, const QString& right) {
        tabId = host.addTab(left, right, ComparisonType::excel).id;
        page = std::make_unique<ExcelComparePage>(*host.tab(tabId), host, &root, &pool);
        root.layout()->addWidget(page.get());
        // Connected before waitForRun() adds its own connection. Qt calls slots in connection
        // order, so the count has already gone up when the loop is told to quit.
        QObject::connect(page.get(), &ExcelComparePage::runFinished, [this] { ++finished; });
        return *page;
    }

    // Waits for the next runFinished after the call, not for one already counted. Call it after
    // starting a run and before anything turns the event loop, or the signal may be used up and
    // the wait lasts until the timeout.
    void waitForRun() {
        const int before = finished;
        QEventLoop loop;
        const QMetaObject::Connection done =
            QObject::connect(page.get(), &ExcelComparePage::runFinished, &loop, &QEventLoop::quit);
        // Generous: a 100,000-cell pair in the sanitizer build on a busy machine.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (finished == before)
            loop.exec();
        QObject::disconnect(done);
        // A fatal failure in a helper leaves only the helper, so the calling test goes on after a
        // timeout.
        ASSERT_GT(finished, before) << "no run ended within 60 s";
    }

    ExcelComparePage& openAndWait(const QString& left, const QString& right) {
        open(left, right);
        waitForRun();
        return *page;
    }

    // Blocks the only worker until openPool(), which keeps a run in its loading state for as long
    // as a test needs. It must come before the run is started.
    void holdPool() {
        held = true;
        pool.start([this] { gate.acquire(); });
    }
    // The flag lets the destructor call this again without harm. An extra release would leave a
    // permit in the semaphore, and the next holdPool() would not block.
    void openPool() {
        if (held)
            gate.release();
        held = false;
    }
    // For tests that have no runFinished to wait for, or that must see that nothing more arrives.
    // Handling an event may queue another job, hence several turns. The pool has to be open, or
    // waitForDone() never returns.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            pool.waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Members are destroyed in reverse order, so the root outlives the page, which is its child
    // but is owned by the unique_ptr below.
    QWidget root;
    TempDir temp;
    MemoryPageHost host;
    QThreadPool pool;
    QSemaphore gate;
    bool held = false;
    QString tabId;
    std::unique_ptr<ExcelComparePage> page;
    // Number of runFinished signals seen so far; waitForRun() compares against it.
    int finished = 0;
};

TEST_F(ExcelComparePageTest, SheetsTabsAndPanes) {
    const QString left =
        book(u"l.xlsx"_s, {{"Data", sheetXml({{u"a"_s}})},
                           {"Summary", sheetXml({{u"x"_s, u"old"_s}, {u"keep"_s}})},
                           {"Same", sheetXml({{u"1"_s}})}});
    const QString right =
        book(u"r.xlsx"_s, {{"Summary", sheetXml({{u"x"_s, u"new"_s}, {u"keep"_s, u"more"_s}})},
                           {"Same", sheetXml({{u"1"_s}})},
                           {"Extra", sheetXml({{u"e"_s}})}});
    // Without the hold the run could end before the loading state is checked.
    holdPool();
    ExcelComparePage& shown = open(left, right);
    EXPECT_TRUE(shown.isLoading());
    EXPECT_EQ(shown.shownBody(), shown.progressPanel());
    EXPECT_TRUE(shown.summaryBar()->isHidden());
    openPool();
    waitForRun();
    ASSERT_TRUE(shown.sheetView());
    EXPECT_EQ(shown.shownBody(), shown.sheetView());
    EXPECT_FALSE(shown.summaryBar()->isHidden());
    // Modified is Summary B1 (old to new). Added are Summary B2 (more) and Extra A1. Removed is
    // Data A1, so the cells of one-sided sheets count too. The removed chip uses the minus sign
    // U+2212, not a hyphen.
    EXPECT_EQ(shown.summaryBar()->chips(),
              (QStringList{u"~1 modified"_s, u"+2 added"_s, u"\u22121 removed"_s}));
    EXPECT_EQ(shown.summaryBar()->sameText(), u"3 same"_s); // Summary 2 × 2 less 2, Same 1
    // The page marks nothing on the tab.
    EXPECT_FALSE(host.tab(tabId)->identical);

    SheetTabBar* tabs = shown.sheetView()->tabBar();
    // The tabs follow the left workbook, and the sheet found only on the right comes last: Data,
    // Summary, Same, Extra. Summary and Same pair up by name although their positions differ
    // between the files.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), u"Data"_s);
    EXPECT_EQ(tabs->mark(0), SheetMark::oneSided);
    EXPECT_EQ(tabs->tabText(1), u"Summary"_s);
    EXPECT_EQ(tabs->mark(1), SheetMark::changed);
    EXPECT_EQ(tabs->mark(2), SheetMark::none);
    EXPECT_EQ(tabs->tabText(3), u"Extra"_s);
    EXPECT_EQ(tabs->mark(3), SheetMark::oneSided);

    // Data: only on the left.
    SyncedSheetPanes* data = shown.sheetView()->currentPanes();
    ASSERT_TRUE(data && data->leftPane());
    EXPECT_EQ(data->leftBanner(), u"Only in left file"_s);
    EXPECT_EQ(data->rightBanner(), u"Not present in this file"_s);
    EXPECT_EQ(data->leftPane()->cellAt(0, 0), (GridCell{u"a"_s, true}));
    // The side without the sheet still has a cell here, empty but marked, so both panes show the
    // difference at the same place.
    EXPECT_EQ(data->rightPane()->cellAt(0, 0), (GridCell{QString(), true}));

    // Summary: both sides, the same 2 × 2 shape in both panes.
    shown.sheetView()->setCurrentSheet(1);
    // The panes belong to the current sheet, so they are fetched again after each switch.
    SyncedSheetPanes* summary = shown.sheetView()->currentPanes();
    ASSERT_TRUE(summary && summary->leftPane());
    EXPECT_TRUE(summary->leftBanner().isEmpty());
    EXPECT_EQ(summary->leftPane()->rowCount(), 2);
    EXPECT_EQ(summary->rightPane()->columnCount(), 2);
    EXPECT_EQ(summary->leftPane()->cellAt(0, 0), (GridCell{u"x"_s, false}));
    EXPECT_EQ(summary->rightPane()->cellAt(0, 0), (GridCell{u"x"_s, false}));
    EXPECT_EQ(summary->leftPane()->cellAt(0, 1), (GridCell{u"old"_s, true}));
    EXPECT_EQ(summary->rightPane()->cellAt(0, 1), (GridCell{u"new"_s, true}));
    // Left row 2 has only one cell. B2 exists on the right alone, so the left pane shows it empty
    // and marked.
    EXPECT_EQ(summary->leftPane()->cellAt(1, 1), (GridCell{QString(), true}));
    EXPECT_EQ(summary->rightPane()->cellAt(1, 1), (GridCell{u"more"_s, true}));

    // Extra: only on the right.
    shown.sheetView()->setCurrentSheet(3);
    SyncedSheetPanes* extra = shown.sheetView()->currentPanes();
    EXPECT_EQ(extra->leftBanner(), u"Not present in this file"_s);
    EXPECT_EQ(extra->rightBanner(), u"Only in right file"_s);
}

TEST_F(ExcelComparePageTest, EqualWorkbooksShowOnlyTheSameCount) {
    const QString path = book(u"same.xlsx"_s, {{"S", sheetXml({{u"1"_s, u"2"_s}})}});
    ExcelComparePage& shown = openAndWait(path, path);
    EXPECT_TRUE(shown.summaryBar()->chips().isEmpty());
    EXPECT_EQ(shown.summaryBar()->sameText(), u"2 same"_s);
    EXPECT_EQ(shown.sheetView()->tabBar()->mark(0), SheetMark::none);
    // With no differences there is nowhere to go, and the step reports false.
    EXPECT_FALSE(shown.sheetView()->nextDifference());
}

TEST_F(ExcelComparePageTest, AnEmptyOneSidedSheetShowsTheBannerAndTheEmptyMessage) {
    const QString left = book(u"l.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}, {"Blank", ""}});
    const QString right = book(u"r.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}});
    ExcelComparePage& shown = openAndWait(left, right);
    // Blank has no rows, so no grids are expected: the left pane is null, and the sheet is told by
    // its banner and message.
    shown.sheetView()->setCurrentSheet(1);
    SyncedSheetPanes* blank = shown.sheetView()->currentPanes();
    EXPECT_FALSE(blank->leftPane());
    EXPECT_EQ(blank->leftBanner(), u"Only in left file"_s);
    EXPECT_EQ(blank->emptyMessage(), u"Empty sheet"_s);
    // The mark comes from the sheet being on one side only; there is no differing cell to derive
    // it from.
    EXPECT_EQ(shown.sheetView()->tabBar()->mark(1), SheetMark::oneSided);
}

TEST_F(ExcelComparePageTest, WorkbooksWithoutSheetsSaySo) {
    const QString path = book(u"none.xlsx"_s, {});
    ExcelComparePage& shown = openAndWait(path, path);
    ASSERT_TRUE(shown.sheetView());
    ASSERT_TRUE(shown.sheetView()->noSheetsLabel());
    EXPECT_EQ(shown.sheetView()->noSheetsLabel()->text(), u"No sheets"_s);
    // Without sheets there is no tab bar at all, so callers have to expect null here.
    EXPECT_FALSE(shown.sheetView()->tabBar());
}

TEST_F(ExcelComparePageTest, VerticalScrollingFollowsClampedHorizontalDoesNot) {
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < 200; ++r)
        rows.push_back({QString::number(r), u"x"_s, u"y"_s, u"z"_s, u"w"_s, u"v"_s, u"u"_s, u"t"_s,
                        u"s"_s, u"q"_s});
    const QString left = book(u"l.xlsx"_s, {{"S", sheetXml(rows)}});
    // Changed after the left book was written, so only the right one differs, in cell B151
    // (zero-based row 150, column 1).
    rows[150][1] = u"changed"_s;
    const QString right = book(u"r.xlsx"_s, {{"S", sheetXml(rows)}});
    ExcelComparePage& shown = openAndWait(left, right);
    SyncedSheetPanes* panes = shown.sheetView()->currentPanes();
    QScrollBar* leftV = panes->leftPane()->verticalScrollBar();
    QScrollBar* rightV = panes->rightPane()->verticalScrollBar();
    // Makes sure that the offsets 900 and 300 used below are inside the range and are not clamped.
    ASSERT_GT(rightV->maximum(), 1000);
    rightV->setValue(900);
    EXPECT_EQ(leftV->value(), 900);
    leftV->setValue(300);
    EXPECT_EQ(rightV->value(), 300);

    QScrollBar* leftH = panes->leftPane()->horizontalScrollBar();
    QScrollBar* rightH = panes->rightPane()->horizontalScrollBar();
    // If everything fitted in the width, the bar could not move and the check on the left one
    // would prove nothing.
    ASSERT_GT(rightH->maximum(), 0);
    rightH->setValue(rightH->maximum());
    EXPECT_EQ(leftH->value(), 0);

    // F7 goes to the one difference in both panes and scrolls it into view.
    QKeyEvent f7(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
    // Sent straight to the page, so the test doesn't depend on keyboard focus; sendEvent() returns
    // once the key has been handled.
    QCoreApplication::sendEvent(&shown, &f7);
    EXPECT_EQ(shown.sheetView()->currentDifference(), 0);
    EXPECT_EQ(panes->leftPane()->currentCell(), (CellPosition{150, 1}));
    EXPECT_EQ(panes->rightPane()->currentCell(), (CellPosition{150, 1}));
    // Top edge of the row in content pixels. It must lie between the scroll offset and the offset
    // plus the viewport height.
    const int y = 150 * SheetGridPane::kRowHeight;
    EXPECT_LE(leftV->value(), y);
    EXPECT_GE(leftV->value() + panes->leftPane()->viewport()->height(), y);
    EXPECT_EQ(leftV->value(), rightV->value());
}

TEST_F(ExcelComparePageTest, AShorterSidePaneClampsTheFollowingOffset) {
    // Same shape in both panes, but a banner-less left pane is taller than
    // the right one when the window gives them different heights: clamping
    // keeps the follower inside its own range.
    std::vector<std::vector<QString>> rows(100, {u"a"_s});
    const QString left = book(u"l.xlsx"_s, {{"S", sheetXml(rows)}});
    // Only the right book gets the change, as the left one is already on disk.
    rows[99][0] = u"b"_s;
    const QString right = book(u"r.xlsx"_s, {{"S", sheetXml(rows)}});
    ExcelComparePage& shown = openAndWait(left, right);
    SyncedSheetPanes* panes = shown.sheetView()->currentPanes();
    panes->leftPane()->setFixedHeight(600);
    panes->rightPane()->setFixedHeight(200);
    // Both panes hold 100 rows, so the lower pane has the longer scroll range. The new heights
    // take effect through layout events, hence the retry.
    QTRY_VERIFY(panes->rightPane()->verticalScrollBar()->maximum() >
                panes->leftPane()->verticalScrollBar()->maximum());
    QScrollBar* rightV = panes->rightPane()->verticalScrollBar();
    QScrollBar* leftV = panes->leftPane()->verticalScrollBar();
    // This offset is beyond what the left bar can reach, so the follower must stop at its own
    // maximum.
    rightV->setValue(rightV->maximum());
    EXPECT_EQ(leftV->value(), leftV->maximum());
}

TEST_F(ExcelComparePageTest, ALargeSheetPaintsOnlyTheCellsInView) {
    // 100,000 cells: 5,000 rows of 20 columns.
    QByteArray xml;
    // Each value is row * 100 + column, unique across the sheet, so a text tells which cell it
    // came from.
    for (int r = 1; r <= 5000; ++r) {
        xml += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < 20; ++c)
            xml += "<c r=\"" + columnLetters(c).toUtf8() + QByteArray::number(r) + "\"><v>" +
                   QByteArray::number(r * 100 + c) + "</v></c>";
        xml += "</row>";
    }
    const QString left = book(u"l.xlsx"_s, {{"Big", xml}});
    // 250003 is row 2500, column 3, or cell D2500. It is replaced after the left book was written,
    // which leaves one modified cell.
    xml.replace("<v>250003</v>", "<v>7</v>");
    const QString right = book(u"r.xlsx"_s, {{"Big", xml}});
    ExcelComparePage& shown = openAndWait(left, right);
    ASSERT_EQ(shown.summaryBar()->chips(), QStringList{u"~1 modified"_s});
    SheetGridPane* pane = shown.sheetView()->currentPanes()->leftPane();
    EXPECT_EQ(pane->rowCount(), 5000);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
    // Grabbing renders the viewport at once, so the painted count read below belongs to the new
    // offset.
    pane->viewport()->grab();
    // The division drops the partly visible rows, and the 2 allows for one at each edge. With rows
    // of 20 px, say, a 95 px viewport scrolled by 10 px touches 6 rows: 95 / 20 + 2.
    const int visibleRows = pane->viewport()->height() / SheetGridPane::kRowHeight + 2;
    const int visibleCols = pane->viewport()->width() / SheetGridPane::kColumnWidth + 2;
    EXPECT_GT(pane->lastPaintedCells(), 0);
    EXPECT_LE(pane->lastPaintedCells(), visibleRows * visibleCols);
    // The painted rows are the ones in view, not the first ones.
    const int first = pane->verticalScrollBar()->value() / SheetGridPane::kRowHeight;
    // The pane counts rows from 0 and the XML from 1, so row index 9 starts with 1000.
    EXPECT_EQ(pane->cellAt(first, 0).text, QString::number((first + 1) * 100));
    EXPECT_EQ(shown.sheetView()->currentPanes()->rightPane()->cellAt(2499, 3),
              (GridCell{u"7"_s, true}));

    // One row further down: what was painted moves, and only the uncovered
    // row is painted.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents(); // the updates still pending
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->value() +
                                        SheetGridPane::kRowHeight);
    // One row of scrolling may uncover parts of two rows, so two rows of cells are the limit. The
    // paint comes with a later event, hence the retry.
    QTRY_VERIFY(pane->lastPaintedCells() <= 2 * visibleCols);
}

// A 10,000-row pair as LibreOffice writes it: the comparison waits for and runs
// on the page's pool while the UI thread keeps turning its event loop, and the
// answer, applied on the UI thread, has the right counts.
TEST_F(ExcelComparePageTest, ALargeSheetPairComparesOffTheUiThread) {
    constexpr int kRows = 10000;
    std::vector<std::vector<QString>> leftRows;
    std::vector<std::vector<QString>> rightRows;
    for (int r = 1; r <= kRows; ++r) {
        std::vector<QString> row = {QString::number(r), u"item %1"_s.arg(r),
                                    QString::number(r * 0.25)};
        // The left side gets the row before it is edited below, so the changes reach only the
        // right side.
        leftRows.push_back(row);
        if (r % 1000 == 0)
            row[1] += u" (revised)"_s; // 10 modified
        // Row 10000 is also a multiple of 1000, so it holds both a modified and a removed cell.
        if (r == kRows)
            row[2].clear(); // 1 removed
        rightRows.push_back(row);
    }
    const testing::ConvertedDocuments made = testing::convertWithLibreOffice(
        {u"xlsx"_s,
         {},
         {{u"large_left.fods"_s, testing::flatSpreadsheet({{u"Items"_s, leftRows}})},
          {u"large_right.fods"_s, testing::flatSpreadsheet({{u"Items"_s, rightRows}})}}});
    ASSERT_TRUE(made.ok()) << made.error.toStdString();

    int ticks = 0;
    int ticksWhileComparing = 0;
    bool released = false;
    QTimer spin;
    // A zero interval fires whenever the event loop gets a turn, so the tick count shows whether
    // the UI thread is still running its loop.
    spin.setInterval(0);
    QObject::connect(&spin, &QTimer::timeout, [&] {
        ++ticks;
        // Counts only ticks after the gate was opened and while the page still loads; those during
        // the hold would prove nothing about the comparison itself.
        if (released && page && page->isLoading())
            ++ticksWhileComparing;
    });
    spin.start();

    holdPool(); // the page's job queues behind this until it is opened
    ExcelComparePage& shown =
        open(made.path(u"large_left"_s, u"xlsx"_s), made.path(u"large_right"_s, u"xlsx"_s));
    QThread* appliedOn = nullptr;
    // Connected without a context object, the lambda runs directly on the thread that emits the
    // signal, so it records where the answer was applied.
    QObject::connect(&shown, &ExcelComparePage::runFinished,
                     [&] { appliedOn = QThread::currentThread(); });
    // Fifty turns of the loop with the job still queued: the page has to stay in its loading
    // state, with no run finished.
    QTRY_VERIFY(ticks >= 50);
    EXPECT_TRUE(shown.isLoading());
    EXPECT_EQ(shown.shownBody(), shown.progressPanel());
    EXPECT_EQ(finished, 0);

    // Set before the gate opens, so no tick is missed once the job can start.
    released = true;
    openPool();
    waitForRun();
    spin.stop();
    EXPECT_GT(ticksWhileComparing, 0) << "the event loop stood still while the job ran";
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());

    ASSERT_FALSE(shown.errorText()) << shown.errorText()->toStdString();
    EXPECT_EQ(shown.summaryBar()->chips(), (QStringList{u"~10 modified"_s, u"\u22121 removed"_s}));
    // 3 columns of 10,000 rows give 30,000 cells; less 10 modified and 1 removed, 29,989 are the
    // same.
    EXPECT_EQ(shown.summaryBar()->sameText(), u"%1 same"_s.arg(kRows * 3 - 11));
    SyncedSheetPanes* panes = shown.sheetView()->currentPanes();
    ASSERT_TRUE(panes && panes->leftPane());
    EXPECT_EQ(panes->leftPane()->rowCount(), kRows);
    EXPECT_EQ(panes->rightPane()->columnCount(), 3);
    // Index 4999 is row 5000, one of the revised rows. Index 5000 below is row 5001, unchanged,
    // with 5001 * 0.25 = 1250.25.
    EXPECT_EQ(panes->leftPane()->cellAt(4999, 1), (GridCell{u"item 5000"_s, true}));
    EXPECT_EQ(panes->rightPane()->cellAt(4999, 1), (GridCell{u"item 5000 (revised)"_s, true}));
    EXPECT_EQ(panes->rightPane()->cellAt(5000, 2), (GridCell{u"1250.25"_s, false}));
    EXPECT_EQ(panes->leftPane()->cellAt(kRows - 1, 2), (GridCell{u"2500"_s, true}));
    EXPECT_EQ(panes->rightPane()->cellAt(kRows - 1, 2), (GridCell{QString(), true}));
}

TEST_F(ExcelComparePageTest, AnUnreadableWorkbookShowsTheReadersMessage) {
    const QString good = book(u"g.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}});
    const QString bad = temp.write(u"bad.xlsx"_s, "not a zip at all");
    ExcelComparePage& shown = openAndWait(good, bad);
    EXPECT_EQ(shown.shownBody(), shown.errorLabel());
    ASSERT_TRUE(shown.errorText());
    EXPECT_TRUE(shown.errorText()->startsWith(u"Error: Right file: not a ZIP archive"_s))
        << shown.errorText()->toStdString();
    // The left workbook reads well, so only the side that failed is named.
    EXPECT_FALSE(shown.errorText()->contains(u"Left file"_s));
    EXPECT_EQ(shown.errorLabel()->text(), *shown.errorText());
    EXPECT_TRUE(shown.summaryBar()->isHidden());

    // Both sides unreadable: both named, left first.
    host.updateTab(tabId, TabChange{.leftPath = temp.filePath(u"missing.xlsx"_s)});
    shown.setTab(*host.tab(tabId));
    waitForRun();
    ASSERT_TRUE(shown.errorText());
    const QStringList lines = shown.errorText()->split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // The "Error: " prefix stands once, before the first line; the second starts directly with its
    // side.
    EXPECT_TRUE(lines[0].startsWith(u"Error: Left file: "_s));
    EXPECT_TRUE(lines[1].startsWith(u"Right file: not a ZIP archive"_s));

    // Paths that read end the error.
    host.updateTab(tabId, TabChange{.leftPath = good, .rightPath = good});
    shown.setTab(*host.tab(tabId));
    waitForRun();
    EXPECT_FALSE(shown.errorText());
    EXPECT_EQ(shown.shownBody(), shown.sheetView());
}

TEST_F(ExcelComparePageTest, OnlyTheNewestRunCounts) {
    const QString a = book(u"a.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}});
    const QString b = book(u"b.xlsx"_s, {{"S", sheetXml({{u"2"_s}})}});
    ExcelComparePage& shown = openAndWait(a, b);
    EXPECT_EQ(shown.resultsApplied(), 1);
    // Both runs started below wait behind the blocker, so run 2 is already outdated before it can
    // begin.
    holdPool();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(&shown, &f5);
    EXPECT_TRUE(f5.isAccepted());
    host.updateTab(tabId, TabChange{.rightPath = a});
    shown.setTab(*host.tab(tabId));
    // The opening run, F5 and setTab() each count as one.
    EXPECT_EQ(shown.runCounter(), 3);
    openPool();
    waitForRun();
    // Gives an outdated result time to arrive, so that the count below would show it if it were
    // applied.
    settle();
    EXPECT_EQ(shown.resultsApplied(), 2);
    // Run 3 compares a with a, so no chips are left. A result from run 2 (a with b) would show one
    // modified cell.
    EXPECT_TRUE(shown.summaryBar()->chips().isEmpty());
}

TEST_F(ExcelComparePageTest, AMissingPathShowsTheHintAndStartsNoRun) {
    const QString a = book(u"a.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}});
    ExcelComparePage& shown = open(a, QString());
    // No run starts, so waitForRun() would only end by its timeout.
    settle();
    EXPECT_EQ(shown.runCounter(), 0);
    EXPECT_EQ(shown.shownBody(), shown.missingPathPanel());
    EXPECT_TRUE(shown.summaryBar()->isHidden());
    const QList<QLabel*> labels = shown.missingPathPanel()->findChildren<QLabel*>();
    QStringList texts;
    // Texts are gathered from every label in the panel, so the check doesn't depend on their order
    // or object names.
    for (QLabel* label : labels)
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"Select two files to compare"_s));
    EXPECT_TRUE(texts.contains(u"Use the path bars above or browse buttons to select files"_s));
}

TEST_F(ExcelComparePageTest, SourceBarsShowThePathsAndReportCommittedOnes) {
    const QString a = book(u"a.xlsx"_s, {{"S", sheetXml({{u"1"_s}})}});
    const QString b = book(u"b.xlsx"_s, {{"S", sheetXml({{u"2"_s}})}});
    ExcelComparePage& shown = openAndWait(a, b);
    SourceBar* left = shown.leftSourceBar();
    SourceBar* right = shown.rightSourceBar();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->config(), (SourceBarConfig{a, u"L"_s, false, false}));
    EXPECT_EQ(right->config(), (SourceBarConfig{b, u"R"_s, false, false}));
    EXPECT_EQ(left->labelChip()->text(), u"L"_s);

    // A committed right path goes to the tab; the page then gets the new tab
    // (as the window hands it on), the bar shows it and a run starts.
    right->submitSourcePath(a);
    EXPECT_EQ(host.tab(tabId)->rightPath, a);
    // Already a from the start: committing the right path must leave the left one alone.
    EXPECT_EQ(host.tab(tabId)->leftPath, a);
    shown.setTab(*host.tab(tabId));
    EXPECT_EQ(right->config().path, a);
    waitForRun();
    // Both sides are now the same file, so the difference between a and b must be gone.
    EXPECT_TRUE(shown.summaryBar()->chips().isEmpty());
}

} // namespace
} // namespace kestrany
