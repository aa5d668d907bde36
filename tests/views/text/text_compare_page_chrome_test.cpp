// The text page around its view: the options and encoding bars, syntax
// colouring after the diff and on a theme change, and the export command.

#include "views/text/text_compare_page.h"

#include "support/temp_dir.h"
#include "text/syntax/highlight.h"
#include "text/text_view_model.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "views/host/memory_page_host.h"
#include "views/text/bars/diff_options_bar.h"
#include "views/text/bars/encoding_status_bar.h"
#include "views/text/bars/ignore_patterns_dialog.h"
#include "views/text/bars/popup_menu.h"
#include "views/text/text_diff_view.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::readAll;
using testing::TempDir;

// An upper limit rather than a delay: qWaitFor returns as soon as its condition holds, so only a
// failing test takes this long.
constexpr int kTimeoutMs = 20000;
// One keyword colour for each brightness. Finding one of them among the pieces of a side tells
// which theme that side was coloured for.
constexpr std::uint32_t kDarkKeyword = 0xFFFF7B72;
constexpr std::uint32_t kLightKeyword = 0xFFCF222E;

// Changes the Window role alone. Qt hands a palette on to child widgets, so setting it on the root
// also reaches the page inside it.
void setBrightness(QWidget& widget, Brightness brightness) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window,
                     brightness == Brightness::dark ? QColor(0x12, 0x12, 0x18) : QColor(Qt::white));
    widget.setPalette(palette);
}

// Every colour the pieces of a side use.
QSet<std::uint32_t> coloursOf(const SharedHighlights& spans) {
    // A side without highlights gives an empty set, so a test looking for a colour fails there
    // instead of following a null pointer.
    QSet<std::uint32_t> colours;
    if (!spans)
        return colours;
    for (const QList<ColouredPiece>& line : *spans)
        for (const ColouredPiece& piece : line)
            if (piece.colour)
                colours.insert(*piece.colour);
    return colours;
}

// The code starts at -1, so a tool that never started or ran out of time cannot pass for one that
// exited with 0.
struct Outcome {
    int code = -1;
    QByteArray err;
};

Outcome runTool(const QString& program, const QStringList& args, const QString& dir,
                const QByteArray& input) {
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // git must not find a repository above the scratch folder.
    env.insert(u"GIT_CEILING_DIRECTORIES"_s, QDir(dir).absolutePath() + u"/.."_s);
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.write(input);
    // Ends the tool's standard input once the buffered bytes are written. A tool that reads its
    // patch from there would otherwise wait for more until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitCode(), process.readAllStandardError()};
}

// Shows one page inside a root widget, backed by an in-memory host and a scratch folder. Two
// counters track the runs: finished_ goes up with each runFinished signal, and seen_ remembers how
// many of them earlier waits have used up. Tests that must hold colouring chunks from the first
// run build the page themselves instead of calling open.
class PageChromeTest : public ::testing::Test {
  protected:
    PageChromeTest() {
        new LocalizationScope(&root_, std::shared_ptr<const AppLocalizations>(
                                          AppLocalizations::delegate.load(u"en")));
        new QVBoxLayout(&root_);
        // A fixed starting brightness keeps the expected colours independent of the desktop theme
        // of the machine.
        setBrightness(root_, Brightness::light);
        root_.resize(1000, 600);
        root_.show();
    }

