// Type 2 charstrings to outlines: operators, widths, hints, subroutines,
// flex, accented characters, and the limits that keep a hostile program from
// running away.

#include "pdf/fonts/cff_program.h"
#include "pdf/fonts/font_builders.h"
#include "pdf/pdf_error.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kestrany;
using namespace kestrany::testing;
using Seg = PathSegment;

namespace {

// Builds a CFF font in memory and parses it back, so the tests run on the bytes a real reader
// would see. A charstring's position in glyphs is its glyph id, and a charset left at nullopt is
// handed on unset.
std::shared_ptr<const CffProgram> programOf(std::vector<QByteArray> glyphs,
                                            std::vector<QByteArray> localSubrs = {},
                                            std::vector<QByteArray> globalSubrs = {},
                                            std::optional<QByteArray> charset = std::nullopt) {
    CffRecipe recipe;
    recipe.charStrings = std::move(glyphs);
    recipe.localSubrs = std::move(localSubrs);
    recipe.globalSubrs = std::move(globalSubrs);
    recipe.charset = std::move(charset);
    return parseCff(buildCff(recipe));
}

// Draws the charstring as glyph 0 of a font with no other glyph. The program is a temporary, so
// the path has to come back by value.
PdfPath outlineOf(const QByteArray& charString, std::vector<QByteArray> localSubrs = {}) {
    return programOf({charString}, std::move(localSubrs))->glyphOutline(0);
}

std::vector<Seg::Kind> kindsOf(const PdfPath& path) {
    std::vector<Seg::Kind> kinds;
    for (const Seg& s : path.segments)
        kinds.push_back(s.kind);
    return kinds;
}

// The end points of the path's segments, closes skipped.
std::vector<std::pair<double, double>> endPoints(const PdfPath& path) {
    // Moves are kept as well as lines and curves, so index 0 is the first moveTo. Because closes
    // are skipped, an index here can be lower than the same segment's index in path.segments.
    std::vector<std::pair<double, double>> points;
    for (const Seg& s : path.segments) {
        if (s.kind == Seg::Kind::moveTo || s.kind == Seg::Kind::lineTo)
            points.push_back({s.x1, s.y1});
        else if (s.kind == Seg::Kind::quadTo)
            points.push_back({s.x2, s.y2});
    }
    return points;
}

const auto M = Seg::Kind::moveTo;
const auto L = Seg::Kind::lineTo;
const auto Q = Seg::Kind::quadTo;
const auto Z = Seg::Kind::closePath;

} // namespace

// Operands are deltas from the current point, which a close leaves where it was: hmoveto 100 after
// (15, 25) lands on (115, 25). The second move is what closes the first subpath. hlineto with
// three operands alternates horizontal, vertical, horizontal.
TEST(Type2, MovesLinesAndClosesPerSubpath) {
    PdfPath path = outlineOf(CharString()
                                 .ns({10, 20})
                                 .op(t2::rmoveto)
                                 .ns({5, 0, 0, 5})
                                 .op(t2::rlineto)
                                 .ns({100})
                                 .op(t2::hmoveto)
                                 .ns({3, 4, 5})
                                 .op(t2::hlineto)
                                 .op(t2::endchar));
    EXPECT_EQ(path.segments,
              (std::vector<Seg>{Seg::moveTo(10, 20), Seg::lineTo(15, 20), Seg::lineTo(15, 25),
                                Seg::closePath(), Seg::moveTo(115, 25), Seg::lineTo(118, 25),
                                Seg::lineTo(118, 29), Seg::lineTo(123, 29), Seg::closePath()}));
    // Without endchar the open subpath is closed at the end too.
    PdfPath open = outlineOf(CharString().ns({1, 2}).op(t2::rmoveto).ns({3}).op(t2::vlineto));
    EXPECT_EQ(kindsOf(open), (std::vector<Seg::Kind>{M, L, Z}));
}

