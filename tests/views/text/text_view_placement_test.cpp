/*
 * Drives one real text diff view through successive configs and checks where its minimaps,
 * horizontal scroll bars, header overlay, export button and bookmarks panel end up. Helper
 * functions build row sets, and the fixture hands a config to the view and drains the event queue
 * before a test looks at geometry or child widgets. Within a test the view stays the same object,
 * so each later config checks a transition from the previous one as well as the new state.
 * Callbacks only record their arguments; when a test wants the view to see changed data, it has to
 * show another config.
 */
#include "views/text/text_diff_view.h"

#include "diff/line_diff.h"
#include "views/text/bookmarks_panel.h"
#include "views/text/minimap.h"
#include "views/text/sticky_headers.h"
#include "views/text/view_chrome.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Counts from 1, so the text at list index i ends in i + 1.
QStringList numbered(int count, const QString& prefix) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

// Every row modified: nothing folds, so the content is 300 rows high.
SharedRows allModified(int count = 300) {
    return std::make_shared<const DiffRows>(computeLineDiff(
        numbered(count, u"left "_s), numbered(count, u"right "_s), DiffOptions::defaults()));
}

// The same number and text on both sides; the status keeps its default.
DiffLine same(int line, const QString& text) {
    DiffLine row;
    row.leftLine = line;
    row.rightLine = line;
    row.leftContent = text;
    row.rightContent = text;
    return row;
}

// Two semantic groups of 20 lines, each after its header row.
SharedRows withHeaders() {
    // Resulting indexes: header 0, bodies 1 to 20, header 21, bodies 22 to 41. Headers get no line
    // number, and the numbers run on from 1 to 40 across both groups.
    DiffRows rows;
    int line = 0;
    for (int g = 0; g < 2; ++g) {
        DiffLine header;
        header.isHeader = true;
        header.groupId = g;
        header.declarationName = u"f"_s + QString::number(g);
        header.entityKind = EntityKind::function;
        header.status = DiffStatus::modified;
        rows.push_back(header);
        for (int i = 0; i < 20; ++i) {
            DiffLine row = same(++line, u"body"_s);
            row.groupId = g;
            // Only the first body row after a header starts the group; the header itself doesn't
            // carry the flag.
            row.isGroupStart = i == 0;
            rows.push_back(row);
        }
    }
    return std::make_shared<const DiffRows>(rows);
}

// Outside a running event loop, processEvents() leaves deleteLater() requests pending, so they are
// sent explicitly. Several rounds are made because handling an event or destroying a widget can
// post further events. Without this, checks that a child widget is gone could still find it.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// GoogleTest builds a new fixture for each test, so no view state leaks from one test to another.
class TextViewPlacementTest : public ::testing::Test {
  protected:
    void show(TextDiffViewConfig config) {
        view.setConfig(std::move(config));
        // Sizing and showing happen only the first time; later calls reconfigure a view that is
        // already on screen, at the same 1000 by 400.
        if (!view.isVisible()) {
            view.resize(1000, 400);
            view.show();
        }
        settle();
    }
    TextDiffViewConfig base(SharedRows rows, bool showMinimap = true) {
        TextDiffViewConfig config;
        config.rows = std::move(rows);
        config.showMinimap = showMinimap;
        return config;
    }
    // Looks the bar up by object name and returns null when no child has it, so the names here
    // must match those the view assigns.
    QScrollBar* horizontalBar(bool isLeft) const {
        return view.findChild<QScrollBar*>(isLeft ? u"leftHorizontalScrollBar"_s
                                                  : u"rightHorizontalScrollBar"_s);
    }

    TextDiffView view;
};

