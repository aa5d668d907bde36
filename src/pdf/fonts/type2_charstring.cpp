// Type 2 charstrings (the CFF glyph programs) to outlines.
//
// The interpreter follows the Type 2 charstring format (Adobe technical note
// #5177) for the operators that draw: moves, lines, curves, the four flex
// forms, hints only as far as they change how many mask bytes follow a
// hintmask, subroutine calls and endchar with its accented-character form.
// Arithmetic and storage operators are not drawn and only clear the stack.
// Curves become four quadratic pieces each (cubicAsQuadratics), the one
// segment kind TrueType glyphs also use, so a painter needs only QuadTo.

#include "pdf/fonts/cff_program.h"

#include "pdf/fonts/font_bytes.h"
#include "pdf/fonts/font_tables_data.h"

#include <cmath>

namespace kestrany {

namespace {

using font_bytes::Reader;

// Subroutine calls nest at most this deep (the glyph's own charstring is 0).
constexpr int kMaxSubrDepth = 10;
// Operands and operators one glyph may execute, subroutines included. Calls
// nest only ten deep, but a charstring can call many subroutines that each
// call many more, so the work of one glyph grows with the product of their
// lengths; real glyphs stay below a few thousand steps.
constexpr long kMaxSteps = 500000;

// Picks the number that is added to a subroutine operand to get its index, so that small signed
// operands reach the whole list. With 1239 subroutines operand -107 selects index 0; with 1240 it
// takes -1131.
int subrBias(size_t count) {
    if (count < 1240)
        return 107;
    if (count < 33900)
        return 1131;
    return 32768;
}

struct Point {
    double x = 0, y = 0;
};

// The weights are exactly 0, 0, 0, 1 at t = 1, so the last piece of a split curve ends on the
// cubic's own end point and no gap builds up.
Point cubicPoint(const Point p[4], double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Gives the tangent, not normalised. It is the zero vector at an end whose control point coincides
// with the end point, which sends cubicAsQuadratics to its chord case.
Point cubicDerivative(const Point p[4], double t) {
    double u = 1 - t;
    double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
    return {a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x),
            a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y)};
}

// One cubic as four quadratics: each quarter of the parameter range gets the
// control point where the cubic's tangents at the quarter's ends meet, or the
// middle of its chord when they are parallel.
void cubicAsQuadratics(PdfPath& path, const Point p[4]) {
    Point start = p[0];
    for (int k = 1; k <= 4; ++k) {
        double t0 = (k - 1) / 4.0, t1 = k / 4.0;
        Point end = cubicPoint(p, t1);
        Point d0 = cubicDerivative(p, t0), d1 = cubicDerivative(p, t1);
        // The cross product of the two tangents. Near zero they are parallel or one has no length,
        // and the division below would blow up.
        double cross = d1.x * d0.y - d0.x * d1.y;
        Point control;
        if (std::abs(cross) >= 1e-9) {
            // Solves for the s at which start + s * d0 lies on the line through end along d1. From
            // (0, 0) heading (1, 0) to (1, 1) heading (0, 1), cross is -1 and s is 1, so the
            // control point is (1, 0).
            double s = (d1.x * (end.y - start.y) - d1.y * (end.x - start.x)) / cross;
            control = {start.x + s * d0.x, start.y + s * d0.y};
        } else {
            control = {(start.x + end.x) / 2, (start.y + end.y) / 2};
        }
        path.quadTo(control.x, control.y, end.x, end.y);
        start = end;
    }
}

// The cases fall through on purpose: a cubic shifts three points, a quadratic two, a move or line
// one. A close has no coordinates to shift.
void translate(PathSegment& segment, double dx, double dy) {
    switch (segment.kind) {
    case PathSegment::Kind::cubicTo:
        segment.x3 += dx;
        segment.y3 += dy;
        [[fallthrough]];
    case PathSegment::Kind::quadTo:
        segment.x2 += dx;
        segment.y2 += dy;
        [[fallthrough]];
    case PathSegment::Kind::moveTo:
    case PathSegment::Kind::lineTo:
        segment.x1 += dx;
        segment.y1 += dy;
        break;
    case PathSegment::Kind::closePath:
        break;
    }
}

// Runs one charstring for one glyph and is used once, since run() moves the path out. The stack,
// current point, stem count and flags are members because a subroutine continues from whatever
// state its caller left. It keeps a reference to the program, which must outlive it.
class Interpreter {
  public:
    Interpreter(const CffProgram& program, int glyphId, bool composeAccents)
        : program_(program), glyphId_(glyphId), composeAccents_(composeAccents) {
        const CffPrivateDict& priv = program.privateDictFor(glyphId);
        local_ = &priv.localSubrs;
        localBias_ = subrBias(local_->size());
        globalBias_ = subrBias(program.globalSubrs.size());
    }

