/*
 * Checks the model that turns diff rows into what a text view shows: change blocks, counters,
 * foldable runs, row positions and wrapped heights. Rows are made from short status strings, a
 * model is built from them, and then folding, font size or wrapping is changed and the layout is
 * read again. Those changing calls take the rows as an argument, and the tests pass the same rows
 * that the model was built from. Two kinds of index are in play, rows of the diff and rows of the
 * view, and they drift apart once a header is left out or a run is folded. The free helpers for
 * side lines, sticky headers and line counts are checked on the same kind of rows.
 */
#include "text/text_view_model.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrany;

namespace {

// One row per character: '=' same, '+' added, '-' removed, '~' modified,
// 'm' moved, 'h' header. Texts and line numbers are filled as the engine would.
DiffRows rowsOf(const std::string& statuses) {
    DiffRows rows;
    int left = 0;
    int right = 0;
    for (char c : statuses) {
        DiffLine row;
        // Read before the row is added, so the text equals the row's own index.
        const QString text = QString::number(rows.size());
        auto setLeft = [&] {
            row.leftLine = ++left;
            row.leftContent = text;
        };
        auto setRight = [&] {
            row.rightLine = ++right;
            row.rightContent = text;
        };
        switch (c) {
        case '+':
            row.status = DiffStatus::added;
            setRight();
            break;
        case '-':
            row.status = DiffStatus::removed;
            setLeft();
            break;
        case '~':
            row.status = DiffStatus::modified;
            setLeft();
            setRight();
            break;
        case 'm':
            // A moved row has a line on the left only, which the side-line test relies on.
            row.status = DiffStatus::moved;
            setLeft();
            break;
        case 'h':
            // No status, line number or text is set for a header, so code that reads the status
            // has to ask for isHeader as well.
            row.isHeader = true;
            break;
        default:
            // Any character not handled above also ends up here as an unchanged row.
            row.status = DiffStatus::same;
            setLeft();
            setRight();
            break;
        }
        rows.push_back(row);
    }
    return rows;
}

// View rows as text: a row index per LineRow, "F<run>" per FoldRow.
std::string describe(const std::vector<ViewRow>& viewRows) {
    std::string out;
    for (const ViewRow& item : viewRows) {
        if (!out.empty())
            out += ' ';
        // A header has no view row, so its index is simply absent from the text, as 7 is in "F0 4
        // 5 6 8 9".
        if (const LineRow* line = std::get_if<LineRow>(&item))
            out += std::to_string(line->row);
        else
            out += "F" + std::to_string(std::get<FoldRow>(item).run);
    }
    return out;
}

// A block is a half-open range of touching changed rows, whatever their kinds: "=+m~=" gives {1,
// 4}, rows 1 to 3. Each moved row counts once, so a block of three that appears in two places adds
// six.
TEST(TextViewModelTest, BlocksAndCounters) {
    const struct {
        const char* name;
        std::string rows;
        std::vector<ChangeBlock> blocks;
        StatusCounts counts; // added, removed, modified, moved, same
    } cases[] = {
        {"empty", "", {}, {}},
        {"all same", "===", {}, {0, 0, 0, 0, 3}},
        {"kinds that touch form one block", "=+m~=", {{1, 4}}, {1, 0, 1, 1, 2}},
        {"a header splits two blocks", "~-h+", {{0, 2}, {3, 4}}, {1, 1, 1, 0, 0}},
        {"a moved block of three counts six rows", "mmm===mmm", {{0, 3}, {6, 9}}, {0, 0, 0, 6, 3}},
        {"headers are never counted", "h=h=", {}, {0, 0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffRows rows = rowsOf(c.rows);
        const TextViewModel model = TextViewModel::build(rows, 13);
        EXPECT_EQ(model.blocks(), c.blocks);
        EXPECT_EQ(model.counts(), c.counts);
        // Must hold before the loop below indexes the starts by block number.
        ASSERT_EQ(model.blockStarts().size(), c.blocks.size());
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            EXPECT_EQ(model.blockStarts()[b], c.blocks[b].start);
            EXPECT_EQ(model.blockStartingAt(c.blocks[b].start), c.blocks[b]);
            for (int r = c.blocks[b].start; r < c.blocks[b].end; ++r)
                EXPECT_EQ(model.blockOfRow(r), int(b));
        }
        for (int r = 0; r < int(rows.size()); ++r) {
            // Headers and unchanged rows belong to no block, even when a header stands between two
            // changes.
            if (rows[size_t(r)].isHeader || rows[size_t(r)].status == DiffStatus::same) {
                EXPECT_EQ(model.blockOfRow(r), -1) << r;
            }
        }
        EXPECT_EQ(model.hasHeaders(), c.rows.find('h') != std::string::npos);
    }
}

// A run keeps three rows at each end, so it folds only from seven rows on. In "~========+" the run
// {1, 9} has eight rows, shows 1 2 3 and 6 7 8 and hides 4 and 5. A header ends a run, so the rows
// on its two sides are never added together.
TEST(TextViewModelTest, FoldingShowsThreeRowsEachSideOfTheFold) {
    const struct {
        const char* name;
        std::string rows;
        std::vector<FoldableRun> runs; // as found: expanded
        std::string collapsedView;
        int hiddenRows;
    } cases[] = {
        {"six same rows never fold", "======", {}, "0 1 2 3 4 5", 0},
        {"seven fold, hiding one", "=======", {{0, 7, false}}, "0 1 2 F0 4 5 6", 1},
        {"between changes", "~========+", {{1, 9, false}}, "0 1 2 3 F0 6 7 8 9", 2},
        {"a header splits the run",
         "=======h=======",
         {{0, 7, false}, {8, 15, false}},
         "0 1 2 F0 4 5 6 8 9 10 F1 12 13 14",
         2},
        {"a header leaves too few on each side", "====h====", {}, "0 1 2 3 5 6 7 8", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffRows rows = rowsOf(c.rows);
        TextViewModel model = TextViewModel::build(rows, 13);
        EXPECT_EQ(model.runs(), c.runs);
        // With no run to fold, allCollapsed is true from the start; otherwise a new model begins
        // expanded.
        EXPECT_EQ(model.allCollapsed(), c.runs.empty());
        model.setAllCollapsed(rows, true);
        EXPECT_TRUE(model.allCollapsed());
        EXPECT_EQ(describe(model.viewRows()), c.collapsedView);
        int hidden = 0;
        for (int r = 0; r < int(rows.size()); ++r) {
            // A hidden row still knows its run but has no place in the view, hence -1 for its view
            // row.
            if (model.hiddenRowRun(r) >= 0) {
                ++hidden;
                EXPECT_EQ(model.viewRowOfRow(r), -1);
            }
        }
        EXPECT_EQ(hidden, c.hiddenRows);
        for (const FoldableRun& run : model.runs())
            EXPECT_EQ(hiddenCount(run), run.end - run.start - 6);
    }
}

// The runs are {0, 7} and {8, 15}. Collapsing the second hides row 11 alone, and allCollapsed
// turns true only when the other run is collapsed too.
TEST(TextViewModelTest, OneRunFoldsAloneAndAllCollapsedFollows) {
    const DiffRows rows = rowsOf("=======~=======");
    TextViewModel model = TextViewModel::build(rows, 13);
    ASSERT_EQ(model.runs().size(), 2u);
    EXPECT_FALSE(model.allCollapsed());
    model.setRunCollapsed(rows, 1, true);
    EXPECT_FALSE(model.allCollapsed());
    EXPECT_EQ(describe(model.viewRows()), "0 1 2 3 4 5 6 7 8 9 10 F1 12 13 14");
    // The hidden middle is indexed whether or not the run is collapsed.
    EXPECT_EQ(model.hiddenRowRun(3), 0);
    EXPECT_EQ(model.hiddenRowRun(11), 1);
    model.setRunCollapsed(rows, 0, true);
    EXPECT_TRUE(model.allCollapsed());
    model.setAllCollapsed(rows, false);
    // Expanding again brings back one view row for each of the 15 rows.
    EXPECT_EQ(model.viewRowCount(), 15);
}

TEST(TextViewModelTest, LayoutSumsRowHeightsAndFindsRowsByY) {
    // The heights checked in this test equal the font size plus 7, rounded: 13 gives 20 and 10.4
    // gives 17.
    EXPECT_EQ(rowHeight(13), 20);
    EXPECT_EQ(rowHeight(10.5), 18); // 17.5 rounds away from zero
    EXPECT_EQ(rowHeight(10.4), 17);

    const DiffRows rows = rowsOf("~=======");
    TextViewModel model = TextViewModel::build(rows, 13);
    model.setAllCollapsed(rows, true); // 0 1 2 3 F0 5 6 7
    // The run {1, 8} has seven rows and hides only row 4. The fold takes view row 4 in its place,
    // so the indexes after it happen to agree again.
    ASSERT_EQ(model.viewRowCount(), 8);
    EXPECT_EQ(model.viewRowTop(4), 80);
    EXPECT_EQ(model.viewRowHeight(4), kFoldRowHeight);
    // Four rows of 20 end at 80, and the fold adds 24.
    EXPECT_EQ(model.viewRowTop(5), 104);
    EXPECT_EQ(model.contentHeight(), 7 * 20 + 24);
    // A position above the content gives the first row and one below it the last. An edge belongs
    // to the row that starts there, so 79.9 is still view row 3 but 80 is already the fold.
    EXPECT_EQ(model.viewRowAt(-5), 0);
    EXPECT_EQ(model.viewRowAt(79.9), 3);
    EXPECT_EQ(model.viewRowAt(80), 4);
    EXPECT_EQ(model.viewRowAt(103.9), 4);
    EXPECT_EQ(model.viewRowAt(104), 5);
    EXPECT_EQ(model.viewRowAt(1e9), 7);
    EXPECT_EQ(model.viewRowOfRow(5), 5);
    // A fold stands for several rows, so it has no single row index to return.
    EXPECT_EQ(model.rowOfViewRow(4), -1);
    EXPECT_EQ(model.rowOfViewRow(5), 5);

    model.setFontSize(rows, 17); // rows 24 high; the fold stays
    EXPECT_EQ(model.viewRowTop(5), 4 * 24 + 24);
    EXPECT_TRUE(model.allCollapsed());
    // Without any rows there is nothing to clamp to, so the answer is -1.
    EXPECT_EQ(TextViewModel().viewRowAt(0), -1);
}

// The count is length divided by columns, rounded up: 20 in 10 columns takes 2 lines and 21 takes
// 3. Zero or negative columns mean no wrapping, and an empty line still takes up one.
TEST(TextViewModelTest, WrappedLineCountsRoundUpAndNeverDropBelowOne) {
    const struct {
        int length;
        int columns;
        int lines;
    } cases[] = {{0, 10, 1},  {1, 10, 1},  {10, 10, 1},  {11, 10, 2},
                 {20, 10, 2}, {21, 10, 3}, {2000, 0, 1}, {2000, -3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(wrappedLineCount(c.length, c.columns), c.lines) << c.length << "/" << c.columns;
    // Only a CR at the very end is left out; one inside the line still counts.
    EXPECT_EQ(shownLength(QStringLiteral("abc\r")), 3);
    EXPECT_EQ(shownLength(QStringLiteral("a\rb")), 3);
}

// Both sides share one row height, so the longer text sets it. Row 0 needs 3 lines on the left and
// 2 on the right, which makes it 3 * 20 = 60 high and moves each later row down by 40.
TEST(TextViewModelTest, WrappedRowsTakeTheTallerSidesHeightAndShiftTheRowsBelow) {
    DiffRows rows = rowsOf("~==~===");
    rows[0].leftContent = QString(25, u'x');      // 3 lines at 10 columns
    rows[0].rightContent = QString(12, u'y');     // 2 lines
    rows[3].rightContent = QString(10, u'z');     // exactly one line
    rows[3].leftContent = QStringLiteral("ab\r"); // the CR is not shown
    TextViewModel model = TextViewModel::build(rows, 13);
    // Until a column count is set, long texts do not affect the height.
    EXPECT_EQ(model.viewRowHeight(0), 20);
    EXPECT_EQ(model.contentHeight(), 7 * 20);

    model.setWrapColumns(rows, 10);
    EXPECT_EQ(model.wrappedLines(0), 3);
    EXPECT_EQ(model.viewRowHeight(0), 60);
    EXPECT_EQ(model.wrappedLines(3), 1);
    EXPECT_EQ(model.viewRowTop(1), 60);
    EXPECT_EQ(model.viewRowTop(4), 60 + 3 * 20);
    EXPECT_EQ(model.contentHeight(), 60 + 6 * 20);
    EXPECT_EQ(model.viewRowAt(59.9), 0);
    EXPECT_EQ(model.viewRowAt(60), 1);

    // A wider pane: one line fewer; the font size keeps the line counts.
    model.setWrapColumns(rows, 13);
    // At 13 columns the 25 characters need 2 lines, so the height is 2 * 20, and 2 * 24 after the
    // font change.
    EXPECT_EQ(model.viewRowHeight(0), 40);
    model.setFontSize(rows, 17);
    EXPECT_EQ(model.viewRowHeight(0), 48);
    // A rebuild after an edit keeps wrapping; turning it off restores one line.
    const TextViewModel rebuilt = TextViewModel::rebuildKeepingFolds(rows, 17, model);
    // No column count was passed in, so this one can only come from the old model.
    EXPECT_EQ(rebuilt.wrapColumns(), 13);
    EXPECT_EQ(rebuilt.viewRowHeight(0), 48);
    model.setWrapColumns(rows, 0);
    EXPECT_EQ(model.wrappedLines(0), 1);
    EXPECT_EQ(model.contentHeight(), 7 * 24);
}

// The callback gives the length shown for a row and side, with -1 for no text, and replaces the
// length of the stored content. This matters when the view shows something other than what the
// rows hold.
TEST(TextViewModelTest, RewrappingByShownTextsTakesTheirLengthsAndNeedsWrapping) {
    DiffRows rows = rowsOf("~==");
    rows[0].leftContent = QString(25, u'x');
    TextViewModel model = TextViewModel::build(rows, 13);
    // Not wrapping: the shown lengths change nothing.
    model.rewrapShown(rows, [](int, bool) { return 95; });
    EXPECT_EQ(model.contentHeight(), 3 * 20);

    model.setWrapColumns(rows, 10);
    // Starts from the stored 25 characters, so the drop to one line below proves that the
    // callback's lengths were used.
    ASSERT_EQ(model.viewRowHeight(0), 60);
    // Row 1 shows a 31-column line on the right; row 0 lost its long left text.
    model.rewrapShown(rows, [](int row, bool isLeft) {
        if (row == 1)
            return isLeft ? 2 : 31;
        return row == 0 && !isLeft ? -1 : 4;
    });
    // Row 0 has 4 characters against none and fits in one line. Row 1 has 31 on the right and
    // needs 4 lines, or 80, so row 2 starts at 20 + 80.
    EXPECT_EQ(model.wrappedLines(0), 1);
    EXPECT_EQ(model.wrappedLines(1), 4);
    EXPECT_EQ(model.viewRowTop(2), 20 + 80);
    EXPECT_EQ(model.contentHeight(), 20 + 80 + 20);
    // No text on either side is one screen line.
    model.rewrapShown(rows, [](int, bool) { return -1; });
    EXPECT_EQ(model.contentHeight(), 3 * 20);
}

TEST(TextViewModelTest, WrappingKeepsFoldRowsAndHeadersOneHigh) {
    DiffRows rows = rowsOf("h~=========");
    rows[0].leftContent = QString(50, u'h');
    // Gives the unchanged rows 30 characters, 3 lines at 10 columns, so that the rows next to the
    // fold are tall while the fold is not.
    for (DiffLine& row : rows)
        if (row.status == DiffStatus::same && !row.isHeader)
            row.leftContent = row.rightContent = QString(30, u's');
    TextViewModel model = TextViewModel::build(rows, 13, 10);
    EXPECT_EQ(model.wrappedLines(0), 1);
    model.setAllCollapsed(rows, true);
    // Finds the fold by its missing row index, so the test does not depend on where it lies.
    int foldRow = -1;
    for (int v = 0; v < model.viewRowCount(); ++v)
        if (model.rowOfViewRow(v) < 0)
            foldRow = v;
    // The check of the view row before the fold needs a valid index.
    ASSERT_GE(foldRow, 0);
    EXPECT_EQ(model.viewRowHeight(foldRow), kFoldRowHeight);
    EXPECT_EQ(model.viewRowHeight(foldRow - 1), 60);
}

// Each side is measured by its own longest text as length * font size * 0.6 + 66. The left gives 4
// * 10 * 0.6 + 66 = 90 and the right 126. With no text only the fixed 66 remains.
TEST(TextViewModelTest, ContentWidthsUseTheLongestTextOfEachSide) {
    DiffRows rows(2);
    rows[0].leftContent = QStringLiteral("abcd");
    rows[0].rightContent = QStringLiteral("ab");
    rows[1].rightContent = QStringLiteral("abcdefghij");
    const TextViewModel model = TextViewModel::build(rows, 10);
    EXPECT_DOUBLE_EQ(model.leftContentWidth(), 4 * 10 * 0.6 + 66);
    EXPECT_DOUBLE_EQ(model.rightContentWidth(), 10 * 10 * 0.6 + 66);
    const TextViewModel empty = TextViewModel::build({}, 13);
    EXPECT_EQ(empty.leftContentWidth(), 66);
    EXPECT_EQ(empty.rightContentWidth(), 66);
}

TEST(TextViewModelTest, FoldStatesCarryOverAcrossSmallShifts) {
    const struct {
        const char* name;
        int shift;
        bool collapsed;
    } cases[] = {{"shifted by 5", 5, true}, {"shifted by 6", 6, false}};
    // The run starts at row 1 here. In the two cases it starts at row 6 or row 7, and its fold
    // state is carried over for a move of 5 rows but not for 6.
    const DiffRows before = rowsOf("~==========");
    TextViewModel old = TextViewModel::build(before, 13);
    old.setAllCollapsed(before, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffRows after = rowsOf(std::string(size_t(c.shift) + 1, '~') + "==========");
        const TextViewModel kept = TextViewModel::rebuildKeepingFolds(after, 13, old);
        ASSERT_EQ(kept.runs().size(), 1u);
        EXPECT_EQ(kept.runs()[0].collapsed, c.collapsed);
        EXPECT_EQ(kept.allCollapsed(), c.collapsed);
        // Index 1 in the variant is the fold. Looking for it shows that the view rows were laid
        // out to match the carried state, not just that the flag was copied.
        const bool hasFoldRow = std::any_of(kept.viewRows().begin(), kept.viewRows().end(),
                                            [](const ViewRow& v) { return v.index() == 1; });
        EXPECT_EQ(hasFoldRow, c.collapsed);
    }
    // A fresh result starts expanded whatever came before.
    EXPECT_FALSE(TextViewModel::build(before, 13).runs()[0].collapsed);
}

// A line is taken from a side only if the row has one there, whatever its status. The moved row
// adds "d" to the left alone.
TEST(TextViewModelTest, SideLinesTakeOnlyRowsWithALineOnThatSide) {
    DiffRows rows = rowsOf("=-+m");
    rows[0].leftContent = rows[0].rightContent = QStringLiteral("a");
    rows[1].leftContent = QStringLiteral("b");
    rows[2].rightContent = QStringLiteral("c");
    rows[3].leftContent = QStringLiteral("d");
    EXPECT_EQ(buildSideLines(rows),
              (SideLines{{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")},
                         {QStringLiteral("a"), QStringLiteral("c")}}));

    // Semantic results may hold same or modified rows with one side missing; they
    // must not add a blank line to the other side (that line would be saved).
    DiffRows semantic = rowsOf("h=~");
    semantic[1].rightLine.reset();
    semantic[1].rightContent.reset();
    semantic[2].leftLine.reset();
    semantic[2].leftContent.reset();
    const SideLines lines = buildSideLines(semantic);
    // The header adds nothing. Row 1 has kept only its left side and row 2 only its right.
    EXPECT_EQ(lines.left, QStringList{QStringLiteral("1")});
    EXPECT_EQ(lines.right, QStringList{QStringLiteral("2")});

    // An empty line is still a line.
    DiffRows blank = rowsOf("=");
    // A null QString inside the optional is still a value; only an optional that has been reset
    // means that there is no line.
    blank[0].leftContent = blank[0].rightContent = QString();
    EXPECT_EQ(buildSideLines(blank), (SideLines{{QString()}, {QString()}}));

    // The counts alone agree with the lists.
    for (const DiffRows* each : {&rows, &semantic, &blank}) {
        const SideLines built = buildSideLines(*each);
        EXPECT_EQ(countSideLines(*each),
                  (SideLineCounts{int(built.left.size()), int(built.right.size())}));
    }
}

// An item holds the header's row, the first shown row of its group and the top of that row. The
// run {1, 10} hides rows 4 to 6, so row 11 comes after six rows and one fold, at 6 * 20 + 24 =
// 144.
TEST(TextViewModelTest, StickyHeadersAtTheFirstShownRowOfEachGroup) {
    DiffRows rows = rowsOf("h=========h~");
    for (int r = 0; r < 10; ++r)
        rows[size_t(r)].groupId = 1;
    rows[10].groupId = 2;
    rows[11].groupId = 2;
    TextViewModel model = TextViewModel::build(rows, 13);
    model.setAllCollapsed(rows, true); // 1 2 3 F0 7 8 9 11
    const std::vector<StickyHeaderItem> items =
        layoutStickyHeaders(model.viewRows(), rows, model.lineRowHeight());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (StickyHeaderItem{0, 1, 0}));
    EXPECT_EQ(items[1], (StickyHeaderItem{10, 11, 6 * 20 + 24}));
    EXPECT_EQ(rowOfLine(rows, false, 2), 2);
    EXPECT_EQ(rowOfLine(rows, true, 99), -1);
}

// The time is the benchmark's business; this checks the large case stays right.
TEST(TextViewModelTest, BuildsTwoHundredThousandRows) {
    std::string statuses;
    for (int i = 0; i < 200'000; ++i)
        statuses += (i % 50 == 0) ? '~' : '=';
    const DiffRows rows = rowsOf(statuses);
    TextViewModel model = TextViewModel::build(rows, 13);
    model.setAllCollapsed(rows, true);
    // One row in 50 is changed and stands alone, so 200,000 rows give 4000 blocks.
    EXPECT_EQ(model.blocks().size(), 4000u);
    // One pixel below a row's top is still inside it, so looking up that position must return the
    // same view row, even with folds of another height above it.
    EXPECT_EQ(model.viewRowAt(model.viewRowTop(5000) + 1), 5000);
}

} // namespace
