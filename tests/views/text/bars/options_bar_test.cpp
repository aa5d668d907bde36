// The diff options bar: what each control shows for given options, and the
// options or flags each control hands to the page.

#include "views/text/bars/diff_options_bar.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "views/text/bars/ignore_patterns_dialog.h"
#include "views/text/bars/popup_menu.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Sends a press and a release to the widget's centre. A hidden or unsized control would not give a
// meaningful target, so the bar is sized and shown first.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A bar in a shown window that records what it hands on.
class OptionsBarTest : public ::testing::Test {
  protected:
    // May be called again within a test: the new window replaces the old one and takes the old bar
    // with it. The recorded vectors are not cleared, so they add up over the calls.
    void make(const DiffOptions& options = DiffOptions::defaults(),
              const IgnorePatternFlags& flags = {}, const QString& left = u"a.txt"_s,
              const QString& right = u"b.txt"_s) {
        window = std::make_unique<QWidget>();
        window->resize(900, 300);
        bar = new DiffOptionsBar(
            options, flags, [this](const DiffOptions& o) { handed.push_back(o); },
            [this](const IgnorePatternFlags& f) { handedFlags.push_back(f); }, left, right,
            window.get());
        // No layout manages the bar inside the window, so it has to be given its size here for
        // clicks to land on the chips.
        bar->adjustSize();
        window->show();
    }

    // Closes menus and dialogs that a test left open while the window they belong to still exists.
    // Top-level widgets without a parent are left alone, and so is the test's own window.
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get() && top->parent())
                top->close();
        window.reset();
    }

    std::unique_ptr<QWidget> window;
    // Belongs to the window and dies with it, so it must not be used after the window is reset or
    // replaced.
    DiffOptionsBar* bar = nullptr;
    std::vector<DiffOptions> handed;
    std::vector<IgnorePatternFlags> handedFlags;
};

TEST_F(OptionsBarTest, DefaultOptionsShowHistogramWithMovesOnAndEverythingElseOff) {
    make();
    for (OptionChip* chip : {bar->ignoreCaseChip(), bar->ignoreLineEndingsChip(),
                             bar->ignoreTrailingWhitespaceChip(), bar->ignoreAllWhitespaceChip()})
        EXPECT_FALSE(chip->isOn()) << chip->label().toStdString();
    EXPECT_EQ(bar->algorithmSelector()->label(), u"Histogram"_s);
    // The selector is lit only for a choice other than the default one, so with Histogram it names
    // the algorithm but counts as off.
    EXPECT_FALSE(bar->algorithmSelector()->isOn());
    EXPECT_TRUE(bar->movesChip()->isOn());
    EXPECT_EQ(bar->movesChip()->label(), u"Moves"_s);
    EXPECT_FALSE(bar->clearAnchorsButton()->isVisibleTo(bar));
    EXPECT_FALSE(bar->ignorePatternsChip()->isOn());
    EXPECT_EQ(bar->ignoreLineEndingsChip()->toolTip(), u"Ignore line ending differences (CR/LF)"_s);
}

TEST_F(OptionsBarTest, EachToggleHandsOnTheOptionsWithItsFieldInverted) {
    // Pointers to members pair each chip with the option it controls, so one loop can check them
    // all.
    struct Case {
        const char* name;
        OptionChip* (DiffOptionsBar::*chip)() const;
        bool DiffOptions::*field;
    };
    const Case cases[] = {
        {"ignore case", &DiffOptionsBar::ignoreCaseChip, &DiffOptions::ignoreCase},
        {"line endings", &DiffOptionsBar::ignoreLineEndingsChip, &DiffOptions::ignoreLineEndings},
        {"trailing", &DiffOptionsBar::ignoreTrailingWhitespaceChip,
         &DiffOptions::ignoreTrailingWhitespace},
        {"all whitespace", &DiffOptionsBar::ignoreAllWhitespaceChip,
         &DiffOptions::ignoreAllWhitespace},
        {"moves", &DiffOptionsBar::movesChip, &DiffOptions::detectMoves},
    };
    // Patterns and an anchor are set so that a chip which dropped the other fields, instead of
    // copying them, would fail the comparison.
    DiffOptions start;
    start.ignorePatterns = u"^#"_s;
    start.anchors = {LineAnchor{2, 3}};
    make(start);
    for (const Case& c : cases) {
        handed.clear();
        OptionChip* chip = (bar->*c.chip)();
        click(chip);
        ASSERT_EQ(handed.size(), 1u) << c.name;
        DiffOptions expected = start;
        // Exactly one field may differ from the start. With ignoreCase false at first, the
        // expected options have it true and all else equal.
        expected.*c.field = !(start.*c.field);
        EXPECT_EQ(handed[0], expected) << c.name;
        // The page gives the new options back; the chip follows them.
        bar->setOptions(handed[0]);
        EXPECT_EQ(chip->isOn(), handed[0].*c.field) << c.name;
        // Puts the bar back, because the next case also expects its result to differ from start in
        // one field alone.
        bar->setOptions(start);
    }
}