// An operand beyond what the first stack-clearing operator needs is the glyph's width and must not
// shift the drawing. For rmoveto that means a third operand, for hmoveto and vmoveto a second, and
// for stems an odd count, since stems come in pairs.
TEST(Type2, TheFirstOperatorTakesTheWidthOperand) {
    struct Case {
        const char* name;
        QByteArray code;
        std::pair<double, double> firstPoint;
    } cases[] = {
        {"rmoveto with three", CharString().ns({500, 7, 8}).op(t2::rmoveto), {7, 8}},
        {"rmoveto with two", CharString().ns({7, 8}).op(t2::rmoveto), {7, 8}},
        {"hmoveto with two", CharString().ns({500, 7}).op(t2::hmoveto), {7, 0}},
        {"vmoveto with two", CharString().ns({500, 7}).op(t2::vmoveto), {0, 7}},
        {"odd stem count",
         CharString().ns({500, 1, 2}).op(t2::hstem).ns({7, 8}).op(t2::rmoveto),
         {7, 8}},
        // The width was taken by the stem: three move operands no longer hold one.
        {"only once",
         CharString().ns({500, 1, 2}).op(t2::hstem).ns({9, 7, 8}).op(t2::rmoveto),
         {9, 7}},
    };
    for (const Case& c : cases) {
        PdfPath path = outlineOf(CharString().raw(c.code).op(t2::endchar));
        // Fatal on purpose: front() on an empty list of points would be undefined.
        ASSERT_FALSE(path.isEmpty()) << c.name;
        EXPECT_EQ(endPoints(path).front(), c.firstPoint) << c.name;
    }
}

// The mask length depends on the stems declared so far, including those left on the stack when
// hintmask arrives. With seven pairs before hstemhm, missing the two implicit ones would give 7
// stems and one mask byte, and the second byte, 0x05, would then run as an operator.
TEST(Type2, HintmaskSkipsOneMaskBytePerEightStems) {
    // The mask bytes are 0x15 (rmoveto) and 0x05 (rlineto): skipping too few
    // would run them as operators.
    auto outline = [](int stemPairs, int maskBytes) {
        CharString code;
        for (int i = 0; i < stemPairs; ++i)
            code.ns({double(i), 1});
        code.op(t2::hstemhm);
        code.ns({20, 1, 30, 1}); // two more stems as implicit vstem operands
        code.op(t2::hintmask);
        for (int i = 0; i < maskBytes; ++i)
            code.raw(QByteArray(1, i % 2 ? '\x05' : '\x15'));
        // The move also shows that hintmask emptied the stack: leftover stem operands would lie
        // below 4 and 6 and be taken as the move instead.
        code.ns({4, 6}).op(t2::rmoveto).op(t2::endchar);
        return outlineOf(code);
    };
    // Three pairs and two more: 5 stems, one mask byte.
    EXPECT_EQ(outline(3, 1).segments, (std::vector<Seg>{Seg::moveTo(4, 6), Seg::closePath()}));
    // Seven pairs and two more: 9 stems, two mask bytes.
    EXPECT_EQ(outline(7, 2).segments, (std::vector<Seg>{Seg::moveTo(4, 6), Seg::closePath()}));
}

// With fewer than 1240 subroutines the bias is 107, so the operand -107 means index 0, -108 means
// index -1 and -7 means index 100. Calls outside the list are skipped, and the glyph goes on to
// its endchar.
TEST(Type2, SubroutineBiasAndCallRules) {
    // The other 99 entries return at once, so a line in the outline proves that index 0 was the
    // one called.
    std::vector<QByteArray> subrs(100, CharString().op(t2::ret));
    subrs[0] = CharString().ns({5, 5}).op(t2::rlineto).op(t2::ret);
    auto callWith = [&](double operand) {
        return outlineOf(
            CharString().ns({0, 0}).op(t2::rmoveto).n(operand).op(t2::callsubr).op(t2::endchar),
            subrs);
    };
    EXPECT_EQ(kindsOf(callWith(-107)), (std::vector<Seg::Kind>{M, L, Z}));
    EXPECT_EQ(kindsOf(callWith(-108)), (std::vector<Seg::Kind>{M, Z}));
    EXPECT_EQ(kindsOf(callWith(-7)), (std::vector<Seg::Kind>{M, Z})); // index 100: one too far
    // An empty stack calls nothing and leaves nothing.
    EXPECT_EQ(kindsOf(outlineOf(CharString().op(t2::callsubr).ns({1, 1}).op(t2::rmoveto), subrs)),
              (std::vector<Seg::Kind>{M, Z}));
}