    // The page goes first, while its host and parent still exist. Jobs left on the global pool
    // then finish before the members, the scratch folder among them, are destroyed.
    ~PageChromeTest() override {
        page_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Connects the counter before showing the page, so that the first run cannot finish uncounted.
    // It returns when the rows are there; a test that needs colours must call waitForColours as
    // well.
    TextComparePage& open(const QString& left, const QString& right) {
        host_.addTab(left, right);
        page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, &root_);
        root_.layout()->addWidget(page_.get());
        QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                         [this] { ++finished_; });
        page_->show();
        EXPECT_TRUE(waitForRun());
        return *page_;
    }

    // Runs every background job to its end and delivers what it posted, turn
    // after turn: whatever a colouring would still do has been done, however
    // slow the machine.
    static void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
        }
        // Delivers what the jobs of the last turn posted, since each turn processes events before
        // it waits for the pool.
        QCoreApplication::processEvents();
    }

    // The rows are shown before the colours arrive: waits for both sides.
    bool waitForColours() {
        // True at once when nothing is being coloured, so call it only after the colouring has
        // begun. Without a page it waits for the whole timeout and gives false.
        return QTest::qWaitFor([&] { return page_ && !page_->isColouring(); }, kTimeoutMs);
    }

    // Compares with the count at the last wait, not with the count now, so a run that finished
    // before this call still counts. After open both counters may be 1; if a refresh raises
    // finished_ to 2 before the wait, 2 > 1 holds at once. Several runs finished in between are
    // used up by a single wait.
    bool waitForRun() {
        const int before = seen_;
        const bool ok = QTest::qWaitFor([&] { return finished_ > before; }, kTimeoutMs);
        seen_ = finished_;
        return ok;
    }

    TempDir dir_;
    MemoryPageHost host_;
    QWidget root_;
    // Also a child of root_, which would delete it. Declared after root_, it is destroyed earlier
    // and leaves its parent in time, so it is not deleted twice.
    std::unique_ptr<TextComparePage> page_;
    int finished_ = 0;
    int seen_ = 0;
};

// Both sources contain keywords and end in a line break, so each side has a fourth, empty line
// after splitting.
const QByteArray kCpp = "int main() {\n  return 0;\n}\n";
const QByteArray kCppChanged = "int main() {\n  return 1;\n}\n";

TEST_F(PageChromeTest, ASideOfNoKnownLanguageIsNotColouredWhileTheOtherIs) {
    TextComparePage& page = open(dir_.write(u"a.cpp"_s, kCpp), dir_.write(u"b.zzq"_s, kCppChanged));
    ASSERT_TRUE(page.rows());
    ASSERT_TRUE(waitForColours());
    ASSERT_TRUE(page.highlights(true));
    EXPECT_EQ(page.highlights(true)->size(), 4); // three lines and the empty last one
    EXPECT_TRUE(coloursOf(page.highlights(true)).contains(kLightKeyword));
    EXPECT_EQ(page.syntaxLanguage(true), u"cpp"_s);
    // A side that is not coloured has no highlights at all, which differs from a list whose lines
    // are all empty.
    EXPECT_FALSE(page.highlights(false));
    EXPECT_FALSE(page.syntaxLanguage(false));
    // The view is handed the same pieces.
    EXPECT_EQ(page.view()->config().leftHighlights, page.highlights(true));
    EXPECT_FALSE(page.view()->config().rightHighlights);
}

TEST_F(PageChromeTest, ColouringOffGivesNoPiecesAndAThemeChangeDoesNotColour) {
    // Switched off before the page exists, so that its first run already sees the setting.
    host_.setSyntaxHighlighting(false);
    TextComparePage& page = open(dir_.write(u"a.cpp"_s, kCpp), dir_.write(u"b.cpp"_s, kCppChanged));
    EXPECT_FALSE(page.highlights(true));
    EXPECT_FALSE(page.highlights(false));
    setBrightness(root_, Brightness::dark);
    // There is no signal to wait for when nothing should happen, so all pending work is run out
    // before the checks below.
    settle();
    EXPECT_FALSE(page.highlights(true));
    EXPECT_EQ(page.recolourings(), 0);
}

