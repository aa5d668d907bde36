// Colouring one side a range of lines at a time: which lines go first, the
// quick pass around the screen, the exact pass held back, and failures.

#include "views/text/side_colouring.h"

#include "text/syntax/highlight.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

constexpr int kTimeoutMs = 20000;
constexpr int kChunk = SideColouring::kChunkLines;

QStringList pythonLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(u"def f%1(x):  # note"_s.arg(i));
    return lines;
}

struct Held {
    LineSpan span;
    std::function<void()> release;
};

// A colouring on its own pool whose every chunk is held until released.
class SideColouringTest : public ::testing::Test {
  protected:
    SideColouringTest() {
        colouring_.setChunkHold([this](LineSpan span, std::function<void()> release) {
            held_.push_back({span, std::move(release)});
        });
        QObject::connect(&colouring_, &SideColouring::finished, &colouring_,
                         [this](bool ok) { finished_.push_back(ok); });
    }
    ~SideColouringTest() override { pool_.waitForDone(); }

    // Every request handed out so far has come back to the hold.
    void drain() {
        pool_.waitForDone();
        QCoreApplication::processEvents();
    }

    // Waits for the next held chunk and takes it.
    Held next() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !held_.empty(); }, kTimeoutMs));
        if (held_.empty())
            return {};
        Held chunk = held_.front();
        held_.erase(held_.begin());
        return chunk;
    }

    QThreadPool pool_;
    SideColouring colouring_{nullptr, &pool_};
    std::vector<Held> held_;
    std::vector<bool> finished_;
};

TEST_F(SideColouringTest, TheScreenFirstThenTheNearestChunksBelowAndAbove) {
    // A side seen in its fourth chunk.
    const int lines = 4 * kChunk + 10; // chunks 0..4, the last one short
    LineSpan shown{3 * kChunk + 100, 3 * kChunk + 140};
    colouring_.start(pythonLines(lines), u"python"_s, true, nullptr, [&] { return shown; });
    EXPECT_TRUE(colouring_.isRunning());
    Held window = next(); // the quick pass around the screen
    EXPECT_LE(window.span.first, shown.first);
    EXPECT_GE(window.span.end, shown.end);
    EXPECT_LT(window.span.end - window.span.first, kChunk);
    EXPECT_FALSE(colouring_.highlights()); // nothing shown before it is released
    window.release();
    ASSERT_TRUE(colouring_.highlights());
    EXPECT_FALSE((*colouring_.highlights())[shown.first].isEmpty());
    const int offWindow = 3 * kChunk + 1500;
    EXPECT_TRUE((*colouring_.highlights())[offWindow].isEmpty());

    // Then exactly, the chunk on screen first.
    Held first = next();
    EXPECT_EQ(first.span, (LineSpan{3 * kChunk, 4 * kChunk}));
    first.release();
    EXPECT_FALSE((*colouring_.highlights())[offWindow].isEmpty());

    // Then below, then above, several chunks at once off screen.
    Held below = next();
    EXPECT_EQ(below.span, (LineSpan{4 * kChunk, lines}));
    below.release();
    Held above = next();
    EXPECT_EQ(above.span, (LineSpan{2 * kChunk, 3 * kChunk}));
    // The user scrolls to the top meanwhile: the next request starts there.
    shown = {0, 40};
    above.release();
    Held top = next();
    EXPECT_EQ(top.span, (LineSpan{0, kChunk}));
    top.release();
    Held last = next();
    EXPECT_EQ(last.span, (LineSpan{kChunk, 2 * kChunk}));
    EXPECT_TRUE(finished_.empty());
    last.release();

    ASSERT_EQ(finished_, std::vector<bool>{true});
    EXPECT_FALSE(colouring_.isRunning());
    EXPECT_EQ(*colouring_.highlights(), *highlightLines(pythonLines(lines), u"python"_s, true));
}

TEST_F(SideColouringTest, ALongSideIsFirstColouredAroundTheScreenAlone) {
    const int lines = SideColouring::kWindowFromLines + 3 * kChunk;
    LineSpan shown{4000, 4040};
    colouring_.start(
        pythonLines(lines), u"python"_s, false, nullptr, [&] { return shown; }, true);
    Held window = next();
    EXPECT_EQ(window.span, (LineSpan{shown.first - SideColouring::kWindowMargin,
                                     shown.end + SideColouring::kWindowMargin}));
    window.release();
    ASSERT_TRUE(colouring_.highlights());
    EXPECT_FALSE((*colouring_.highlights())[shown.first].isEmpty());
    EXPECT_TRUE((*colouring_.highlights())[0].isEmpty());

    // The exact pass is held: nothing more is asked for until it is released.
    drain();
    EXPECT_TRUE(held_.empty());
    EXPECT_TRUE(colouring_.isRunning());

    // Scrolling within the coloured lines asks for nothing; scrolling to lines
    // without pieces gives them a quick pass of their own.
    shown = {4050, 4090};
    colouring_.screenMoved();
    drain();
    EXPECT_TRUE(held_.empty());
    const LineSpan earlier = shown;
    shown = {9000, 9040};
    colouring_.screenMoved();
    colouring_.screenMoved(); // one pass at a time
    Held scrolled = next();
    EXPECT_EQ(scrolled.span, (LineSpan{shown.first - SideColouring::kWindowMargin,
                                       shown.end + SideColouring::kWindowMargin}));
    drain();
    EXPECT_TRUE(held_.empty());
    scrolled.release();
    EXPECT_FALSE((*colouring_.highlights())[9000].isEmpty());
    EXPECT_FALSE((*colouring_.highlights())[earlier.first].isEmpty());
    colouring_.screenMoved();
    drain();
    EXPECT_TRUE(held_.empty());

    shown = {4000, 4040};
    colouring_.releaseExact();
    Held exact = next();
    EXPECT_EQ(exact.span, (LineSpan{kChunk, 2 * kChunk})); // the chunk holding line 4000
}