    PdfPath run() {
        // The id is not checked here; cffGlyphOutline rejects ids out of range before it builds an
        // interpreter.
        execute(program_.view(program_.charStrings[size_t(glyphId_)]), 0);
        // Closes the last contour of a charstring that stops without endchar. After endchar the
        // contour is already closed and this does nothing.
        closeSubpath();
        return std::move(path_);
    }

  private:
    // One count covers the glyph's charstring and its nested subroutines. The base and accent of a
    // composed glyph run in interpreters of their own and count from zero.
    void step() {
        if (++steps_ > kMaxSteps)
            throw PdfFormatException(
                QStringLiteral("CFF: the charstring of glyph %1 runs too long.").arg(glyphId_));
    }

    // Reads operands onto the stack until an operator uses them. Drawing and hint operators then
    // fall to the clear at the end of the loop, while subroutine calls and returns leave the loop
    // body early to keep the stack. ended_ stops the callers' loops as well.
    void execute(QByteArrayView code, int depth) {
        Reader in(code, "CFF charstring");
        qsizetype pos = 0;
        while (pos < code.size() && !ended_) {
            step();
            uint8_t b0 = in.u8(pos);
            if (b0 >= 32 && b0 <= 246) {
                // One byte holds -107 to 107; byte 139 is 0.
                stack_.push_back(b0 - 139);
                pos += 1;
            } else if (b0 >= 247 && b0 <= 250) {
                // Two bytes hold 108 to 1131: 247 then 0 is 108, and 250 then 255 is 3 * 256 + 255
                // + 108 = 1131.
                stack_.push_back((b0 - 247) * 256 + in.u8(pos + 1) + 108);
                pos += 2;
            } else if (b0 >= 251 && b0 <= 254) {
                // The negative mirror of the range above: 251 then 0 is -108, 254 then 255 is
                // -1131.
                stack_.push_back(-(b0 - 251) * 256 - in.u8(pos + 1) - 108);
                pos += 2;
            } else if (b0 == 28) {
                stack_.push_back(in.s16(pos + 1));
                pos += 3;
            } else if (b0 == 255) {
                // A 16.16 fixed-point number. The cast to a signed type must come before the
                // division, or negative values would turn into large positive ones; 0x00018000
                // gives 1.5.
                stack_.push_back(double(int32_t(in.u32(pos + 1))) / 65536.0);
                pos += 5;
            } else if (b0 == 12) {
                int op = in.u8(pos + 1);
                pos += 2;
                escaped(op);
                stack_.clear();
            } else {
                pos += 1;
                switch (b0) {
                case 1:
                case 3:
                case 18:
                case 23:
                    countStems();
                    break;
                case 19:
                case 20:
                    // Operands still on the stack are stem hints without an operator of their own.
                    // They must be counted first, because the mask has one bit per stem: 9 stems
                    // take (9 + 7) / 8 = 2 bytes. A wrong count would make mask bytes run as
                    // operators.
                    countStems();
                    // The mask bytes; a mask cut off by the end of the charstring
                    // simply ends it.
                    pos = std::min(code.size(), pos + qsizetype((stems_ + 7) / 8));
                    break;
                case 21:
                    // This move needs two operands, so a third one at the front is the glyph
                    // width. The single-axis moves below need one and treat a second the same way.
                    takeWidth(stack_.size() > 2);
                    moveBy(arg(0), arg(1));
                    break;
                case 22:
                    takeWidth(stack_.size() > 1);
                    moveBy(arg(0), 0);
                    break;
                case 4:
                    takeWidth(stack_.size() > 1);
                    moveBy(0, arg(0));
                    break;
                case 5:
                    // Testing i + 2 against the size leaves out an unpaired last operand instead
                    // of reading past the stack.
                    for (size_t i = 0; i + 2 <= stack_.size(); i += 2)
                        lineBy(stack_[i], stack_[i + 1]);
                    break;
                case 6:
                case 7: {
                    // Only the first direction depends on the operator; after that the lines
                    // alternate. Operands 10, 20, 30 to operator 6 go across, up, across.
                    bool horizontal = b0 == 6;
                    for (double delta : stack_) {
                        if (horizontal)
                            lineBy(delta, 0);
                        else
                            lineBy(0, delta);
                        horizontal = !horizontal;
                    }
                    break;
                }
                case 8:
                    for (size_t i = 0; i + 6 <= stack_.size(); i += 6)
                        curveAt(i);
                    break;
                case 24: {
                    size_t i = 0, n = stack_.size();
                    // Curves first, then one line from the two operands left: 14 operands make two
                    // curves and a line.
                    while (n - i > 2 && n - i >= 6) {
                        curveAt(i);
                        i += 6;
                    }
                    if (n - i >= 2)
                        lineBy(stack_[i], stack_[i + 1]);
                    break;
                }
                case 25: {
                    size_t i = 0, n = stack_.size();
                    // Lines first, with the last six operands kept for one curve: 10 operands make
                    // two lines and a curve.
                    while (n - i > 6) {
                        lineBy(stack_[i], stack_[i + 1]);
                        i += 2;
                    }
                    if (n - i >= 6)
                        curveAt(i);
                    break;
                }
                case 26: {
                    size_t i = 0, n = stack_.size();
                    double dx1 = 0;
                    // An odd count means an extra leading operand, the sideways start of the first
                    // curve. It is reset after that curve, so later ones start vertically; 9
                    // operands give dx1 and two curves. Each curve also ends vertically.
                    if (n % 2 == 1) {
                        dx1 = stack_[0];
                        i = 1;
                    }
                    for (; i + 4 <= n; i += 4) {
                        curveBy(dx1, stack_[i], stack_[i + 1], stack_[i + 2], 0, stack_[i + 3]);
                        dx1 = 0;
                    }
                    break;
                }
                case 27: {
                    size_t i = 0, n = stack_.size();
                    double dy1 = 0;
                    // The same scheme with the axes swapped: the extra operand is the vertical
                    // start of the first curve, and the curves end horizontally.
                    if (n % 2 == 1) {
                        dy1 = stack_[0];
                        i = 1;
                    }
                    for (; i + 4 <= n; i += 4) {
                        curveBy(stack_[i], dy1, stack_[i + 1], stack_[i + 2], stack_[i + 3], 0);
                        dy1 = 0;
                    }
                    break;
                }
                case 30:
                case 31: {
                    bool vertical = b0 == 30;
                    size_t i = 0, n = stack_.size();
                    while (i + 4 <= n) {
                        // Curves alternate between starting vertically and horizontally, and each
                        // ends along the other axis. Only the final curve may have a fifth
                        // operand, which tilts its end: 9 operands are one curve of four and one
                        // of five.
                        bool lastOfFive = n - i == 5;
                        double last = lastOfFive ? stack_[i + 4] : 0;
                        if (vertical)
                            curveBy(0, stack_[i], stack_[i + 1], stack_[i + 2], stack_[i + 3],
                                    last);
                        else
                            curveBy(stack_[i], 0, stack_[i + 1], stack_[i + 2], last,
                                    stack_[i + 3]);
                        i += lastOfFive ? 5 : 4;
                        vertical = !vertical;
                    }
                    break;
                }
                case 10:
                case 29: {
                    // The operand stays when the call is refused.
                    if (stack_.empty() || depth >= kMaxSubrDepth)
                        continue;
                    double value = std::trunc(stack_.back());
                    stack_.pop_back();
                    const std::vector<CffSpan>& subrs = b0 == 10 ? *local_ : program_.globalSubrs;
                    // The index stays a double until it is known to be in range, since converting
                    // an out-of-range double to an integer is undefined. An index outside the list
                    // skips the call, but its operand is already gone.
                    double index = (b0 == 10 ? localBias_ : globalBias_) + value;
                    if (index >= 0 && index < double(subrs.size()))
                        execute(program_.view(subrs[size_t(index)]), depth + 1);
                    // Skips the clear below, so operands left by the subroutine are there for the
                    // caller's next operator.
                    continue;
                }
                case 11:
                    return; // the stack stays for the caller
                case 14:
                    endChar();
                    break;
                default:
                    break; // 0, 2, 9, 13, 15, 16, 17: reserved
                }
                stack_.clear();
            }
        }
    }