TEST_F(PageChromeTest, SwitchingTheThemeRecoloursBothSidesWithoutANewDiff) {
    TextComparePage& page = open(dir_.write(u"a.cpp"_s, kCpp), dir_.write(u"b.cpp"_s, kCppChanged));
    ASSERT_TRUE(waitForColours());
    ASSERT_TRUE(page.highlights(true) && page.highlights(false));
    const int workerRuns = page.workerRuns();
    const SharedDiffRows rows = page.rows();
    int recoloured = 0;
    QObject::connect(&page, &TextComparePage::highlightsRecoloured, &page, [&] { ++recoloured; });

    setBrightness(root_, Brightness::dark);
    // One signal stands for both sides: when it has come once, left and right must both show the
    // dark colours.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recoloured == 1; }, kTimeoutMs));
    for (const bool isLeft : {true, false}) {
        EXPECT_TRUE(coloursOf(page.highlights(isLeft)).contains(kDarkKeyword)) << isLeft;
        // The old keyword colour must be gone entirely, which rules out a side that is only partly
        // recoloured.
        EXPECT_FALSE(coloursOf(page.highlights(isLeft)).contains(kLightKeyword)) << isLeft;
    }
    EXPECT_EQ(page.view()->config().rightHighlights, page.highlights(false));
    EXPECT_EQ(page.workerRuns(), workerRuns);
    EXPECT_EQ(page.rows(), rows); // the same rows object: no run at all

    // A palette change of the same brightness colours nothing again.
    QPalette same = root_.palette();
    // Still dark, but different from the colour set before, so Qt does report a palette change.
    same.setColor(QPalette::Window, QColor(0x20, 0x20, 0x28));
    root_.setPalette(same);
    settle();
    EXPECT_EQ(recoloured, 1);
    EXPECT_EQ(page.recolourings(), 1);
}

// A Python file of several colouring chunks; the right side is plain text, so
// only the left side is coloured.
QByteArray longPython(int lines, bool edited) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) {
        bytes += "def f" + QByteArray::number(i) + "(x):  # note\n";
        // Adds a line after indexes 0, 997, 1994 and so on, which spreads differences over the
        // whole file. With 1000 lines, that is two extra ones.
        if (edited && i % 997 == 0)
            bytes += "    pass\n";
    }
    return bytes;
}

// A chunk the page has ready but not yet applied. Calling release lets the colouring take it in
// and go on.
struct HeldChunk {
    LineSpan span;
    std::function<void()> release;
};

