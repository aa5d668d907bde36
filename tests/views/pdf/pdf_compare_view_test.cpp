/*
 * Checks how a compare view turns hunks into page pairs, steps through them and chooses between
 * rendered pages and extracted text. Small helpers build the hunks; collectDifferingPages() is
 * tested on them directly, and the fixture passes whole results to setInputs() and reads back the
 * pair, the content mode, the toolbar and the dialog. The identity of the shared result matters:
 * the same pointer keeps the current pair and gives no second warning, a new one starts again. In
 * the fixture's tests make() comes first, as the view doesn't exist before it.
 */
#include "views/pdf/pdf_compare_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/icon_buttons.h"
#include "views/host/memory_page_host.h"
#include "views/pdf/pdf_compare_toolbar.h"
#include "views/pdf/pdf_garbled_dialog.h"
#include "views/pdf/pdf_toolbar_controls.h"
#include "views/text/text_diff_view.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

PdfTextLine lineOn(int page, const QString& text) {
    // Bounds are left at their defaults, because the pairing tests depend on the page index alone.
    PdfTextLine line;
    line.pageIndex = page;
    line.text = text;
    return line;
}

// A hunk with its first left line on leftPage and its first right line on
// rightPage; -1 leaves that side without lines.
PdfDiffHunk hunkOn(int leftPage, int rightPage) {
    PdfDiffHunk hunk;
    if (leftPage >= 0)
        hunk.leftLines.push_back(lineOn(leftPage, u"left"_s));
    if (rightPage >= 0)
        hunk.rightLines.push_back(lineOn(rightPage, u"right"_s));
    // The missing side decides the kind: hunkOn(-1, 3) is added, hunkOn(4, -1) is removed,
    // hunkOn(1, 2) is modified.
    hunk.kind = leftPage < 0    ? DiffStatus::added
                : rightPage < 0 ? DiffStatus::removed
                                : DiffStatus::modified;
    // The flags run parallel to the lines, one for each, and mark every line as changed.
    hunk.leftChanged.assign(hunk.leftLines.size(), true);
    hunk.rightChanged.assign(hunk.rightLines.size(), true);
    return hunk;
}

TEST(CollectDifferingPages, OnePairPerPagePairSortedByTheLeftPage) {
    struct Case {
        const char* name;
        std::vector<PdfDiffHunk> hunks;
        std::vector<PdfPagePair> expected;
    };
    // In the tie case {2, 7} stays ahead of {2, 3} because its hunk came first; a sort over both
    // pages would swap them. In the last case the left page 2000000 is cut to kMaxPairPage while
    // the right page stays 1.
    const std::vector<Case> cases = {
        {"no hunks", {}, {}},
        {"a hunk without lines is skipped", {PdfDiffHunk{}}, {}},
        {"both sides", {hunkOn(1, 2)}, {{1, 2}}},
        {"only right lines: the right page on both", {hunkOn(-1, 3)}, {{3, 3}}},
        {"only left lines: the left page on both", {hunkOn(4, -1)}, {{4, 4}}},
        {"a repeated pair once", {hunkOn(1, 1), hunkOn(1, 1)}, {{1, 1}}},
        {"sorted by the left page, ties in hunk order",
         {hunkOn(5, 5), hunkOn(2, 7), hunkOn(2, 3), hunkOn(0, 0)},
         {{0, 0}, {2, 7}, {2, 3}, {5, 5}}},
        {"pages clamped", {hunkOn(2000000, 1)}, {{kMaxPairPage, 1}}},
    };
    // The name is added to the message, since a failure inside the loop would not tell which row
    // it came from.
    for (const Case& c : cases)
        EXPECT_EQ(collectDifferingPages(c.hunks), c.expected) << c.name;
}

// The view over a memory host, in an English scope, with the options it
// reports recorded. A plain widget stands in for the rendered pages.
class PdfCompareViewTest : public ::testing::Test {
  protected:
    PdfCompareViewTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1000, 600);
        root.show();
    }

    // Builds the view and hands out a reference to it; the fixture keeps ownership. Without a
    // rendered body the factory stays empty, which the view takes as having no rendered
    // presentation, so it starts and remains in text mode.
    PdfCompareView& make(bool withRenderedBody) {
        PdfCompareView::RenderedBodyFactory factory;
        if (withRenderedBody)
            factory = [](PdfCompareView&, QWidget* parent) { return new QWidget(parent); };
        view = std::make_unique<PdfCompareView>(
            host, [this](const DiffOptions& options) { reported = options; }, factory, &root);
        root.layout()->addWidget(view.get());
        view->show();
        return *view;
    }

    static SharedPdfCompareResult threePairs() {
        // Each call makes a new object with equal contents, which lets a test tell "the same
        // result" from "an equal one". The page counts just cover the hunks: the last left index
        // is 4 of 5 pages, the last right index 5 of 6.
        auto result = std::make_shared<PdfCompareResult>();
        result->hunks = {hunkOn(0, 0), hunkOn(2, 1), hunkOn(4, 5)};
        result->modifiedCount = 3;
        result->leftPageCount = 5;
        result->rightPageCount = 6;
        return result;
    }

    QString position() const { return view->toolbar()->positionLabel()->text(); }

    QWidget root;
    MemoryPageHost host;
    // Declared after root and so destroyed before it. The view thereby leaves its parent first,
    // and root doesn't delete it a second time.
    std::unique_ptr<PdfCompareView> view;
    std::optional<DiffOptions> reported;
};