TEST_F(OptionsBarTest, MovesIsDisabledAndIgnoresTapsWithTheSemanticAlgorithm) {
    // With detectMoves set to true this shows that the chip goes dark because of the algorithm and
    // not because of the option's own value.
    for (bool detectMoves : {true, false}) {
        DiffOptions semantic;
        semantic.diffAlgorithm = DiffAlgorithm::semantic;
        semantic.detectMoves = detectMoves;
        make(semantic, {}, u"a.rs"_s, u"b.rs"_s);
        EXPECT_TRUE(bar->movesChip()->isChipDisabled());
        EXPECT_FALSE(bar->movesChip()->isOn());
        click(bar->movesChip());
        // The list is not cleared between the two turns, so it stays empty only if neither click
        // got through.
        EXPECT_TRUE(handed.empty());
        // The same bar has to recover once it gets options with a line-based algorithm: the chip
        // can be clicked again and shows the default, which is on.
        bar->setOptions(DiffOptions::defaults());
        EXPECT_FALSE(bar->movesChip()->isChipDisabled());
        EXPECT_TRUE(bar->movesChip()->isOn());
    }
}

TEST_F(OptionsBarTest, ClearAnchorsAppearsWithAnchorsAndRemovesThemAll) {
    make();
    DiffOptions anchored;
    // Two anchors, so that removing just one of them would be noticed.
    anchored.anchors = {LineAnchor{1, 1}, LineAnchor{5, 7}};
    bar->setOptions(anchored);
    ASSERT_TRUE(bar->clearAnchorsButton()->isVisibleTo(bar));
    EXPECT_EQ(bar->clearAnchorsButton()->label(), u"× Anchors"_s);
    click(bar->clearAnchorsButton());
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(handed[0].anchors.isEmpty());
    // Anchors were the only change from the defaults, so clearing them has to lead back to exactly
    // those.
    EXPECT_EQ(handed[0], DiffOptions::defaults());
    bar->setOptions(handed[0]);
    EXPECT_FALSE(bar->clearAnchorsButton()->isVisibleTo(bar));
}

TEST_F(OptionsBarTest, PatternsChipLightsWithPatternsOrEitherSwitch) {
    struct Case {
        const char* name;
        QString patterns;
        IgnorePatternFlags flags;
        bool lit;
    };
    const Case cases[] = {
        {"nothing", QString(), {}, false},
        {"a pattern", u"^#.*$"_s, {}, true},
        {"wrap switch only", QString(), {true, false}, true},
        {"whitespace switch only", QString(), {false, true}, true},
    };
    // One bar serves all cases. Each turn sets both options and flags, so nothing carries over
    // from the turn before.
    make();
    for (const Case& c : cases) {
        DiffOptions options;
        options.ignorePatterns = c.patterns;
        bar->setOptions(options);
        bar->setFlags(c.flags);
        EXPECT_EQ(bar->ignorePatternsChip()->isOn(), c.lit) << c.name;
    }
}

TEST_F(OptionsBarTest, PatternsChipOpensTheDialogWithTheBarsOptionsAndFlags) {
    DiffOptions options;
    options.ignorePatterns = u"^//"_s;
    make(options, {false, true});
    click(bar->ignorePatternsChip());
    auto* dialog = bar->findChild<IgnorePatternsDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The click has already returned while the dialog is still open, so the bar must show it
    // without waiting for it to close. A blocking call would hang the test here.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->workingFlags(), (IgnorePatternFlags{false, true}));
    // Applied without a change, both callbacks still run, and the options come back equal to the
    // ones the bar was made with.
    click(dialog->applyButton());
    ASSERT_EQ(handedFlags.size(), 1u);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], options);
}

// ---- The algorithm chip and its menu