TEST_F(PageChromeTest, RowsShowBeforeColouringAndTheLinesOnScreenAreColouredFirst) {
    // Four full chunks and a short fifth, so there are chunks off screen to be reached in a chosen
    // order.
    constexpr int kLines = 4 * SideColouring::kChunkLines + 100;
    const QString left = dir_.write(u"a.py"_s, longPython(kLines, false));
    const QString right = dir_.write(u"b.txt"_s, longPython(kLines, true));
    host_.addTab(left, right);
    // Built by hand rather than with open, so that the hold is in place before the page is shown
    // and can catch the very first chunk.
    page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, &root_);
    std::vector<HeldChunk> held;
    page_->setChunkHold([&](LineSpan span, std::function<void()> release) {
        held.push_back({span, release});
    });
    root_.layout()->addWidget(page_.get());
    QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                     [this] { ++finished_; });
    page_->show();
    ASSERT_TRUE(waitForRun());
    TextComparePage& page = *page_;
    TextDiffView& view = *page.view();

    // The rows are on screen while no line is coloured yet.
    ASSERT_TRUE(page.rows());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.shownBody(), page.view());
    EXPECT_TRUE(page.isColouring());
    EXPECT_FALSE(page.highlights(true));
    EXPECT_FALSE(page.highlights(false));

    // A long side is first coloured around the screen alone, in milliseconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, kTimeoutMs));
    const LineSpan top = view.visibleLines(true);
    ASSERT_LT(top.first, top.end);
    EXPECT_EQ(held[0].span.first, 0);
    EXPECT_EQ(held[0].span.end, top.end + SideColouring::kWindowMargin);
    held[0].release();
    ASSERT_TRUE(page.highlights(true));
    for (int line = top.first; line < top.end; ++line)
        EXPECT_FALSE((*page.highlights(true))[line].isEmpty()) << line;
    EXPECT_EQ(view.config().leftHighlights, page.highlights(true));
    EXPECT_TRUE(page.isColouring());
    // The released entry is taken out, so the next chunk to arrive is held[0] again.
    held.erase(held.begin());

    // Then exactly, the chunk on screen first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, kTimeoutMs));
    EXPECT_EQ(held[0].span, (LineSpan{0, SideColouring::kChunkLines}));

    // The user scrolls to the third chunk before the first one is back: the
    // new screen gets a quick pass at once, and its chunk is coloured exactly
    // next, not the one after the first.
    const int target = 2 * SideColouring::kChunkLines + 500;
    // Spans count lines from 0, while rowOfLine is given the line's number counted from 1, hence
    // the added 1.
    const int row = rowOfLine(*page.rows(), true, target + 1);
    ASSERT_GE(row, 0);
    view.scrollTo(view.model().viewRowTop(view.model().viewRowOfRow(row)));
    const LineSpan shown = view.visibleLines(true);
    ASSERT_LE(shown.first, target);
    ASSERT_GT(shown.end, target);
    // The exact chunk in held[0] is still waiting here. A second entry shows that the quick pass
    // for the new screen does not queue behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, kTimeoutMs));
    EXPECT_EQ(held[1].span, (LineSpan{shown.first - SideColouring::kWindowMargin,
                                      shown.end + SideColouring::kWindowMargin}));
    held[1].release();
    for (int line = shown.first; line < shown.end; ++line)
        EXPECT_FALSE((*page.highlights(true))[line].isEmpty()) << line;

    // The next exact chunk is picked when this one comes back, from the lines on screen at that
    // moment. The target lies 500 lines into the third chunk, so that one follows and the second
    // is passed over for now.
    held[0].release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 3; }, kTimeoutMs));
    EXPECT_EQ(held[2].span,
              (LineSpan{2 * SideColouring::kChunkLines, 3 * SideColouring::kChunkLines}));
    held[2].release();
    const SharedHighlights partial = page.highlights(true);
    ASSERT_TRUE(partial);
    for (int line = shown.first; line < shown.end; ++line)
        EXPECT_FALSE((*partial)[line].isEmpty()) << line;
    EXPECT_FALSE((*partial)[0].isEmpty());
    // A chunk not reached yet has no pieces.
    EXPECT_TRUE((*partial)[SideColouring::kChunkLines + 10].isEmpty());
    EXPECT_TRUE((*partial)[kLines - 10].isEmpty());
    EXPECT_TRUE(page.isColouring());
    EXPECT_EQ(view.config().leftHighlights, partial);

    // The rest, no longer held, gives what colouring the whole file at once gives.
    held.clear();
    page_->setChunkHold({});
    ASSERT_TRUE(waitForColours());
    // Splitting keeps the empty line after the last line break, as the page does, and false
    // matches the light theme of the fixture. The comparison would fail on a different line count
    // or theme.
    const auto whole = highlightLines(QString::fromUtf8(longPython(kLines, false)).split(u'\n'),
                                      u"python"_s, false);
    ASSERT_TRUE(whole && page.highlights(true));
    EXPECT_EQ(*page.highlights(true), *whole);
    EXPECT_EQ(view.config().leftHighlights, page.highlights(true));
}

TEST_F(PageChromeTest, ChunksOfAColouringANewRunReplacedAreDropped) {
    // Ten lines more than one chunk, so the colouring is not over after its first exact chunk.
    const QString left = dir_.write(u"a.py"_s, longPython(SideColouring::kChunkLines + 10, false));
    const QString right = dir_.write(u"b.txt"_s, longPython(SideColouring::kChunkLines, true));
    host_.addTab(left, right);
    page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, &root_);
    std::vector<HeldChunk> held;
    page_->setChunkHold([&](LineSpan span, std::function<void()> release) {
        held.push_back({span, release});
    });
    root_.layout()->addWidget(page_.get());
    QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                     [this] { ++finished_; });
    page_->show();
    ASSERT_TRUE(waitForRun());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, kTimeoutMs));

    // F5: a new run, answered from the cache, starts its own colouring.
    page_->refresh();
    ASSERT_TRUE(waitForRun());
    held[0].release();
    // No colours had arrived before the refresh, so there was nothing to carry over. Any piece
    // found here could only come from the outdated chunk.
    EXPECT_FALSE(page_->highlights(true));
    EXPECT_TRUE(page_->isColouring());

    // The outdated chunk stays in the list as held[0], so the first one of the new colouring is
    // held[1].
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, kTimeoutMs));
    held[1].release();
    EXPECT_TRUE(page_->highlights(true));
}