TEST_F(TextViewPlacementTest, MinimapsAndScrollBarGapsFollowTheSetting) {
    const SharedRows rows = allModified();
    // On, off and on again: the strips come and go with the setting.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        show(base(rows, on));
        const int gap = on ? kMinimapWidth : 0;
        EXPECT_EQ(horizontalBar(true)->x(), gap);
        // QRect::right() is x + width - 1, hence the extra 1: in a view 1000 wide without minimaps
        // the bar ends at 999.
        EXPECT_EQ(horizontalBar(false)->geometry().right(), view.width() - 1 - gap);
        if (!on) {
            EXPECT_EQ(view.minimap(true), nullptr);
            EXPECT_EQ(view.minimap(false), nullptr);
            // A null accessor alone could hide a leftover widget; the child search shows the strip
            // was really destroyed.
            EXPECT_EQ(view.findChild<Minimap*>(), nullptr);
            continue;
        }
        Minimap* left = view.minimap(true);
        Minimap* right = view.minimap(false);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_TRUE(left->isVisible());
        EXPECT_TRUE(right->isVisible());
        EXPECT_TRUE(left->isLeft());
        EXPECT_FALSE(right->isLeft());
        // Outer edges: the strips touch their panes and run their full height.
        EXPECT_EQ(left->geometry().right() + 1, view.leftPane()->x());
        EXPECT_EQ(right->x(), view.rightPane()->geometry().right() + 1);
        EXPECT_EQ(left->height(), view.leftPane()->height());
        EXPECT_DOUBLE_EQ(left->contentHeight(), view.model().contentHeight());
    }
}

TEST_F(TextViewPlacementTest, MinimapsJumpTheirPaneAndFollowScrollAndFolds) {
    show(base(allModified()));
    Minimap* left = view.minimap(true);
    Minimap* right = view.minimap(false);
    ASSERT_NE(left, nullptr);
    const double maxScroll = view.verticalScrollBar()->maximum();
    // Makes room for the scroll to 600 below without hitting the limit, and keeps the bottom
    // clearly apart from the top.
    ASSERT_GT(maxScroll, 1000);

    // A press near the bottom of the left strip scrolls both panes to the end.
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(30, left->height() - 2));
    // The press lands 2 pixels above the strip's end, yet the offset must be exactly the maximum,
    // so the jump has to stop at the scroll range.
    EXPECT_DOUBLE_EQ(view.leftOffset(), maxScroll);
    EXPECT_DOUBLE_EQ(view.rightOffset(), maxScroll);
    // The frames moved with the panes.
    ASSERT_TRUE(left->frame() && right->frame());
    EXPECT_GT(left->frame()->top, left->height() / 2.0);
    EXPECT_DOUBLE_EQ(right->frame()->top, left->frame()->top);

    // The right strip drives the right pane; the left follows through sync.
    QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(30, 1));
    EXPECT_DOUBLE_EQ(view.rightOffset(), 0);
    EXPECT_DOUBLE_EQ(view.leftOffset(), 0);

    // Scrolling starts no render, only the frame moves.
    const int renders = left->rendersStarted();
    view.scrollTo(600);
    // The frame top is the scroll offset scaled from content height to strip height: with content
    // 6000 high and a strip of 300, an offset of 600 puts it at 30.
    EXPECT_NEAR(left->frame()->top, 600 / view.model().contentHeight() * left->height(), 1e-9);
    EXPECT_EQ(left->rendersStarted(), renders);

    // Folding changes the content the strip scales.
    QStringList a = numbered(300, u"line "_s);
    QStringList b = a;
    b[150] = u"changed"_s;
    // The minimap pointers taken at the start are used again after this, so the strips must
    // survive a config that keeps them switched on.
    show(base(std::make_shared<const DiffRows>(computeLineDiff(a, b, DiffOptions::defaults()))));
    ASSERT_FALSE(view.model().runs().empty());
    const double before = view.model().contentHeight();
    EXPECT_DOUBLE_EQ(left->contentHeight(), before);
    view.toggleAllFolds();
    EXPECT_NE(view.model().contentHeight(), before);
    // Nothing is settled after the toggle, so the strips must take over the new height within the
    // call itself.
    EXPECT_DOUBLE_EQ(left->contentHeight(), view.model().contentHeight());
    EXPECT_DOUBLE_EQ(right->contentHeight(), view.model().contentHeight());
}