TEST_F(PdfCompareViewTest, F7StepsThroughThePairsInTheRenderedPresentation) {
    PdfCompareView& shown = make(true);
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, threePairs(), DiffOptions{});
    EXPECT_EQ(shown.contentMode(), PdfContentMode::rendered);
    EXPECT_EQ(position(), u"1\u200A/\u200A3"_s);
    QTest::keyClick(&shown, Qt::Key_F7, Qt::ShiftModifier); // from the first back to the last
    EXPECT_EQ(shown.currentPair(), 2);
    EXPECT_EQ(position(), u"3\u200A/\u200A3"_s);
    // Wraps the other way too: from index 2, the last of three, on to index 0.
    QTest::keyClick(&shown, Qt::Key_F7);
    EXPECT_EQ(shown.currentPair(), 0);
    QTest::keyClick(&shown, Qt::Key_F7);
    EXPECT_EQ(shown.currentPair(), 1);
    // Pairs hold zero-based page indices, left first: the second hunk lies on left page 2 and
    // right page 1.
    EXPECT_EQ(shown.differingPages()[1], (PdfPagePair{2, 1}));
}

TEST_F(PdfCompareViewTest, InTextModeF7IsNotTheViewsKey) {
    PdfCompareView& shown = make(false);
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, threePairs(), DiffOptions{});
    EXPECT_EQ(shown.contentMode(), PdfContentMode::text);
    // In text mode the key must not move the page pair, so the index stays at 0 here although a
    // next pair exists.
    QTest::keyClick(&shown, Qt::Key_F7);
    EXPECT_EQ(shown.currentPair(), 0);
    // The arrows of the toolbar still step.
    QTest::mouseClick(shown.toolbar()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(shown.currentPair(), 1);
    // Without rendered pages the rendered presentation is never taken.
    shown.setContentMode(PdfContentMode::rendered);
    EXPECT_EQ(shown.contentMode(), PdfContentMode::text);
    EXPECT_EQ(shown.shownBody()->isAncestorOf(shown.textView()), true);
}

TEST_F(PdfCompareViewTest, TheSameResultKeepsThePairAndANewOneStartsAgain) {
    PdfCompareView& shown = make(false);
    // Kept in a variable because the test has to pass the very same pointer twice.
    const SharedPdfCompareResult result = threePairs();
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, result, DiffOptions{});
    shown.nextDifference();
    // Changed options alone don't count as a new comparison: the pair index survives, yet the
    // toolbar takes over the new filter state.
    DiffOptions filtered;
    filtered.filterHeadersFooters = true;
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, result, filtered);
    EXPECT_EQ(shown.currentPair(), 1);
    EXPECT_TRUE(shown.toolbar()->headerFooterChip()->isActive());

    // The contents equal the earlier result but the object is another one, and that is enough to
    // go back to the first pair.
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, threePairs(), filtered);
    EXPECT_EQ(shown.currentPair(), 0);

    auto none = std::make_shared<PdfCompareResult>();
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, none, filtered);
    // Without hunks there is no current pair, which -1 stands for. Stepping must leave it there,
    // as wrapping around zero pairs has no meaning.
    EXPECT_EQ(shown.currentPair(), -1);
    shown.nextDifference();
    EXPECT_EQ(shown.currentPair(), -1);
    EXPECT_FALSE(shown.toolbar()->nextButton()->isVisible());
}