TEST(SemanticLanguage, LeftFirstThenRightThenNone) {
    struct Case {
        QString left;
        QString right;
        std::optional<QString> language;
    };
    // When both names have a language, the left one wins: main.rs with main.py gives rust. The
    // right name is used only if the left gives none, either because its extension is unknown or
    // because its language is not supported.
    const Case cases[] = {
        {u"main.rs"_s, u"main.py"_s, u"rust"_s},
        {u"notes.txt"_s, u"main.py"_s, u"python"_s},
        {u"a.rb"_s, u"b.go"_s, u"go"_s}, // ruby has no semantic front end
        {u"a.txt"_s, u"b.txt"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(semanticLanguageFor(c.left, c.right), c.language) << c.left.toStdString();
}

TEST_F(OptionsBarTest, AlgorithmChipShowsTheChoiceAndIsOnAwayFromHistogram) {
    make();
    // Histogram comes last, so the chip also has to go from lit back to unlit on the same bar.
    for (auto [algorithm, label, on] :
         {std::tuple{DiffAlgorithm::patience, u"Patience"_s, true},
          std::tuple{DiffAlgorithm::myers, u"Myers"_s, true},
          std::tuple{DiffAlgorithm::semantic, u"Semantic"_s, true},
          std::tuple{DiffAlgorithm::histogram, u"Histogram"_s, false}}) {
        DiffOptions options;
        options.diffAlgorithm = algorithm;
        bar->setOptions(options);
        EXPECT_EQ(bar->algorithmSelector()->label(), label);
        EXPECT_EQ(bar->algorithmSelector()->isOn(), on);
    }
}

// The menu is a child of the selector chip and must exist as soon as the click returns. The result
// is null if none opened, so callers check it before use.
PopupMenu* openAlgorithmMenu(DiffOptionsBar* bar) {
    click(bar->algorithmSelector());
    return bar->algorithmSelector()->findChild<PopupMenu*>();
}

TEST_F(OptionsBarTest, MenuChoicesGiveTheAlgorithmAndTheLanguageOnlyForSemantic) {
    // The old left language has to vanish for the line-based choices and be replaced by "rust",
    // from lib.rs, for the semantic one. The right language must pass through untouched in every
    // case.
    DiffOptions start;
    start.language = u"stale"_s;
    start.rightLanguage = u"python"_s;
    make(start, {}, u"lib.rs"_s, u"lib.txt"_s);
    struct Case {
        int entry;
        DiffAlgorithm algorithm;
        std::optional<QString> language;
    };
    const Case cases[] = {
        {0, DiffAlgorithm::myers, std::nullopt},
        {1, DiffAlgorithm::patience, std::nullopt},
        {2, DiffAlgorithm::histogram, std::nullopt}, // the current one still hands on
        {3, DiffAlgorithm::semantic, u"rust"_s},
    };
    // The handed options are not given back to the bar, so each turn starts from the same options
    // and Histogram stays the current entry.
    for (const Case& c : cases) {
        handed.clear();
        PopupMenu* menu = openAlgorithmMenu(bar);
        ASSERT_NE(menu, nullptr);
        // Checked before the entries are indexed, as the last case reads entry 3.
        ASSERT_EQ(menu->entries().size(), 4);
        click(menu->entries()[c.entry]);
        // A chosen menu is deleted later, on a turn of the event loop that the test doesn't
        // otherwise run. Without this, the search for a menu at the end of the turn would still
        // find it, and the next turn could pick up the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(handed.size(), 1u) << c.entry;
        EXPECT_EQ(handed[0].diffAlgorithm, c.algorithm);
        EXPECT_EQ(handed[0].language, c.language);
        EXPECT_EQ(handed[0].rightLanguage, u"python"_s);
        EXPECT_EQ(bar->algorithmSelector()->findChild<PopupMenu*>(), nullptr);
    }
}

TEST_F(OptionsBarTest, MenuMarksTheCurrentEntryAndSitsBelowTheChip) {
    DiffOptions options;
    options.diffAlgorithm = DiffAlgorithm::patience;
    make(options, {}, u"a.go"_s, u"b.go"_s);
    PopupMenu* menu = openAlgorithmMenu(bar);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 320);
    OptionChip* chip = bar->algorithmSelector();
    // The menu's position is in screen coordinates, so the chip's lower left corner has to be
    // mapped to them before the two can be compared.
    EXPECT_EQ(menu->pos(), chip->mapToGlobal(QPoint(0, chip->height())));
    const auto entries = menu->entries();
    ASSERT_EQ(entries.size(), 4);
    // Patience is the second entry, so index 1 and no other may carry the mark.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entries[i]->item().current, i == 1) << i;
    EXPECT_TRUE(entries[3]->isEnabled());
    EXPECT_TRUE(entries[3]->item().description.startsWith(u"Parses source"_s));
    menu->close();
}

// The descriptions show whole instead of ending in "…", in every language
// (German and French are the longest): they wrap, and the entries grow.
TEST_F(OptionsBarTest, MenuDescriptionsShowWholeInEveryLanguage) {
    for (const QString& language :
         {u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"ja"_s, u"pt"_s, u"zh"_s}) {
        QWidget root;
        // Added to the root before the bar is built, so that the bar finds this language's texts
        // when it makes its chips and menu.
        new LocalizationScope(&root, std::shared_ptr<const AppLocalizations>(
                                         AppLocalizations::delegate.load(language)));
        root.resize(820, 400);
        auto* languageBar = new DiffOptionsBar(
            DiffOptions::defaults(), {}, [](const DiffOptions&) {},
            [](const IgnorePatternFlags&) {}, u"a.rs"_s, u"b.rs"_s, &root);
        languageBar->adjustSize();
        root.show();
        PopupMenu* menu = openAlgorithmMenu(languageBar);
        ASSERT_NE(menu, nullptr);
        // Lets pending layout work finish, since the sizes read below are wrong until it has.
        QCoreApplication::processEvents();
        EXPECT_EQ(menu->width(), 320);
        for (PopupMenuEntry* entry : menu->entries()) {
            const QString& description = entry->item().description;
            ASSERT_FALSE(description.isEmpty());
            EXPECT_FALSE(description.endsWith(u"\u2026"_s));
            // The width that the wrapped description may use, 46 px less than the entry itself.
            const qreal textWidth = entry->width() - 46;
            const QFontMetricsF metrics(appFont(11));
            // The box is far taller than any text needs, so only the width limits the wrapping and
            // the result gives the full height of all lines.
            const QRectF needed = metrics.boundingRect(
                QRectF(0, 0, textWidth, 1e6), Qt::AlignLeft | Qt::TextWordWrap, description);
            EXPECT_GE(entry->height(), entry->heightForWidth(entry->width()))
                << language.toStdString() << " " << description.toStdString();
            // Wrapping happens between words, so a single word wider than the line would stick
            // out. This catches that case, which the height checks can't see.
            EXPECT_LE(needed.width(), textWidth);
            // Label, gap and the wrapped lines all fit inside the entry.
            EXPECT_GE(entry->height(), int(12 + QFontMetricsF(entry->item().labelFont).height() +
                                           2 + needed.height()))
                << language.toStdString() << " " << description.toStdString();
        }
        menu->close();
    }
}

TEST_F(OptionsBarTest, SemanticEntryIsDisabledWithoutASemanticLanguage) {
    // Neither name leads to a semantic language, so the entry stays in the menu but is disabled
    // and its description gives the reason.
    make({}, {}, u"a.txt"_s, u"b.txt"_s);
    PopupMenu* menu = openAlgorithmMenu(bar);
    ASSERT_NE(menu, nullptr);
    PopupMenuEntry* semantic = menu->entries()[3];
    EXPECT_FALSE(semantic->isEnabled());
    EXPECT_TRUE(semantic->item().description.startsWith(u"Semantic diff is not available"_s))
        << semantic->item().description.toStdString();
    // Qt doesn't pass mouse clicks to a disabled widget, so no options are handed on and the menu
    // has to be closed by hand.
    click(semantic);
    EXPECT_TRUE(handed.empty());
    menu->close();
}

TEST_F(OptionsBarTest, EscapeClosesTheMenuWithoutAChoice) {
    make();
    PopupMenu* menu = openAlgorithmMenu(bar);
    ASSERT_NE(menu, nullptr);
    // Sent straight to the menu, so the result does not depend on which window has the focus.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(handed.empty());
}

TEST_F(OptionsBarTest, TextsFollowTheLanguageOfTheScope) {
    // Built by hand instead of with make(), which leaves no chance to put a language scope into
    // the window before the bar is created.
    window = std::make_unique<QWidget>();
    new LocalizationScope(window.get(), lookupAppLocalizations(u"de"));
    // Both callbacks are empty, so this test only reads labels and clicks nothing.
    bar = new DiffOptionsBar(DiffOptions::defaults(), {}, {}, {}, u"a"_s, u"b"_s, window.get());
    window->show();
    EXPECT_EQ(bar->movesChip()->label(), u"Verschiebungen"_s);
    EXPECT_EQ(bar->ignoreCaseChip()->label(), u"aA"_s);
}

} // namespace
} // namespace kestrany