TEST_F(TextViewPlacementTest, HeaderOverlayLiesOverThePanesOnlyForSemanticRows) {
    struct Case {
        bool headers;
        bool showMinimap;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.headers << c.showMinimap);
        show(base(c.headers ? withHeaders() : allModified(), c.showMinimap));
        StickyHeaderOverlay* overlay = view.stickyHeaderOverlay();
        if (!c.headers) {
            EXPECT_EQ(overlay, nullptr);
            EXPECT_EQ(view.findChild<StickyHeaderOverlay*>(), nullptr);
            continue;
        }
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        // The overlay covers the panes, so clicks and wheel events have to pass through to them.
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(overlay->items().size(), 2u);
        const int inset = c.showMinimap ? kMinimapWidth : 0;
        const QRect left = view.leftPane()->geometry();
        const QRect right = view.rightPane()->geometry();
        // The cast makes sure QWidget's own geometry() is called, whatever the overlay class
        // declares. The expected rectangle is built from inclusive corner points, so it needs no
        // added 1, and it reaches over the minimaps on both sides when they are shown.
        EXPECT_EQ(static_cast<QWidget*>(overlay)->geometry(),
                  QRect(QPoint(left.left() - inset, left.top()),
                        QPoint(right.right() + inset, left.bottom())));
        // The chips follow the left pane: past the first group the second is pinned.
        view.scrollTo(view.model().viewRowTop(view.model().viewRowOfRow(30)));
        const std::vector<StickyChipPlacement> placements = overlay->placements();
        ASSERT_FALSE(placements.empty());
        EXPECT_EQ(placements.front().item, 1);
        EXPECT_TRUE(placements.front().pinned);
        // The next case reuses this view and should start from the top.
        view.scrollTo(0);
    }
    // Plain rows after semantic ones take the overlay away.
    show(base(withHeaders()));
    ASSERT_NE(view.stickyHeaderOverlay(), nullptr);
    show(base(allModified()));
    EXPECT_EQ(view.stickyHeaderOverlay(), nullptr);
}

TEST_F(TextViewPlacementTest, ExportButtonShowsOnlyWithACallbackAndHandsOnTheFormat) {
    show(base(allModified(20)));
    // The control exists even without a callback; only its visibility changes, so this pointer
    // serves the whole test.
    ExportControl* control = view.exportControl();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isVisible());

    QStringList formats;
    TextDiffViewConfig config = base(allModified(20));
    // The callbacks refer to locals of this test while the view belongs to the fixture and
    // outlives them; the last config shown here replaces them with an empty function.
    config.onExport = [&](const QString& format) { formats.append(format); };
    show(config);
    EXPECT_TRUE(control->isVisible());
    // Menu row 0 must report html and row 1 patch, in that order.
    for (const int choice : {0, 1}) {
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        auto* menu = control->findChild<ExportMenu*>();
        ASSERT_NE(menu, nullptr);
        ExportOptionRow* row = menu->rows()[choice];
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        // Gives a closed menu the chance to be deleted, so that the next lookup doesn't pick up
        // the old one.
        settle();
    }
    EXPECT_EQ(formats, (QStringList{u"html"_s, u"patch"_s}));

    // A new callback replaces the old one; none hides the button again.
    QStringList later;
    config.onExport = [&](const QString& format) { later.append(format); };
    show(config);
    control->openMenu();
    ExportOptionRow* patch = control->findChild<ExportMenu*>()->rows()[1];
    QTest::mouseClick(patch, Qt::LeftButton, {}, patch->rect().center());
    settle();
    EXPECT_EQ(later, QStringList{u"patch"_s});
    // Still the two entries from the loop: the replaced callback was not called again.
    EXPECT_EQ(formats.size(), 2);
    config.onExport = nullptr;
    show(config);
    EXPECT_FALSE(control->isVisible());
}

class BookmarksPlacementTest : public TextViewPlacementTest {
  protected:
    TextDiffViewConfig bookmarked(LineBookmarks left, LineBookmarks right) {
        // Every config shares the same row set, so showing another one changes only the bookmarks.
        TextDiffViewConfig config = base(rows);
        config.leftBookmarks = std::move(left);
        config.rightBookmarks = std::move(right);
        config.onToggleBookmark = [this](int line, bool isLeft, const QString& label) {
            toggles.append({line, isLeft, label});
        };
        config.onRenameBookmark = [this](int line, bool isLeft, const QString& label) {
            renames.append({line, isLeft, label});
        };
        // The optional names the side: true for left, false for right, empty for both.
        config.onClearBookmarks = [this](std::optional<bool> side) { clears.append(side); };
        return config;
    }
    struct Call {
        int line;
        bool isLeft;
        QString label;
        // Needed to compare whole lists of recorded calls.
        friend bool operator==(const Call&, const Call&) = default;
    };

    SharedRows rows = allModified();
    QList<Call> toggles;
    QList<Call> renames;
    QList<std::optional<bool>> clears;
};