TEST(Type2, SelfCallingSubroutineStopsTenLevelsDeepAndKeepsItsOperand) {
    // Each level draws one line and calls itself again.
    std::vector<QByteArray> subrs = {
        CharString().ns({0, 1}).op(t2::rlineto).n(-107).op(t2::callsubr).op(t2::ret)};
    // The list has one entry, so -107 is index 0 both here and inside the subroutine.
    PdfPath path = outlineOf(CharString()
                                 .ns({0, 0})
                                 .op(t2::rmoveto)
                                 .n(-107)
                                 .op(t2::callsubr)
                                 .n(5)
                                 .op(t2::hlineto)
                                 .op(t2::endchar),
                             subrs);
    std::vector<Seg::Kind> expected{M};
    for (int i = 0; i < 10; ++i)
        expected.push_back(L);
    // The refused call's -107 stays: hlineto draws (-107, 0) and then (0, 5).
    expected.insert(expected.end(), {L, L, Z});
    EXPECT_EQ(kindsOf(path), expected);
    // Index 0 is the move and 1 to 10 are the ten lines climbing to (0, 10), so 11 is the first
    // line drawn by hlineto after all the levels have returned.
    EXPECT_EQ(endPoints(path)[11], std::make_pair(-107.0, 10.0));
    EXPECT_EQ(endPoints(path)[12], std::make_pair(-107.0, 15.0));
}

// The local list is empty, so the line to (2, 3) can come from nowhere but the global one. With a
// single entry, -107 again selects index 0.
TEST(Type2, GlobalSubroutinesUseTheGlobalBias) {
    auto program = programOf(
        {CharString().ns({0, 0}).op(t2::rmoveto).n(-107).op(t2::callgsubr).op(t2::endchar)}, {},
        {CharString().ns({2, 3}).op(t2::rlineto).op(t2::ret)});
    EXPECT_EQ(endPoints(program->glyphOutline(0)).back(), std::make_pair(2.0, 3.0));
}

// Each flex operator draws two cubics, and each cubic becomes four quadratics.
TEST(Type2, FlexFormsNeedTheirOperands) {
    CharString flex11 = CharString().ns({0, 0}).op(t2::rmoveto);
    for (int i = 0; i < 11; ++i)
        flex11.n(1);
    // flex takes thirteen operands: six delta pairs and a flex depth. With eleven it draws
    // nothing, and the glyph still ends normally.
    flex11.esc(t2::flex).op(t2::endchar);
    EXPECT_EQ(kindsOf(outlineOf(flex11)), (std::vector<Seg::Kind>{M, Z}));

    CharString flex12 = CharString().ns({0, 0}).op(t2::rmoveto);
    for (int i = 0; i < 12; ++i)
        flex12.n(1);
    // The 50 is the flex depth and does not move the pen: six deltas of (1, 1) end at (6, 6).
    flex12.n(50).esc(t2::flex).op(t2::endchar);
    PdfPath two = outlineOf(flex12);
    EXPECT_EQ(two.segments.size(), 1u + 8u + 1u);
    EXPECT_EQ(endPoints(two).back(), std::make_pair(6.0, 6.0));

    // hflex: the end comes back to the start's height.
    PdfPath hflex = outlineOf(CharString()
                                  .ns({0, 0})
                                  .op(t2::rmoveto)
                                  .ns({10, 10, 5, 10, 10, 10, 10})
                                  .esc(t2::hflex)
                                  .op(t2::endchar));
    // Index 4 is the end of the first cubic, after the move and four quadratics: x is 10 + 10 +
    // 10, and y is the single dy of 5. The second cubic takes that 5 back.
    EXPECT_EQ(endPoints(hflex)[4], std::make_pair(30.0, 5.0));
    EXPECT_EQ(endPoints(hflex).back(), std::make_pair(60.0, 0.0));

    // flex1: more dx than dy, so the last operand moves the end horizontally.
    PdfPath flex1 = outlineOf(CharString()
                                  .ns({0, 0})
                                  .op(t2::rmoveto)
                                  .ns({10, 1, 10, 1, 10, 1, 10, -1, 10, -1, 7})
                                  .esc(t2::flex1)
                                  .op(t2::endchar));
    // The first five deltas add up to (50, 1). As 50 is larger than 1, the final 7 is added to x,
    // giving 57, and y returns to the start's 0.
    EXPECT_EQ(endPoints(flex1).back(), std::make_pair(57.0, 0.0));
}