TEST_F(SideColouringTest, AFailedColouringKeepsThePiecesItStartedFrom) {
    const QStringList lines = pythonLines(3);
    const auto before =
        std::make_shared<const HighlightedLines>(*highlightLines(lines, u"python"_s, false));
    // No grammar for the language: the side keeps what it had.
    colouring_.start(lines, u"cobol"_s, true, before, [] { return LineSpan{0, 3}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished_.empty(); }, kTimeoutMs));
    EXPECT_EQ(finished_, std::vector<bool>{false});
    EXPECT_EQ(colouring_.highlights(), before);
    EXPECT_TRUE(held_.empty());

    // Pieces for other lines are not taken over; no lines is no colouring.
    colouring_.start(pythonLines(5), u"cobol"_s, true, before, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished_.size() == 2; }, kTimeoutMs));
    EXPECT_FALSE(colouring_.highlights());
    colouring_.start({}, u"python"_s, true, before, {});
    EXPECT_EQ(finished_.back(), false);
    EXPECT_FALSE(colouring_.isRunning());
}

TEST_F(SideColouringTest, ChunksOfAnEarlierStartAreDropped) {
    colouring_.start(pythonLines(30), u"python"_s, true, nullptr, {});
    Held old = next();
    colouring_.start(pythonLines(20), u"python"_s, true, nullptr, {});
    old.release();
    EXPECT_FALSE(colouring_.highlights());
    Held current = next();
    EXPECT_EQ(current.span, (LineSpan{0, 20}));
    current.release();
    ASSERT_TRUE(colouring_.highlights());
    EXPECT_EQ(colouring_.highlights()->size(), 20);
    EXPECT_EQ(finished_, std::vector<bool>{true});
}

TEST_F(SideColouringTest, ThePiecesShareTheStringsOfTheSidesLines) {
    const QStringList lines = pythonLines(30);
    colouring_.start(lines, u"python"_s, true, nullptr, {});
    next().release();
    ASSERT_TRUE(colouring_.highlights());
    for (int line = 0; line < lines.size(); ++line) {
        const LinePieces pieces = colouring_.highlights()->line(line);
        EXPECT_EQ(pieces.text, lines[line]) << line;
        EXPECT_EQ(pieces.text.data(), lines[line].constData()) << line; // no copy of the text
    }
}

TEST(CarryHighlightsTest, LinesAnEditDidNotTouchKeepTheirPieces) {
    const QStringList before{u"a = 1"_s, u"b = 2"_s, u"c = 3"_s, u"d = 4"_s};
    const auto pieces =
        std::make_shared<const HighlightedLines>(*highlightLines(before, u"python"_s, true));
    const auto of = [&](int line) { return (*pieces)[line]; };
    struct Case {
        const char* name;
        QStringList after;
        HighlightedLines expected;
    };
    const Case cases[] = {
        {"a line inserted",
         {u"a = 1"_s, u"b = 2"_s, u"new"_s, u"c = 3"_s, u"d = 4"_s},
         {of(0), of(1), {}, of(2), of(3)}},
        {"a line removed", {u"a = 1"_s, u"c = 3"_s, u"d = 4"_s}, {of(0), of(2), of(3)}},
        {"a line changed",
         {u"a = 1"_s, u"b = 20"_s, u"c = 3"_s, u"d = 4"_s},
         {of(0), {}, of(2), of(3)}},
        {"all lines new", {u"x"_s, u"y"_s}, {{}, {}}},
        {"a repeated line is not counted twice", {u"a = 1"_s, u"a = 1"_s}, {of(0), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedHighlights carried = carryHighlights(before, pieces, c.after);
        ASSERT_TRUE(carried);
        EXPECT_EQ(*carried, c.expected);
    }
    // The very same lines keep the very same pieces.
    EXPECT_EQ(carryHighlights(before, pieces, before), pieces);
    // Pieces that are not those of the old lines are not carried.
    EXPECT_FALSE(carryHighlights(before, nullptr, before));
    EXPECT_FALSE(carryHighlights(before.mid(1), pieces, before));
}

} // namespace
} // namespace kestrany