TEST_F(PageChromeTest, AnEditKeepsTheColoursOfTheLinesItDidNotTouch) {
    TextComparePage& page =
        open(dir_.write(u"a.py"_s, "x = 1\ny = 2\nz = 3\n"), dir_.write(u"b.txt"_s, "x = 1\n"));
    ASSERT_TRUE(waitForColours());
    const SharedHighlights before = page.highlights(true);
    ASSERT_TRUE(before && before->size() == 4);

    // The new colouring is held back: what shows meanwhile is carried over.
    std::vector<std::function<void()>> held;
    // Set only now that the first colouring is complete, so it catches nothing but chunks of the
    // run after the edit.
    page.setChunkHold([&](LineSpan, std::function<void()> release) { held.push_back(release); });
    // The edit hands over the whole side as lines. The empty string at the end stands for the line
    // after the final line break.
    page.storeEditedLines(true, {u"x = 1"_s, u"new = 0"_s, u"y = 2"_s, u"z = 3"_s, QString()});
    page.recomputeSilently();
    ASSERT_TRUE(waitForRun());
    const SharedHighlights shown = page.highlights(true);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 5);
    EXPECT_EQ((*shown)[0], (*before)[0]);
    EXPECT_TRUE((*shown)[1].isEmpty());
    EXPECT_EQ((*shown)[2], (*before)[1]);
    EXPECT_EQ((*shown)[3], (*before)[2]);
    EXPECT_EQ(page.view()->config().leftHighlights, shown);

    // The hold is lifted before anything is released. A chunk that followed would otherwise be
    // added to the list while the loop below walks it, and nobody would release it.
    page.setChunkHold({});
    for (const auto& release : held)
        release();
    ASSERT_TRUE(waitForColours());
    EXPECT_FALSE((*page.highlights(true))[1].isEmpty());
}

TEST_F(PageChromeTest, TheWrapSwitchOfTheViewOptionsReachesTheView) {
    // 3000 characters are far wider than the 1000 px root, so wrapping must make the first row
    // taller.
    TextComparePage& page =
        open(dir_.write(u"a.txt"_s, QByteArray(3000, 'a') + "\n"), dir_.write(u"b.txt"_s, "b\n"));
    EXPECT_FALSE(page.view()->config().wrapLines);
    const double oneLine = page.view()->model().viewRowHeight(0);
    IgnorePatternsDialog* dialog = page.optionsBar()->ignorePatternsChip()->openDialog();
    // The click only flips the switch inside the dialog; the page takes the setting over with
    // apply.
    QTest::mouseClick(dialog->wrapToggle(), Qt::LeftButton, {},
                      dialog->wrapToggle()->rect().center());
    dialog->apply();
    ASSERT_TRUE(waitForRun()); // applying runs the comparison again
    EXPECT_TRUE(page.view()->config().wrapLines);
    EXPECT_GT(page.view()->model().wrapColumns(), 0);
    EXPECT_GT(page.view()->model().viewRowHeight(0), oneLine);
}

TEST_F(PageChromeTest, AnAlgorithmChosenInTheOptionsBarStartsAVisibleRunWithIt) {
    TextComparePage& page =
        open(dir_.write(u"a.txt"_s, "a\nb\nc\n"), dir_.write(u"b.txt"_s, "a\nx\nc\n"));
    ASSERT_NE(page.optionsBar(), nullptr);
    // Histogram is the starting choice, so picking Myers below is a real change and not a repeat
    // of the current setting.
    EXPECT_EQ(page.optionsBar()->options().diffAlgorithm, DiffAlgorithm::histogram);
    const int visible = page.visibleRunsStarted();
    const int workerRuns = page.workerRuns();

    AlgorithmSelector* chip = page.optionsBar()->algorithmSelector();
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    PopupMenu* menu = chip->findChild<PopupMenu*>();
    ASSERT_NE(menu, nullptr);
    PopupMenuEntry* myers = menu->entries()[0];
    // The entry is taken by position, so its label is checked before the click; a reordered menu
    // fails here and not in some later expectation.
    ASSERT_EQ(myers->item().label, u"Myers"_s);
    QTest::mouseClick(myers, Qt::LeftButton, {}, myers->rect().center());

    // No events are processed between the click and these checks, so the run must start, and the
    // progress panel replace the view, within the click itself.
    EXPECT_EQ(page.visibleRunsStarted(), visible + 1);
    EXPECT_TRUE(page.isLoading());
    EXPECT_EQ(page.shownBody(), page.progressPanel());
    ASSERT_TRUE(waitForRun());
    EXPECT_EQ(page.options().diffAlgorithm, DiffAlgorithm::myers);
    EXPECT_EQ(page.workerRuns(), workerRuns + 1); // not answered from the histogram entry
    EXPECT_EQ(page.optionsBar()->options().diffAlgorithm, DiffAlgorithm::myers);
    EXPECT_EQ(page.optionsBar()->algorithmSelector()->label(), u"Myers"_s);
}