    // Draws the flex forms as two ordinary curves each. Too few operands draw nothing, and execute
    // clears the stack afterwards in either case. For flex, operands past the twelfth are not
    // read, so no flex is flattened to a line.
    void escaped(int op) {
        const std::vector<double>& s = stack_;
        switch (op) {
        case 35: // flex
            if (s.size() >= 12) {
                curveAt(0);
                curveAt(6);
            }
            break;
        case 34: // hflex
            if (s.size() >= 7) {
                double dy2 = s[2];
                curveBy(s[0], 0, s[1], dy2, s[3], 0);
                // Taking dy2 back with the opposite sign returns the curve to the height it
                // started from.
                curveBy(s[4], 0, s[5], -dy2, s[6], 0);
            }
            break;
        case 36: // hflex1
            if (s.size() >= 9) {
                double y0 = y_;
                curveBy(s[0], s[1], s[2], s[3], s[4], 0);
                double dy5 = s[7];
                // Must be worked out after the first curve, which has moved y_. The remainder
                // brings the end point back to y0.
                double endDy = y0 - (y_ + dy5);
                curveBy(s[5], 0, s[6], dy5, s[8], endDy);
            }
            break;
        case 37: // flex1
            if (s.size() >= 11) {
                double x0 = x_, y0 = y_;
                // The first five deltas decide which axis the eleventh operand belongs to; the
                // other coordinate returns to the start. With dx = 100 and dy = 10 the end is (x5
                // + s[10], y0). A tie counts as vertical.
                double dx = s[0] + s[2] + s[4] + s[6] + s[8];
                double dy = s[1] + s[3] + s[5] + s[7] + s[9];
                curveBy(s[0], s[1], s[2], s[3], s[4], s[5]);
                // x_ and y_ are now the end of the first curve, not x0 and y0.
                double x4 = x_ + s[6], y4 = y_ + s[7];
                double x5 = x4 + s[8], y5 = y4 + s[9];
                double endX, endY;
                if (std::abs(dx) > std::abs(dy)) {
                    endX = x5 + s[10];
                    endY = y0;
                } else {
                    endX = x0;
                    endY = y5 + s[10];
                }
                curveTo({x_, y_}, {x4, y4}, {x5, y5}, {endX, endY});
            }
            break;
        default:
            break; // arithmetic, storage and the rest are not drawn
        }
    }