// For a cubic with evenly spaced points on a line, each quadratic's control must lie halfway
// between its ends. There is no endchar, so the closing segment comes from the end of the program.
TEST(Type2, AStraightCubicGivesFourQuadraticsWithMidpointControls) {
    PdfPath path = outlineOf(
        CharString().ns({0, 0}).op(t2::rmoveto).ns({10, 0, 10, 0, 10, 0}).op(t2::rrcurveto));
    // Fatal on purpose, because the loop below reads segments 1 to 4 without checking the size.
    ASSERT_EQ(kindsOf(path), (std::vector<Seg::Kind>{M, Q, Q, Q, Q, Z}));
    double startX = 0;
    for (int i = 1; i <= 4; ++i) {
        const Seg& q = path.segments[size_t(i)];
        EXPECT_DOUBLE_EQ(q.y1, 0);
        EXPECT_DOUBLE_EQ(q.x1, (startX + q.x2) / 2);
        // A segment stores no start point, so the end of one quadratic is carried over as the
        // start of the next.
        startX = q.x2;
    }
    EXPECT_DOUBLE_EQ(startX, 30);
}

// The ends are sums of the deltas by axis. In vvcurveto the odd first operand is a dx, so x is 1 +
// 3 = 4 and y is 2 + 4 + 5 = 11. In hhcurveto it is a dy, giving (10, 5). The fifth operand of
// vhcurveto is an extra dy at the end: y is 1 + 3 + 5 = 9.
TEST(Type2, CurveOperatorsEndWhereTheirDeltasLead) {
    struct Case {
        const char* name;
        QByteArray code;
        std::pair<double, double> end;
        size_t quads;
    } cases[] = {
        {"vvcurveto odd", CharString().ns({1, 2, 3, 4, 5}).op(t2::vvcurveto), {4, 11}, 4},
        {"hhcurveto odd", CharString().ns({1, 2, 3, 4, 5}).op(t2::hhcurveto), {10, 5}, 4},
        {"vhcurveto with fifth", CharString().ns({1, 2, 3, 4, 5}).op(t2::vhcurveto), {6, 9}, 4},
        {"hvcurveto twice",
         CharString().ns({1, 2, 3, 4, 5, 6, 7, 8}).op(t2::hvcurveto),
         {17, 19},
         8},
        {"rcurveline", CharString().ns({1, 1, 1, 1, 1, 1, 5, 0}).op(t2::rcurveline), {8, 3}, 4},
        {"rlinecurve", CharString().ns({5, 0, 1, 1, 1, 1, 1, 1}).op(t2::rlinecurve), {8, 3}, 4},
    };
    for (const Case& c : cases) {
        PdfPath path = outlineOf(CharString().ns({0, 0}).op(t2::rmoveto).raw(c.code));
        // Counting the quadratics tells one cubic (4) from two (8), which the end point alone
        // would not show.
        size_t quads = 0;
        for (const Seg& s : path.segments)
            quads += s.kind == Q;
        EXPECT_EQ(quads, c.quads) << c.name;
        EXPECT_EQ(endPoints(path).back(), c.end) << c.name;
    }
}

// The font has one glyph, so id 1 is the first past the end and -1 lies below the range. Both give
// an empty path and do not throw.
TEST(Type2, GlyphIdOutsideTheCharStringsGivesAnEmptyPath) {
    auto program = programOf({CharString().ns({1, 1}).op(t2::rmoveto)});
    EXPECT_TRUE(program->glyphOutline(1).isEmpty());
    EXPECT_TRUE(program->glyphOutline(-1).isEmpty());
    EXPECT_FALSE(program->glyphOutline(0).isEmpty());
}

namespace {

// .notdef, A, acute, and a fourth glyph by the given charstring; glyph 3 is
// named Aacute.
std::shared_ptr<const CffProgram> accentProgram(const QByteArray& composed,
                                                const QByteArray& glyphA) {
    // The leading 0 is the charset format: a plain list of string ids starting at glyph 1. Glyph 0
    // is .notdef by definition and has no entry.
    QByteArray charset = QByteArray(1, '\0') + be16(34) + be16(125) + be16(171);
    return programOf(
        {CharString().op(t2::endchar), glyphA,
         CharString().ns({0, 100}).op(t2::rmoveto).ns({10}).op(t2::hlineto).op(t2::endchar),
         composed},
        {}, {}, charset);
}

} // namespace