TEST_F(PageChromeTest, AnEncodingChosenInTheStatusBarDecodesTheSideAgain) {
    // The left file stores é as the single byte E9, which is not valid UTF-8 before a line break,
    // so the side is read as Latin-1. The right file has the two-byte UTF-8 form.
    TextComparePage& page =
        open(dir_.write(u"a.txt"_s, "caf\xe9\n"), dir_.write(u"b.txt"_s, "caf\xc3\xa9\n"));
    EncodingStatusBar* bar = page.encodingBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(page.encoding(true), u"Latin-1"_s);
    EXPECT_EQ(bar->leftButton()->state().encoding, u"Latin-1"_s);
    ASSERT_TRUE(page.rows());
    EXPECT_EQ(page.rows()->front().leftContent, u"café"_s);

    EncodingMenuButton* button = bar->leftButton();
    PopupMenu* menu = button->openMenu(button->mapToGlobal(QPoint(2, 2)));
    PopupMenuEntry* utf8 = nullptr;
    for (PopupMenuEntry* entry : menu->entries())
        if (entry->item().label == u"UTF-8"_s)
            utf8 = entry;
    ASSERT_NE(utf8, nullptr);
    QTest::mouseClick(utf8, Qt::LeftButton, {}, utf8->rect().center());
    EXPECT_TRUE(page.isLoading());
    ASSERT_TRUE(waitForRun());

    EXPECT_EQ(page.encodingOverride(true), u"UTF-8"_s);
    EXPECT_EQ(page.encoding(true), u"UTF-8"_s);
    EXPECT_EQ(bar->leftButton()->state().override, u"UTF-8"_s);
    // Read as UTF-8, the lone E9 byte becomes the replacement character, which proves that the
    // bytes were decoded again and the old text was not reused.
    EXPECT_EQ(page.rows()->front().leftContent, u"caf\uFFFD"_s);
    // The choice belongs to one side only; the right side keeps the encoding it had.
    EXPECT_EQ(page.encoding(false), u"UTF-8"_s);
}

