/*
 * Checks the strip of tab chips above the pages: what a chip shows for its tab, what clicks do to
 * the tab list, how wide a chip may get and how hover looks fade. The strip is built on a real
 * AppRoot, and tests mostly change the tab list and read the chips back, or click a chip and read
 * the list. Time in the fade test comes from a manual clock, so it stands still between explicit
 * advances.
 */
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/tab_strip.h"
#include "support/temp_dir.h"

#include "ui/views/hover_flag.h"
#include "ui/views/palette.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

// The AppRoot sits behind a pointer because it may be built only after the constructor body has
// set the runtime folder.
struct StripFixture {
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    std::unique_ptr<AppRoot> root;
    // Owned by the AppRoot, which is its parent, and deleted with it. The fixture must not delete
    // it.
    ComparisonTabStrip* strip = nullptr;

    StripFixture() {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        root = std::make_unique<AppRoot>(store, secrets, AppLaunch{});
        strip = new ComparisonTabStrip(*root, root.get());
    }
    // The AppRoot goes first, so that it shuts down while the variable still names the private
    // folder and while the store and secrets it was given still exist.
    ~StripFixture() {
        root.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    ComparisonTabs& tabs() { return root->tabs(); }
};

TEST(ComparisonTabStrip, OneChipPerTabAndAbsentWithoutTabs) {
    StripFixture f;
    EXPECT_TRUE(f.strip->isHidden());
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, u"First"_qs, ComparisonType::file);
    f.tabs().addTab(u"/d1"_qs, u"/d2"_qs, u"Dirs"_qs, ComparisonType::directory);
    f.tabs().addThreeWayTab({}, {}, {}, {}, u"Merge"_qs);
    f.tabs().addGitTab(u"/repo"_qs);
    f.tabs().addTab(u"/x.xlsx"_qs, u"/y.xlsx"_qs, u"Sheets"_qs, ComparisonType::excel);
    // Only the first tab is marked identical, so the loop below also catches a mark shown on the
    // wrong chip.
    f.tabs().updateTab(f.tabs().tabs()[0].id, TabChange{.identical = true});
    EXPECT_FALSE(f.strip->isHidden());

    const QList<TabChip*> chips = f.strip->chips();
    ASSERT_EQ(chips.size(), 5);
    const QStringList icons{u"compare_arrows"_qs, u"folder_open"_qs, u"call_merge"_qs, u"source"_qs,
                            u"table_chart_outlined"_qs};
    for (int i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chips[i]->text(), f.tabs().tabs()[i].title);
        EXPECT_EQ(chips[i]->iconName(), icons[i]);
        EXPECT_EQ(chips[i]->isActive(), i == f.tabs().activeTabIndex());
        EXPECT_EQ(chips[i]->showsIdentical(), i == 0);
    }
}

// The chips are asked for again after each step instead of being kept, so the test does not depend
// on chip widgets surviving a change of the list.
TEST(ComparisonTabStrip, ChipsSelectCloseAndTheNewTabButtonAdds) {
    StripFixture f;
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
    f.tabs().addTab(u"/c"_qs, u"/d"_qs, std::nullopt, ComparisonType::file);
    f.strip->chips()[0]->click();
    EXPECT_EQ(f.tabs().activeTabIndex(), 0);
    EXPECT_TRUE(f.strip->chips()[0]->isActive());

    f.strip->newTabButton()->click();
    ASSERT_EQ(f.tabs().count(), 3);
    EXPECT_EQ(f.tabs().tabs()[2].type, ComparisonType::file);
    EXPECT_TRUE(f.tabs().tabs()[2].leftPath.isEmpty() && f.tabs().tabs()[2].rightPath.isEmpty());

    // Closing the first chip (no unsaved edits: no prompt) leaves the other two.
    const QString second = f.tabs().tabs()[1].id;
    f.strip->chips()[0]->closeButton()->click();
    ASSERT_EQ(f.tabs().count(), 2);
    EXPECT_EQ(f.tabs().tabs()[0].id, second);
    EXPECT_EQ(f.strip->chips().size(), 2);
}