// The four operands are the accent's dx and dy, then the base and accent character codes. A code
// is turned into a glyph through its StandardEncoding name and the font's charset, here 65 to A to
// glyph 1 and 194 to acute to glyph 2.
TEST(Type2, EndcharWithFourOperandsComposesTheAccentedCharacter) {
    QByteArray glyphA =
        CharString().ns({0, 0}).op(t2::rmoveto).ns({50}).op(t2::hlineto).op(t2::endchar);
    // StandardEncoding: 65 is A, 194 acute.
    auto unshifted = accentProgram(CharString().ns({0, 0, 65, 194}).op(t2::endchar), glyphA);
    EXPECT_EQ(unshifted->glyphOutline(3).segments,
              (std::vector<Seg>{Seg::moveTo(0, 0), Seg::lineTo(50, 0), Seg::closePath(),
                                Seg::moveTo(0, 100), Seg::lineTo(10, 100), Seg::closePath()}));
    // With a width operand first and the accent moved by (20, 30).
    auto shifted = accentProgram(CharString().ns({600, 20, 30, 65, 194}).op(t2::endchar), glyphA);
    // The accent's last point (10, 100) moves to (30, 130). The fifth operand, 600, lies lowest on
    // the stack and must be taken as the width, not as the shift.
    EXPECT_EQ(endPoints(shifted->glyphOutline(3)).back(), std::make_pair(30.0, 130.0));
    // A code with no StandardEncoding name composes nothing.
    auto unnamed = accentProgram(CharString().ns({0, 0, 65, 0}).op(t2::endchar), glyphA);
    // Code 65 could still be found, yet the base is not drawn alone: one unknown piece leaves the
    // whole glyph empty.
    EXPECT_TRUE(unnamed->glyphOutline(3).isEmpty());
}

TEST(Type2, AccentsThatComposeEachOtherStop) {
    // A is itself "A + acute": drawing Aacute must not recurse for ever.
    QByteArray selfComposing = CharString().ns({0, 0, 65, 194}).op(t2::endchar);
    auto program = accentProgram(CharString().ns({0, 0, 65, 194}).op(t2::endchar), selfComposing);
    PdfPath path = program->glyphOutline(3);
    // The pieces are drawn without composing again: A adds nothing, acute its line.
    EXPECT_EQ(kindsOf(path), (std::vector<Seg::Kind>{M, L, Z}));
    // Glyph 1 drawn directly may compose once: its base is itself, which adds nothing as a piece,
    // and the acute gives the line.
    EXPECT_EQ(kindsOf(program->glyphOutline(1)), (std::vector<Seg::Kind>{M, L, Z}));
}

TEST(Type2, ACutOffNumberFailsThatGlyphAloneAsAFormatError) {
    // In glyph 1, 0x1c starts a number that needs two more bytes and has one. Glyph 2 is a lone
    // escape byte without its second half. Parsing the font still succeeds, because the error
    // appears when the outline is drawn.
    auto program = programOf({CharString().ns({1, 1}).op(t2::rmoveto).op(t2::endchar),
                              QByteArray("\x8b\x1c\x01", 3), QByteArray("\x0c", 1)});
    EXPECT_THROW(program->glyphOutline(1), PdfFormatException);
    EXPECT_THROW(program->glyphOutline(2), PdfFormatException);
    // Drawn after both failures, to show that they leave the shared program usable.
    EXPECT_EQ(kindsOf(program->glyphOutline(0)), (std::vector<Seg::Kind>{M, Z}));
}

// The nesting limit alone does not help here, since the depth stays small while the number of
// calls grows twentyfold per level. The work as a whole has to be bounded, and going over the
// bound is an error, not a shortened outline.
TEST(Type2, SubroutineFanOutIsRefusedQuickly) {
    // Every subroutine calls the next one twenty times: 20^10 calls if run out.
    std::vector<QByteArray> subrs;
    for (int level = 0; level < 11; ++level) {
        CharString body;
        // Taking off 107 undoes the bias, so level 0 pushes -106 and reaches index 1.
        for (int k = 0; k < 20; ++k)
            body.n(level + 1 - 107).op(t2::callsubr);
        body.ns({1, 0}).op(t2::rlineto).op(t2::ret);
        subrs.push_back(body);
    }
    auto program = programOf(
        {CharString().ns({0, 0}).op(t2::rmoveto).n(-107).op(t2::callsubr).op(t2::endchar)}, subrs);
    // Started after the font is built and parsed, so it times the drawing alone. A refusal that
    // came only after a very long run would pass the throw check but not this one.
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(program->glyphOutline(0), PdfFormatException);
    EXPECT_LT(timer.elapsed(), 5000);
}
