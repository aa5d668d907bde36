/*
 * Puts a PdfCompareToolbar into known states and checks both what it shows and what its clicks
 * report. A fixture test fills a PdfToolbarState, hands it over through show(), then reads the
 * child widgets or clicks them, and the callbacks write into the fixture's counters and optionals.
 * A click doesn't alter the test's own state, so a test that wants to see the outcome of a click
 * has to pass the reported value back in. The final test needs no widget and pins the strings of
 * the two mode enums.
 */
#include "views/pdf/pdf_compare_toolbar.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/palette.h"
#include "views/pdf/pdf_toolbar_controls.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// The toolbar in an English scope, with every action recorded.
class PdfToolbarTest : public ::testing::Test {
  protected:
    PdfToolbarTest() {
        // The scope is attached to root before the toolbar is built, so the toolbar's first texts
        // can already be the English ones.
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        PdfToolbarActions actions;
        actions.onPrevious = [this] { ++previous; };
        actions.onNext = [this] { ++next; };
        // The options are copied into the fixture, as the reference need not stay valid after the
        // call.
        actions.onOptionsChanged = [this](const DiffOptions& options) { changed = options; };
        actions.onViewModeChanged = [this](PdfViewMode mode) { viewMode = mode; };
        actions.onContentModeChanged = [this](PdfContentMode mode) { contentMode = mode; };
        actions.onToggleOutline = [this] { ++outlineToggles; };
        toolbar = new PdfCompareToolbar(actions, &root);
        root.layout()->addWidget(toolbar);
        root.resize(900, 60);
        // isVisible() is true only when the ancestors are shown too, so without this the
        // visibility checks for true would all fail.
        root.show();
    }

    void show(const PdfToolbarState& state) {
        toolbar->setState(state);
        // Lets posted events such as layout requests run before a test reads visibility or clicks
        // at a position.
        QCoreApplication::processEvents();
    }

    QWidget root;
    PdfCompareToolbar* toolbar = nullptr;
    int previous = 0;
    int next = 0;
    int outlineToggles = 0;
    // The optionals stay empty until a callback runs, which tells "not reported" from "reported
    // with a default value".
    std::optional<DiffOptions> changed;
    std::optional<PdfViewMode> viewMode;
    std::optional<PdfContentMode> contentMode;
};

TEST_F(PdfToolbarTest, ShowsCountsAndPositionOnlyWhenThereAreChanges) {
    PdfToolbarState state;
    state.leftPageCount = 3;
    state.rightPageCount = 4;
    show(state);
    EXPECT_FALSE(toolbar->changeBadge()->isVisible());
    EXPECT_FALSE(toolbar->previousButton()->isVisible());
    EXPECT_FALSE(toolbar->nextButton()->isVisible());
    EXPECT_EQ(toolbar->pageCountsLabel()->text(), u"3p  \u2194  4p"_s);

    // The badge counts changes while the position counts page pairs, so the two numbers may
    // differ. currentPair is zero-based: 1 of 3 pairs reads as 2/3.
    state.changeCount = 1;
    state.pairCount = 3;
    state.currentPair = 1;
    show(state);
    EXPECT_TRUE(toolbar->changeBadge()->isVisible());
    EXPECT_EQ(toolbar->changeBadge()->text(), u"1 modified region(s)"_s);
    EXPECT_TRUE(toolbar->previousButton()->isVisible());
    // The slash stands between two hair spaces (U+200A); ordinary spaces would not compare equal.
    EXPECT_EQ(toolbar->positionLabel()->text(), u"2\u200A/\u200A3"_s);
    EXPECT_EQ(toolbar->previousButton()->toolTip(), u"Previous change (Shift+F7)"_s);
    EXPECT_EQ(toolbar->nextButton()->toolTip(), u"Next change (F7)"_s);

    // One click against two, so that swapped callbacks would show up as 2 and 1.
    QTest::mouseClick(toolbar->previousButton(), Qt::LeftButton);
    QTest::mouseClick(toolbar->nextButton(), Qt::LeftButton);
    QTest::mouseClick(toolbar->nextButton(), Qt::LeftButton);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(next, 2);
}

TEST_F(PdfToolbarTest, ChangesWithoutPairsShowTheBadgeButNoArrows) {
    PdfToolbarState state;
    // pairCount is left unset: changes can be counted without any page pair to step to, and then a
    // position would have nothing to refer to.
    state.changeCount = 2;
    show(state);
    EXPECT_TRUE(toolbar->changeBadge()->isVisible());
    EXPECT_FALSE(toolbar->positionLabel()->isVisible());
}