TEST_F(BookmarksPlacementTest, ButtonCountFollowsTheConfig) {
    struct Case {
        int left;
        int right;
    };
    // The closing empty case comes after visible ones, so it checks that the button hides again,
    // not just that it starts hidden. Two left and three right bookmarks give a count of 5.
    for (const Case c : {Case{0, 0}, Case{2, 3}, Case{0, 1}, Case{4, 0}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.left << "+" << c.right);
        LineBookmarks left;
        LineBookmarks right;
        for (int i = 0; i < c.left; ++i)
            left.append({i + 1, QString()});
        for (int i = 0; i < c.right; ++i)
            right.append({i + 10, QString()});
        show(bookmarked(left, right));
        BookmarksButton* button = view.bookmarksButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isVisible(), c.left + c.right > 0);
        EXPECT_EQ(button->count(), c.left + c.right);
    }
}

TEST_F(BookmarksPlacementTest, PanelActsThroughTheConfigAndFollowsIt) {
    show(bookmarked({{3, u"three"_s}}, {{200, QString()}, {250, u"deep"_s}}));
    ASSERT_EQ(view.bookmarksPanel(), nullptr);
    view.bookmarksButton()->tap();
    BookmarksPanel* panel = view.bookmarksPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(view.showBookmarksPanel(), panel); // a second tap raises the same one
    EXPECT_EQ(panel->entryTexts(true).size(), 1);
    EXPECT_EQ(panel->entryTexts(false).size(), 2);

    panel->removeEntry(0, true);
    EXPECT_EQ(toggles, (QList<Call>{{3, true, QString()}}));
    panel->startRename(1, false);
    panel->submitRename(QString());
    EXPECT_EQ(renames, (QList<Call>{{250, false, QString()}}));

    // The host's new lists reach the open panel.
    show(bookmarked({}, {{200, QString()}, {250, u"deep"_s}}));
    // The panel must be updated in place, not replaced by a new one.
    ASSERT_EQ(view.bookmarksPanel(), panel);
    EXPECT_FALSE(panel->hasSection(true));
    EXPECT_EQ(panel->entryTexts(false).size(), 2);
    EXPECT_EQ(view.bookmarksButton()->count(), 2);

    // Go-to closes the panel and scrolls the line a quarter of the viewport down.
    panel->goToEntry(0, false);
    settle();
    EXPECT_EQ(view.bookmarksPanel(), nullptr);
    // The jump is animated, so the offsets are read only once the movement has ended, with a limit
    // of two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isScrollAnimating(), 2000);
    const int row = findRowOfLine(*rows, {200, QString()}, false);
    // With a row top of 4000 and a pane 380 high, the target is 3905. The maximum is converted to
    // double because std::clamp needs all three arguments to have one type.
    const double expected = std::clamp(view.model().viewRowTop(view.model().viewRowOfRow(row)) -
                                           view.leftPane()->height() / 4.0,
                                       0.0, double(view.verticalScrollBar()->maximum()));
    // Guards the check itself: a target clamped to 0 would also match a view that never moved.
    EXPECT_GT(expected, 0);
    EXPECT_NEAR(view.leftOffset(), expected, 1.0);
    EXPECT_NEAR(view.rightOffset(), expected, 1.0);
}

TEST_F(BookmarksPlacementTest, ClearingASideOrBothClosesThePanel) {
    const struct {
        bool isLeft;
        BookmarkSide side;
        std::optional<bool> expected;
    } cases[] = {{true, BookmarkSide::left, true},
                 {false, BookmarkSide::right, false},
                 {true, BookmarkSide::both, std::nullopt}};
    for (const auto& c : cases) {
        show(bookmarked({{3, QString()}}, {{4, QString()}}));
        BookmarksPanel* panel = view.showBookmarksPanel();
        // Drops the calls of earlier rounds, so the comparison below sees just this one.
        clears.clear();
        panel->clearSide(c.side);
        settle();
        // Exactly one call is expected. For both sides that is a list holding one empty optional,
        // which differs from an empty list.
        EXPECT_EQ(clears, QList<std::optional<bool>>{c.expected});
        EXPECT_EQ(view.bookmarksPanel(), nullptr);
    }
}

} // namespace
} // namespace kestrany