    // A missing operand counts as 0, so a move with too few operands still starts a contour.
    double arg(size_t index) const { return index < stack_.size() ? stack_[index] : 0.0; }

    // The width can come only before the first stem, mask, move or endchar operator. The flag is
    // therefore set even when no width was there, and later surplus operands are not mistaken for
    // one. The value itself is dropped.
    void takeWidth(bool present) {
        if (!widthParsed_ && present && !stack_.empty())
            stack_.erase(stack_.begin());
        widthParsed_ = true;
    }

    // Each stem takes two operands, so an odd count can only include the width: 5 operands are a
    // width and 2 stems.
    void countStems() {
        takeWidth(stack_.size() % 2 == 1);
        stems_ += long(stack_.size() / 2);
    }

    void closeSubpath() {
        if (subpathOpen_) {
            path_.closePath();
            subpathOpen_ = false;
        }
    }

    // The offset is from the last point drawn, not from the start of the contour just closed,
    // because closing leaves x_ and y_ alone.
    void moveBy(double dx, double dy) {
        closeSubpath();
        x_ += dx;
        y_ += dy;
        path_.moveTo(x_, y_);
        subpathOpen_ = true;
    }

    void lineBy(double dx, double dy) {
        x_ += dx;
        y_ += dy;
        path_.lineTo(x_, y_);
    }