// 400 characters would need far more room, so the width stops at exactly 260; the two-letter title
// stays below it, which shows that 260 is not a fixed width.
TEST(ComparisonTabStrip, LongTitlesStopAtTheChipLimit) {
    StripFixture f;
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, QString(400, u'x'), ComparisonType::file);
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, u"ab"_qs, ComparisonType::file);
    EXPECT_EQ(f.strip->chips()[0]->sizeHint().width(), 260);
    EXPECT_LT(f.strip->chips()[1]->sizeHint().width(), 260);
}

// The hover looks fade in: 100 ms for a chip and its close button, 120 ms for
// the new-tab button; leaving fades them out the same way.
TEST(ComparisonTabStrip, HoverLooksFadeOverTheirDurations) {
    using std::chrono::milliseconds;
    // Clock and timing are declared before the fixture and so outlive the widgets that use them.
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    StripFixture f;
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, u"First"_qs, ComparisonType::file);
    f.tabs().addTab(u"/c"_qs, u"/d"_qs, u"Second"_qs, ComparisonType::file);
    // Adding the second tab made it active, which leaves the first chip inactive.
    TabChip* inactive = f.strip->chips().at(0);
    ASSERT_FALSE(inactive->isActive());
    const struct {
        const char* name;
        QWidget* widget;
        std::function<qreal()> progress;
        int durationMs;
    } cases[] = {
        {"chip", inactive, [&] { return inactive->hoverProgress(); }, 100},
        {"close button", inactive->closeButton(),
         [&] { return inactive->closeButton()->hoverProgress(); }, 100},
        {"new tab button", f.strip->newTabButton(),
         [&] { return f.strip->newTabButton()->hoverProgress(); }, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(c.widget, &enter);
        EXPECT_DOUBLE_EQ(c.progress(), 0);
        // For 100 ms the steps are 50, 49 and 1: progress is 0.5 at 50, still below 1 at 99 and
        // exactly 1 at 100. For 120 ms they are 60, 59 and 1.
        clock.advance(milliseconds(c.durationMs / 2));
        EXPECT_DOUBLE_EQ(c.progress(), 0.5);
        clock.advance(milliseconds(c.durationMs / 2 - 1));
        EXPECT_LT(c.progress(), 1);
        clock.advance(milliseconds(1));
        EXPECT_DOUBLE_EQ(c.progress(), 1);
        // Fading back to 0 also resets the chip, which is hovered again for the paint check below.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(c.widget, &leave);
        clock.advance(milliseconds(c.durationMs));
        EXPECT_DOUBLE_EQ(c.progress(), 0);
    }

    // Halfway, an inactive chip is painted halfway between no fill and its hover fill.
    const AppPalette& palette = paletteOf(inactive);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(inactive, &enter);
    clock.advance(milliseconds(50));
    inactive->resize(inactive->sizeHint());
    QImage image(inactive->size(), QImage::Format_ARGB32);
    // The image starts with the strip's deep background, because a half-faded fill only has a
    // definite colour over a known backdrop.
    image.fill(palette.backgroundDeep);
    // Empty render flags leave out the window background and the child widgets, so the close
    // button cannot affect the sampled pixel.
    inactive->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor shown = image.pixelColor(3, 3);
    const QColor expected = hoverBlend(palette.backgroundDeep, palette.surfaceRaised, 0.5);
    // Each channel may differ by 2 to allow for rounding when the painter blends.
    EXPECT_NEAR(shown.red(), expected.red(), 2);
    EXPECT_NEAR(shown.green(), expected.green(), 2);
    EXPECT_NEAR(shown.blue(), expected.blue(), 2);
}

} // namespace
} // namespace kestrany