TEST_F(PdfCompareViewTest, ARenderingFailureSwitchesToTextOnceWithTheBanner) {
    PdfCompareView& shown = make(true);
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, threePairs(), DiffOptions{});
    EXPECT_FALSE(shown.fallbackBanner()->isVisible());
    // The failure is reported by hand, because the body here is a plain widget that renders
    // nothing.
    shown.onPdfError(u"PdfFormatException: Missing %PDF- header"_s);
    EXPECT_EQ(shown.contentMode(), PdfContentMode::text);
    EXPECT_TRUE(shown.renderFallback());
    EXPECT_TRUE(shown.fallbackBanner()->isVisible());
    EXPECT_EQ(shown.fallbackBanner()->text(),
              u"This document couldn't be rendered. Showing extracted text instead."_s);

    // Choosing the rendered pages again is allowed; the next failure returns.
    shown.setContentMode(PdfContentMode::rendered);
    // An earlier failure doesn't lock the rendered pages out; the second error below must then
    // switch to text just as the first did.
    EXPECT_EQ(shown.shownBody(), shown.renderedBody());
    shown.onPdfError(u"again"_s);
    EXPECT_EQ(shown.contentMode(), PdfContentMode::text);
    EXPECT_TRUE(shown.fallbackBanner()->isVisible());
}

TEST_F(PdfCompareViewTest, TheTextDiffFollowsTheSettings) {
    PdfCompareView& shown = make(false);
    auto result = std::make_shared<PdfCompareResult>();
    DiffLine row;
    row.leftLine = 1;
    row.rightLine = 1;
    row.leftContent = u"Block one"_s;
    row.rightContent = u"Block one"_s;
    row.status = DiffStatus::same;
    result->rows = {row};
    shown.setInputs(u"a.pdf"_s, u"b.pdf"_s, result, DiffOptions{});
    EXPECT_EQ(shown.textView()->rows().size(), 1u);
    // Neither side may be edited: the rows show text extracted from the PDFs.
    EXPECT_FALSE(shown.textView()->config().leftEditable);
    EXPECT_FALSE(shown.textView()->config().rightEditable);
    // The settings change after the inputs are set and no further setInputs() follows, so the view
    // has to pass them on to its text view by itself.
    host.setSettings(PageSettings{.fontSize = 17, .showMinimap = false});
    EXPECT_EQ(shown.textView()->config().fontSize, 17);
    EXPECT_FALSE(shown.textView()->config().showMinimap);
}

TEST_F(PdfCompareViewTest, GarbledSidesAreNamedInOneWarningAfterTheFirstFrame) {
    PdfCompareView& shown = make(false);
    auto plain = threePairs();
    // One path with slashes and one with backslashes, since the warning lists bare file names
    // whichever separator was used.
    shown.setInputs(u"/docs/a.pdf"_s, u"C:\\docs\\b.pdf"_s, plain, DiffOptions{});
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.garbledDialog(), nullptr);

    // A copy is a new result object, so the view looks at the garbled flags afresh. Both are set
    // to show that the two sides share one dialog.
    auto garbled = std::make_shared<PdfCompareResult>(*plain);
    garbled->leftGarbled = true;
    garbled->rightGarbled = true;
    shown.setInputs(u"/docs/a.pdf"_s, u"C:\\docs\\b.pdf"_s, garbled, DiffOptions{});
    EXPECT_EQ(shown.garbledDialog(), nullptr); // not before the next frame
    QCoreApplication::processEvents();
    PdfGarbledTextDialog* dialog = shown.garbledDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), u"This PDF may not compare correctly"_s);
    EXPECT_TRUE(dialog->body().startsWith(u"One or more of the files you selected"_s));
    EXPECT_TRUE(dialog->body().endsWith(u"Affected file(s):\n\na.pdf\nb.pdf"_s))
        << dialog->body().toStdString();

    // The same result again shows no second warning.
    shown.setInputs(u"/docs/a.pdf"_s, u"C:\\docs\\b.pdf"_s, garbled, DiffOptions{});
    QCoreApplication::processEvents();
    // The same pointer as before: the open dialog was neither replaced nor joined by another.
    EXPECT_EQ(shown.garbledDialog(), dialog);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    // Closing may take a few turns of the event loop, hence the repeated check. Afterwards the
    // view must report null and not a dialog that is gone.
    QTRY_VERIFY(shown.garbledDialog() == nullptr);
}

// Both kinds of separator count in the same path, and the last one of either kind wins:
// dir\sub/z.pdf gives z.pdf. A name without a separator comes back whole.
TEST(PdfFileName, ThePartAfterTheLastSeparator) {
    EXPECT_EQ(pdfFileName(u"/a/b/c.pdf"_s), u"c.pdf"_s);
    EXPECT_EQ(pdfFileName(u"C:\\x\\y.pdf"_s), u"y.pdf"_s);
    EXPECT_EQ(pdfFileName(u"dir\\sub/z.pdf"_s), u"z.pdf"_s);
    EXPECT_EQ(pdfFileName(u"plain.pdf"_s), u"plain.pdf"_s);
}

} // namespace
} // namespace kestrany