    void curveAt(size_t i) {
        curveBy(stack_[i], stack_[i + 1], stack_[i + 2], stack_[i + 3], stack_[i + 4],
                stack_[i + 5]);
    }

    // Each pair of deltas is relative to the point before it, control points included, not to the
    // start of the curve.
    void curveBy(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        Point p0{x_, y_};
        Point p1{p0.x + dx1, p0.y + dy1};
        Point p2{p1.x + dx2, p1.y + dy2};
        Point p3{p2.x + dx3, p2.y + dy3};
        curveTo(p0, p1, p2, p3);
    }

    // Takes absolute points, which flex1 needs for its computed end. The current point is set from
    // p3 itself, so rounding in the quadratics does not carry into later offsets.
    void curveTo(Point p0, Point p1, Point p2, Point p3) {
        const Point points[4] = {p0, p1, p2, p3};
        cubicAsQuadratics(path_, points);
        x_ = p3.x;
        y_ = p3.y;
    }

    void endChar() {
        // endchar takes no operands or the four of an accented character, so a count of 1 or 5
        // includes the width.
        takeWidth(stack_.size() == 1 || stack_.size() == 5);
        if (stack_.size() == 4 && composeAccents_)
            composeAccentedGlyph(stack_[0], stack_[1], stack_[2], stack_[3]);
        closeSubpath();
        ended_ = true;
    }

    // The accented character of endchar's four operands: the base and accent
    // glyphs by their StandardEncoding codes. Their own outlines are made
    // without composing again, so accents that name each other stop here.
    void composeAccentedGlyph(double adx, double ady, double bchar, double achar) {
        auto nameOf = [](double code) -> QString {
            double c = std::trunc(code);
            // Written as a negated range test so that NaN is refused too, before the value is used
            // as an array index.
            if (!(c >= 0 && c <= 255))
                return {};
            return QString::fromLatin1(font_tables::kStandardEncoding[int(c)]);
        };
        QString baseName = nameOf(bchar), accentName = nameOf(achar);
        // Both codes must have a name, or neither part is drawn. A name the font lacks, however,
        // leaves out only its own part.
        if (baseName.isEmpty() || accentName.isEmpty())
            return;
        if (std::optional<int> base = program_.glyphIdForName(baseName)) {
            PdfPath outline = cffGlyphOutline(program_, *base, false);
            path_.segments.insert(path_.segments.end(), outline.segments.begin(),
                                  outline.segments.end());
        }
        if (std::optional<int> accent = program_.glyphIdForName(accentName)) {
            PdfPath outline = cffGlyphOutline(program_, *accent, false);
            // Only the accent is shifted by (adx, ady); the base keeps its own position.
            for (PathSegment& segment : outline.segments) {
                translate(segment, adx, ady);
                path_.segments.push_back(segment);
            }
        }
    }

    const CffProgram& program_;
    int glyphId_;
    bool composeAccents_;
    const std::vector<CffSpan>* local_ = nullptr;
    int localBias_ = 107;
    int globalBias_ = 107;
    PdfPath path_;
    std::vector<double> stack_;
    double x_ = 0, y_ = 0;
    bool subpathOpen_ = false;
    long stems_ = 0;
    bool widthParsed_ = false;
    bool ended_ = false;
    long steps_ = 0;
};

} // namespace

// The way in for callers, and also for composeAccentedGlyph, which passes false for composeAccents
// to end the recursion. An id out of range gives an empty path, not an error.
PdfPath cffGlyphOutline(const CffProgram& program, int glyphId, bool composeAccents) {
    if (glyphId < 0 || glyphId >= program.glyphCount())
        return {};
    return Interpreter(program, glyphId, composeAccents).run();
}

} // namespace kestrany