TEST_F(PageChromeTest, TheExportedPatchAppliesWithPatchAndGitApply) {
    if (QStandardPaths::findExecutable(u"patch"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "patch or git is not installed (scripts/setup.sh installs both)";
    QByteArray left;
    QByteArray right;
    for (int i = 1; i <= 40; ++i) {
        left += "line " + QByteArray::number(i) + '\n';
        if (i % 9 == 0)
            right += "changed " + QByteArray::number(i) + '\n';
        else if (i != 20)
            right += "line " + QByteArray::number(i) + '\n';
    }
    right += "no line end at the close";
    // Both files are named f.txt, in sibling folders, so every tool finds the
    // one to patch after stripping the folders.
    const QString leftPath = dir_.write(u"L/f.txt"_s, left);
    const QString rightPath = dir_.write(u"R/f.txt"_s, right);
    TextComparePage& page = open(leftPath, rightPath);

    QString suggested;
    const QString target = dir_.filePath(u"out/comparison.patch"_s);
    QDir().mkpath(dir_.filePath(u"out"_s));
    // Stands in for the save dialog: it records the suggested name and answers at once with a path
    // in the scratch folder.
    page.setSaveFilePicker([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return std::optional<QString>(target);
    });
    ASSERT_TRUE(page.view()->config().onExport);
    page.view()->config().onExport(u"patch"_s);
    EXPECT_EQ(suggested, u"comparison.patch"_s);
    const QByteArray patch = readAll(target);
    ASSERT_FALSE(patch.isEmpty());

    // Counts the folders to strip. A path such as /tmp/x/L/f.txt has 4 slashes, and stripping
    // through the fourth leaves f.txt, the name inside each scratch folder.
    const int strip = int(leftPath.count(u'/'));
    TempDir scratch;
    scratch.write(u"p/f.txt"_s, left);
    // No fuzz means that the context lines must match exactly, and batch mode keeps the tool from
    // asking questions nobody would answer.
    const Outcome patched = runTool(
        u"patch"_s, {u"-p"_s + QString::number(strip), u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s},
        scratch.filePath(u"p"_s), patch);
    EXPECT_EQ(patched.code, 0) << patch.constData() << patched.err.constData();
    EXPECT_EQ(readAll(scratch.filePath(u"p/f.txt"_s)), right);

    // A fresh copy in a folder of its own, because the first tool has already changed the other
    // one.
    scratch.write(u"g/f.txt"_s, left);
    const Outcome applied =
        runTool(u"git"_s, {u"apply"_s, u"-p"_s + QString::number(strip), u"-"_s},
                scratch.filePath(u"g"_s), patch);
    EXPECT_EQ(applied.code, 0) << patch.constData() << applied.err.constData();
    // The contents are compared as a whole, so a line break added after the last line would fail
    // too.
    EXPECT_EQ(readAll(scratch.filePath(u"g/f.txt"_s)), right);
}

TEST_F(PageChromeTest, TheHtmlReportEscapesEveryTextFromTheFiles) {
    // The file name itself holds markup characters, since the report shows names as well as lines.
    const QString leftPath =
        dir_.write(u"x<y>&\".txt"_s, "keep\n<script>alert(\"a&b\")</script>\n");
    const QString rightPath = dir_.write(u"r.txt"_s, "keep\n<b>bold</b> & \"q\"\n");
    TextComparePage& page = open(leftPath, rightPath);
    const QString target = dir_.filePath(u"report.html"_s);
    page.setSaveFilePicker([&](QWidget*, const QString&, const QString& extension) {
        EXPECT_EQ(extension, u"html"_s);
        return std::optional<QString>(target);
    });
    EXPECT_EQ(page.exportComparison(u"html"_s), ExportOutcome::exported);
    const QString html = QString::fromUtf8(readAll(target));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;alert(&quot;a&amp;b&quot;)&lt;/script&gt;"_s));
    EXPECT_TRUE(html.contains(u"&lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;"_s));
    EXPECT_TRUE(html.contains(u"x&lt;y&gt;&amp;&quot;.txt"_s));
    // Looks for the raw forms anywhere in the report. The checks above would still pass if a text
    // were escaped in one place and written as it is in another.
    EXPECT_FALSE(html.contains(u"<script>"_s));
    EXPECT_FALSE(html.contains(u"<b>"_s));
    EXPECT_FALSE(html.contains(u"x<y>"_s));
}

TEST_F(PageChromeTest, ExportWithoutRowsOpensNoDialog) {
    // With no paths and the page never shown, no run takes place and there are no rows to export.
    host_.addTab(QString(), QString());
    page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, &root_);
    bool asked = false;
    page_->setSaveFilePicker([&](QWidget*, const QString&, const QString&) {
        asked = true;
        // An empty answer is what a cancelled dialog would give, so nothing would be written even
        // if the picker were called.
        return std::optional<QString>();
    });
    EXPECT_EQ(page_->exportComparison(u"patch"_s), ExportOutcome::nothingToExport);
    EXPECT_FALSE(asked);
    // No run has given a side an encoding yet.
    EXPECT_FALSE(page_->encodingBar()->isVisibleTo(page_.get()));
}

} // namespace
} // namespace kestrany
