/*
 * Checks the two bars of the folder view: a summary bar with four counts and a refresh button, and
 * a filter bar with status chips, a toggle chip and a copy path. Both bars report clicks through
 * callbacks given at construction. The filter bar only asks for a new filter and keeps its own
 * until setStatusFilter is called, so its tests look at the callback's argument and the chips
 * separately. Fades run on hand-driven timers, so no test waits in real time.
 */
#include "views/folders/dir_bars.h"

#include "base/timers.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/elided_path_text.h"
#include "ui/views/hover_flag.h"
#include "ui/views/palette.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Holds same, added, removed and modified, so toggling one status off leaves exactly the other
// three.
const DiffStatusSet kAll = DiffStatusSet::folderDefault();

TEST(ToggleStatusFilter, RemovesAHeldStatusAddsAMissingOneAndLeavesTheInputAlone) {
    const DiffStatusSet without = toggleStatusFilter(kAll, {DiffStatus::modified});
    EXPECT_EQ(without, (DiffStatusSet{DiffStatus::same, DiffStatus::added, DiffStatus::removed}));
    EXPECT_EQ(toggleStatusFilter(without, {DiffStatus::modified}), kAll);
    EXPECT_EQ(toggleStatusFilter({}, {DiffStatus::same}), DiffStatusSet{DiffStatus::same});
    // A set of statuses is removed only when every one of them is held.
    EXPECT_EQ(toggleStatusFilter({DiffStatus::added}, {DiffStatus::added, DiffStatus::removed}),
              (DiffStatusSet{DiffStatus::added, DiffStatus::removed}));
}

TEST(DirSummaryBar, ShowsEveryCountThroughItsMessageZerosIncludedAndRefreshes) {
    // A new bar already shows four zero counts. One label is also compared with literal text,
    // because a comparison with the message alone would pass even if that message were wrong.
    int refreshes = 0;
    DirSummaryBar bar([&] { ++refreshes; });
    const AppLocalizations& en = localizationsOrEnglish(&bar);
    EXPECT_EQ(bar.height(), kDirBarHeight);
    EXPECT_EQ(bar.title()->text(), en.dirDiffBadge());
    EXPECT_EQ(bar.countLabels()[0]->text(), en.rightOnlyCount(0));
    EXPECT_EQ(bar.countLabels()[3]->text(), en.sameEntriesCount(0));
    EXPECT_EQ(bar.countLabels()[0]->text(), u"0 right only"_s);

    // Four different numbers make a swapped pair of labels visible. The order is right only, left
    // only, changed, same, so the filter chips, which begin with left only, cannot be matched by
    // index.
    bar.setCounts({.rightOnly = 1, .leftOnly = 2, .changed = 3, .same = 4});
    EXPECT_EQ(bar.countLabels()[0]->text(), u"1 right only"_s);
    EXPECT_EQ(bar.countLabels()[1]->text(), u"2 left only"_s);
    EXPECT_EQ(bar.countLabels()[2]->text(), u"3 changed"_s);
    EXPECT_EQ(bar.countLabels()[3]->text(), u"4 same"_s);
    const AppPalette& palette = paletteOf(&bar);
    EXPECT_EQ(bar.countLabels()[0]->colour(), palette.addedText);
    EXPECT_EQ(bar.countLabels()[1]->colour(), palette.removedText);
    EXPECT_EQ(bar.countLabels()[2]->colour(), palette.modifiedText);
    EXPECT_EQ(bar.countLabels()[3]->colour(), palette.textMuted);
    EXPECT_EQ(bar.countLabels()[0]->font().family(), u"Courier New"_s);

    EXPECT_EQ(bar.refreshButton()->toolTip(), en.refreshAction());
    QTest::mouseClick(bar.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);
}

TEST(DirSummaryBar, FollowsALanguageChangeOfItsScope) {
    QWidget root;
    auto* scope = new LocalizationScope(&root, lookupAppLocalizations(u"en"));
    auto* bar = new DirSummaryBar({}, &root);
    bar->setCounts({.rightOnly = 2});
    EXPECT_EQ(bar->countLabels()[0]->text(), u"2 right only"_s);
    // The bar already exists when the language changes, and no event is processed before the
    // checks, so it must rewrite its texts during this call and keep its count of 2.
    scope->setLocalizations(lookupAppLocalizations(u"de"));
    EXPECT_EQ(bar->countLabels()[0]->text(), u"2 nur rechts"_s);
    EXPECT_EQ(bar->refreshButton()->toolTip(), u"Aktualisieren"_s);
}