TEST_F(PdfToolbarTest, TheChipFlipsOnlyTheFilterAndShowsItsState) {
    PdfToolbarState state;
    // An option other than the filter is set, so that a report built from fresh options instead of
    // the current ones is noticed.
    state.options.ignoreCase = true;
    show(state);
    HeaderFooterChip* chip = toolbar->headerFooterChip();
    EXPECT_EQ(chip->text(), u"H/F"_s);
    EXPECT_EQ(chip->toolTip(), u"Filter headers & footers"_s);
    EXPECT_FALSE(chip->isActive());

    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(changed.has_value());
    EXPECT_TRUE(changed->filterHeadersFooters);
    EXPECT_TRUE(changed->ignoreCase); // the rest of the options is kept

    // Plays the part of the toolbar's owner, which hands the reported options back as the new
    // state. The second click must then report false, since the flip starts from the state last
    // set.
    state.options = *changed;
    show(state);
    EXPECT_TRUE(chip->isActive());
    EXPECT_EQ(chip->labelColour(), AppColours::accent);
    // Cleared so that the next has_value() proves the second click reported, not the first.
    changed.reset();
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(changed.has_value());
    EXPECT_FALSE(changed->filterHeadersFooters);
}

TEST_F(PdfToolbarTest, WithoutRenderedPagesTheSwitchAndToolsAreLeftOut) {
    PdfToolbarState state;
    show(state);
    EXPECT_FALSE(toolbar->contentModeSwitch()->isVisible());
    EXPECT_FALSE(toolbar->panButton()->isVisible());
    EXPECT_TRUE(toolbar->headerFooterChip()->isVisible());
}

TEST_F(PdfToolbarTest, TheRenderedToolsShowOnlyInTheRenderedPresentation) {
    PdfToolbarState state;
    state.renderedAvailable = true;
    state.contentMode = PdfContentMode::rendered;
    state.viewMode = PdfViewMode::select;
    state.outlineVisible = true;
    show(state);
    ContentModeSwitch* modeSwitch = toolbar->contentModeSwitch();
    EXPECT_TRUE(modeSwitch->isVisible());
    EXPECT_EQ(modeSwitch->objectName(), u"pdf_view_mode_toggle"_s);
    EXPECT_EQ(modeSwitch->label(PdfContentMode::rendered), u"Rendered"_s);
    EXPECT_EQ(modeSwitch->label(PdfContentMode::text), u"Text"_s);
    EXPECT_TRUE(toolbar->outlineButton()->isSelected());
    EXPECT_FALSE(toolbar->panButton()->isSelected());
    EXPECT_TRUE(toolbar->selectButton()->isSelected());

    QTest::mouseClick(toolbar->panButton(), Qt::LeftButton);
    // An empty optional is unequal to any value, so this also proves that the callback ran.
    EXPECT_EQ(viewMode, PdfViewMode::pan);
    QTest::mouseClick(toolbar->outlineButton(), Qt::LeftButton);
    EXPECT_EQ(outlineToggles, 1);

    // A tap on the current segment reports it too.
    QTest::mouseClick(modeSwitch, Qt::LeftButton, {},
                      modeSwitch->segmentRect(PdfContentMode::rendered).center());
    EXPECT_EQ(contentMode, PdfContentMode::rendered);
    QTest::mouseClick(modeSwitch, Qt::LeftButton, {},
                      modeSwitch->segmentRect(PdfContentMode::text).center());
    EXPECT_EQ(contentMode, PdfContentMode::text);

    // The switch has to stay in text mode, being the way back to the rendered pages, while the
    // tools that act on those pages go.
    state.contentMode = PdfContentMode::text;
    show(state);
    EXPECT_TRUE(modeSwitch->isVisible());
    EXPECT_FALSE(toolbar->outlineButton()->isVisible());
    EXPECT_FALSE(toolbar->panButton()->isVisible());
    EXPECT_FALSE(toolbar->selectButton()->isVisible());
}

TEST_F(PdfToolbarTest, TextsFollowTheLanguage) {
    PdfToolbarState state;
    state.changeCount = 2;
    show(state);
    // No new state is set after the language changes, so the toolbar has to renew its texts by
    // itself.
    LocalizationScope::on(&root)->setLocalizations(lookupAppLocalizations(u"de"));
    QCoreApplication::processEvents();
    EXPECT_EQ(toolbar->changeBadge()->text(), u"2 geänderte Bereiche"_s);
    EXPECT_EQ(toolbar->headerFooterChip()->toolTip(), u"Kopf- und Fußzeilen filtern"_s);
}

TEST(PdfViewModes, PrintAsTypeDotMember) {
    EXPECT_EQ(toString(PdfViewMode::pan), u"PdfViewMode.pan"_s);
    EXPECT_EQ(toString(PdfViewMode::select), u"PdfViewMode.select"_s);
    EXPECT_EQ(toString(PdfContentMode::rendered), u"PdfContentMode.rendered"_s);
    EXPECT_EQ(toString(PdfContentMode::text), u"PdfContentMode.text"_s);
}

} // namespace
} // namespace kestrany