class FilterBarTest : public ::testing::Test {
  protected:
    // The order of the members matters. The hover timing takes the clock, and the bar's callbacks
    // write to the list and the counter, so the bar is built last and destroyed first.
    ManualTimers clock;
    ScopedHoverTiming timing{clock};
    QList<DiffStatusSet> changes;
    int toggles = 0;
    std::unique_ptr<DirFilterBar> bar = std::make_unique<DirFilterBar>(
        [this](const DiffStatusSet& filter) { changes.append(filter); }, [this] { ++toggles; });
};

TEST_F(FilterBarTest, ChipsComeInOrderEachSelectedWhileTheFilterHoldsItsStatus) {
    const auto& chips = bar->statusChips();
    EXPECT_EQ(chips[0]->label(), u"Left only"_s);
    EXPECT_EQ(chips[1]->label(), u"Right only"_s);
    EXPECT_EQ(chips[2]->label(), u"Changed"_s);
    EXPECT_EQ(chips[3]->label(), u"Same"_s);
    EXPECT_EQ(bar->title()->text(), u"FILTER"_s);
    // No filter has been set yet, so this also fixes the starting state: a new bar holds all four
    // statuses.
    for (DirFilterChip* chip : chips)
        EXPECT_TRUE(chip->isSelected());

    // Added stands for entries on the right only, so only the second chip stays selected.
    bar->setStatusFilter({DiffStatus::added});
    EXPECT_FALSE(chips[0]->isSelected());
    EXPECT_TRUE(chips[1]->isSelected());
    EXPECT_FALSE(chips[2]->isSelected());
    EXPECT_FALSE(chips[3]->isSelected());
}

TEST_F(FilterBarTest, TappingTheChangedChipAsksForTheFilterWithoutModifiedOnly) {
    bar->setStatusFilter(kAll);
    QTest::mouseClick(bar->statusChips()[2], Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0],
              (DiffStatusSet{DiffStatus::same, DiffStatus::added, DiffStatus::removed}));
    // The bar does not change its own set: the page hands the new one back.
    EXPECT_EQ(bar->statusFilter(), kAll);
    EXPECT_TRUE(bar->statusChips()[2]->isSelected());

    // An empty filter leaves every chip tappable.
    bar->setStatusFilter({});
    // The first chip stands for removed. With nothing held, a click adds its status instead of
    // taking it away, so an empty filter can be left again.
    QTest::mouseClick(bar->statusChips()[0], Qt::LeftButton);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1], DiffStatusSet{DiffStatus::removed});
}

TEST_F(FilterBarTest, AChipFadesBetweenItsLooksOver100ms) {
    DirFilterChip* chip = bar->statusChips()[3];
    const AppPalette& palette = paletteOf(chip);
    EXPECT_EQ(chip->labelColour().rgb(), palette.accent.rgb());
    EXPECT_NEAR(chip->fillColour().alphaF(), 0.15, 0.01);
    EXPECT_NEAR(chip->borderColour().alphaF(), 0.6, 0.01);
    bar->setStatusFilter({DiffStatus::added});
    // Halfway through, the label must not have reached its final colour; at 100 ms it must match
    // exactly. The label is compared by rgb(), which ignores alpha, while the border is compared
    // with its alpha.
    clock.advance(50ms);
    EXPECT_NE(chip->labelColour().rgb(), palette.textMuted.rgb());
    clock.advance(50ms);
    EXPECT_EQ(chip->labelColour().rgb(), palette.textMuted.rgb());
    EXPECT_EQ(chip->fillColour().alpha(), 0);
    EXPECT_EQ(chip->borderColour().rgba(), palette.border.rgba());
}

TEST_F(FilterBarTest, TheToggleChipIsNeverSelectedAndNamesWhatItWillDo) {
    DirFilterChip* toggle = bar->toggleAllChip();
    EXPECT_FALSE(toggle->isSelected());
    EXPECT_EQ(toggle->label(), u"Collapse all"_s);
    // The label names the next action, not the present state: with everything expanded it offers
    // to collapse. A click reaches only the toggle callback and asks for no filter.
    bar->setAllExpanded(false);
    EXPECT_EQ(toggle->label(), u"Expand all"_s);
    EXPECT_FALSE(toggle->isSelected());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(FilterBarTest, TheCopyPathShowsOnlyWhenThereIsOne) {
    bar->resize(900, kDirBarHeight);
    bar->show();
    EXPECT_FALSE(bar->showsCopyProgress());
    // An empty path hides the progress just as a missing one does, so the caller may pass either
    // when no copy is running.
    bar->setCopyProgressPath(u""_s);
    EXPECT_FALSE(bar->showsCopyProgress());
    bar->setCopyProgressPath(u"/data/left/a.txt"_s);
    EXPECT_TRUE(bar->showsCopyProgress());
    EXPECT_EQ(bar->copyPathText()->text(), u"/data/left/a.txt"_s);
    bar->setCopyProgressPath(std::nullopt);
    EXPECT_FALSE(bar->showsCopyProgress());
}

} // namespace
} // namespace kestrany
