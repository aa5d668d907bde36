/*
 * Turns the content stream of a PDF page into a flat list of drawing items in painting order.
 * runContentStream collects operands and passes them with each operator to executeOperator, which
 * changes the graphics state, builds the path or appends items. Path points are mapped through the
 * matrix in force when they are added, so path items are already in page space. A form XObject
 * runs in a child interpreter whose items are spliced into the parent's list. clipCount_ has to
 * equal the clips queued and not yet undone, since Q and the end of a page rely on it.
 */
#include "pdf/content/content_interpreter.h"

#include "pdf/content/content_operands.h"
#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_filters.h"

#include <cmath>

namespace kestrany {

// Points are row vectors, so m is applied first and n second, and the order matters. With m
// scaling by 2 and n shifting by 10, x = 3 becomes 16; swapped, it becomes 26.
PdfMatrix multiply(const PdfMatrix& m, const PdfMatrix& n) {
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

PdfMatrix translation(double tx, double ty) {
    return {1, 0, 0, 1, tx, ty};
}

// Returns null for an operand of another type. The pointer is borrowed, so it is good only while
// some operand still holds the array.
const PdfOperandArray* PdfOperand::array() const {
    const auto* p = std::get_if<std::shared_ptr<const PdfOperandArray>>(&value);
    return p ? p->get() : nullptr;
}

const PdfOperandDict* PdfOperand::dict() const {
    const auto* p = std::get_if<std::shared_ptr<const PdfOperandDict>>(&value);
    return p ? p->get() : nullptr;
}

// Returns null when the operand isn't a dictionary or lacks the key. parseDictOperand keeps
// duplicates, and the first one wins here.
const PdfOperand* PdfOperand::find(const QString& key) const {
    const PdfOperandDict* entries = dict();
    if (!entries)
        return nullptr;
    for (const auto& entry : *entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

// A missing or non-numeric operand reads as 0, which lets the operators fetch by index without
// checks of their own.
double numberOperand(const PdfOperands& operands, qsizetype i) {
    if (i < 0 || i >= qsizetype(operands.size()))
        return 0;
    const double* value = operands[size_t(i)].number();
    return value ? *value : 0;
}

namespace {

// A q deeper than this is counted, not saved, so that hostile content cannot
// make the interpreter hold millions of states; its matching Q then keeps the
// state, and the levels below it stay matched.
constexpr int kMaxSavedStates = 4096;

// Declared ahead because the array and dictionary parsers call it and it calls them. depth is the
// number of containers around the token.
PdfOperand operandFromToken(const PdfToken& token, PdfLexer& lexer, int depth);

// Skips a nested array or dictionary that is too deep to keep.
void skipNested(PdfLexer& lexer) {
    // Starts at 1 for the bracket the caller has already consumed. Both kinds of bracket share the
    // count, so a mismatched pair such as "[ >>" closes too.
    int open = 1;
    while (open > 0) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof)
            return;
        if (token.kind == TokenType::arrayOpen || token.kind == TokenType::dictOpen)
            ++open;
        else if (token.kind == TokenType::arrayClose || token.kind == TokenType::dictClose)
            --open;
    }
}

// Bounds the recursion between operandFromToken and the container parsers, so that deeply nested
// input can't use up the stack.
constexpr int kMaxOperandNesting = 64;

// Reads the elements that follow a consumed "[". At the depth limit the array is skipped through
// its closing bracket and comes back empty, which leaves the lexer where the caller expects it.
// Input that ends early yields the elements read so far.
PdfOperand parseArrayOperand(PdfLexer& lexer, int depth) {
    if (depth >= kMaxOperandNesting) {
        skipNested(lexer);
        return {std::make_shared<const PdfOperandArray>()};
    }
    auto items = std::make_shared<PdfOperandArray>();
    while (true) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof || token.kind == TokenType::arrayClose)
            break;
        if (token.kind == TokenType::dictClose)
            continue;
        // An operator name inside an array is dropped, so "[1 Tj 2]" has two elements. null is
        // kept as an empty operand, as it holds a position.
        if (token.kind == TokenType::keyword && !token.isKeyword(u"true") &&
            !token.isKeyword(u"false") && !token.isKeyword(u"null"))
            continue;
        items->push_back(operandFromToken(token, lexer, depth + 1));
    }
    return {std::shared_ptr<const PdfOperandArray>(std::move(items))};
}

PdfOperand parseDictOperand(PdfLexer& lexer, int depth) {
    if (depth >= kMaxOperandNesting) {
        skipNested(lexer);
        return {std::make_shared<const PdfOperandDict>()};
    }
    auto entries = std::make_shared<PdfOperandDict>();
    while (true) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof || token.kind == TokenType::dictClose)
            break;
        // Where a key is due, anything but a name is skipped until the next name or the end of the
        // dictionary.
        if (token.kind != TokenType::name)
            continue;
        PdfToken valueToken = lexer.nextToken();
        entries->emplace_back(token.text, operandFromToken(valueToken, lexer, depth + 1));
        // Tested after the append, so a key cut off by the end of the input is kept with an empty
        // value.
        if (valueToken.kind == TokenType::eof)
            break;
    }
    return {std::shared_ptr<const PdfOperandDict>(std::move(entries))};
}

// Integers and reals both become double, so number() covers the two. An opening bracket makes it
// read on in the lexer to the matching close, while the other kinds need the token alone.
PdfOperand operandFromToken(const PdfToken& token, PdfLexer& lexer, int depth) {
    switch (token.kind) {
    case TokenType::integer:
        return {double(token.intValue)};
    case TokenType::real:
        return {token.realValue};
    case TokenType::name:
        return {PdfOperandName{token.text}};
    case TokenType::string:
        return {token.bytes};
    case TokenType::arrayOpen:
        return parseArrayOperand(lexer, depth);
    case TokenType::dictOpen:
        return parseDictOperand(lexer, depth);
    case TokenType::keyword:
        if (token.isKeyword(u"true"))
            return {true};
        if (token.isKeyword(u"false"))
            return {false};
        return {};
    default:
        return {};
    }
}

} // namespace

PdfOperand parseOperandValue(const PdfToken& token, PdfLexer& lexer) {
    return operandFromToken(token, lexer, 0);
}

// Decodes the page's content once and keeps it in the cache when the page has one. The parts of a
// Contents array are joined before parsing, because an operator's operands and the graphics state
// may run across them.
QByteArray pageContentBytes(const PdfPage& page) {
    if (page.contentCache && page.contentCache->has_value())
        return **page.contentCache;
    PdfObjectStore& store = *page.store;
    QByteArray bytes;
    PdfObjectPtr contents = store.resolve(page.dict->get(QStringLiteral("Contents")));
    if (const PdfStream* stream = contents->asStream()) {
        bytes = store.decode(*stream).data;
    } else if (const PdfArray* array = contents->asArray()) {
        for (const PdfObjectPtr& element : array->items()) {
            PdfObjectPtr resolved = store.resolve(element);
            if (const PdfStream* part = resolved->asStream()) {
                bytes += store.decode(*part).data;
                // Keeps tokens of neighbouring parts separate: "1" at the end of one and "0 m" at
                // the start of the next would otherwise read as "10 m".
                bytes += '\n';
            }
        }
    }
    // Empty content is stored as well, so a page without any isn't looked up again.
    if (page.contentCache)
        *page.contentCache = bytes;
    return bytes;
}

// Opens the document from its bytes on each call and interprets a single page. pageIndex counts
// from 0, so a document of three pages accepts 0 to 2.
PdfPageContent interpretPageForRendering(const QByteArray& fileBytes,
                                         const QHash<int, QByteArray>& fallbackFontBytes,
                                         int pageIndex) {
    try {
        installFallbackFonts(fallbackFontBytes);
        PdfDocument document = openDocument(fileBytes);
        if (pageIndex < 0 || pageIndex >= int(document.pages.size()))
            throw PdfRenderException(QStringLiteral("Page index %1 out of range.").arg(pageIndex));
        ContentRun run;
        run.outlineMode = true;
        ContentInterpreter interpreter(document.store, run);
        return interpreter.interpretPage(document.pages[size_t(pageIndex)], pageIndex);
    } catch (const PdfException&) {
        // A PdfException keeps its type and text; other standard exceptions are wrapped below with
        // the page index.
        throw;
    } catch (const std::exception& error) {
        throw PdfRenderException(QStringLiteral("Failed to interpret page %1: %2")
                                     .arg(pageIndex)
                                     .arg(QString::fromUtf8(error.what())));
    }
}

ContentInterpreter::ContentInterpreter(std::shared_ptr<PdfObjectStore> store, ContentRun& run,
                                       int formDepth)
    : store_(std::move(store)), run_(run), formDepth_(formDepth) {}

// Sets up the matrix from the media box and the page rotation, runs the content and hands over the
// items. The state is reset first, so nothing carries over from an earlier page.
PdfPageContent ContentInterpreter::interpretPage(const PdfPage& page, int pageIndex) {
    const PdfRect& box = page.mediaBox;
    const double w = std::abs(box.x1 - box.x0);
    const double h = std::abs(box.y1 - box.y0);
    PdfMatrix rotation;
    double width = w;
    double height = h;
    // Each rotation includes the shift that brings the page back to positive coordinates. On a 600
    // by 800 page, 90 maps (x, y) to (y, 600 - x): (600, 0) goes to (0, 0), (0, 800) goes to (800,
    // 600), and the size becomes 800 by 600. Values not listed leave the page unrotated.
    switch (page.rotation) {
    case 90:
        rotation = {0, -1, 1, 0, 0, w};
        width = h;
        height = w;
        break;
    case 180:
        rotation = {-1, 0, 0, -1, w, h};
        break;
    case 270:
        rotation = {0, 1, -1, 0, h, 0};
        width = h;
        height = w;
        break;
    default:
        break;
    }
    state_ = GraphicsState{};
    // The shift to the origin has to come first, because the rotations above assume a box that
    // starts at (0, 0).
    state_.ctm = multiply(translation(-box.x0, -box.y0), rotation);
    runContentStream(pageContentBytes(page), page.resources);
    // Clips set outside any q, or after a q without its Q, are still open here. Undoing them gives
    // each PdfClip in the list its PdfRestoreClip.
    for (; clipCount_ > 0; --clipCount_)
        items_.push_back(PdfRestoreClip{});
    PdfPageContent content;
    content.pageIndex = pageIndex;
    content.width = width;
    content.height = height;
    content.items = std::move(items_);
    // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared for the next
    // use.
    items_.clear();
    content.outlineCaches = run_.outlineCaches;
    return content;
}

// Operands pile up until an operator arrives and are cleared after it, even an unknown one, so
// leftovers can't reach the next operator. Null resources keep the current ones in use; the
// previous ones are put back at the end.
void ContentInterpreter::runContentStream(const QByteArray& bytes,
                                          std::shared_ptr<const PdfDict> resources) {
    std::shared_ptr<const PdfDict> remembered = resources_;
    if (resources)
        resources_ = std::move(resources);
    PdfLexer lexer(bytes);
    PdfOperands operands;
    while (true) {
        PdfToken token = lexer.nextToken();
        if (token.kind == TokenType::eof)
            break;
        switch (token.kind) {
        // A closing bracket without an opening one is ignored, and the operands gathered so far
        // stay.
        case TokenType::arrayClose:
        case TokenType::dictClose:
            break;
        case TokenType::keyword:
            if (token.isKeyword(u"true") || token.isKeyword(u"false") || token.isKeyword(u"null")) {
                operands.push_back(operandFromToken(token, lexer, 0));
            } else if (token.isKeyword(u"BI")) {
                // Handled here and not in executeOperator because the image data has to be taken
                // from the lexer as raw bytes.
                readInlineImage(lexer);
                operands.clear();
            } else {
                executeOperator(token.text, operands);
                operands.clear();
            }
            break;
        default:
            operands.push_back(operandFromToken(token, lexer, 0));
            break;
        }
    }
    resources_ = std::move(remembered);
}

// Painting a path clears subpathOpen_ but keeps the current point, so an "l" or "c" without a new
// "m" starts at that point.
void ContentInterpreter::openSubpath() {
    if (subpathOpen_)
        return;
    path_.moveTo(state_.ctm.mapX(currentX_, currentY_), state_.ctm.mapY(currentX_, currentY_));
    subpathOpen_ = true;
}

// Maps the point now, so a later cm doesn't move points already added. The current point is kept
// unmapped and is updated by the caller.
void ContentInterpreter::addPoint(PathSegment::Kind kind, double x, double y) {
    const double px = state_.ctm.mapX(x, y);
    const double py = state_.ctm.mapY(x, y);
    if (kind == PathSegment::Kind::moveTo)
        path_.moveTo(px, py);
    else
        path_.lineTo(px, py);
}

// The current point goes back to the start of the subpath, where a following "l" continues. The
// subpath stays marked as open, so that "l" adds no moveTo.
void ContentInterpreter::closeSubpath() {
    if (!subpathOpen_)
        return;
    path_.closePath();
    currentX_ = startX_;
    currentY_ = startY_;
}

// Ends the current path for every painting operator, "n" included. The paint item goes in before
// the clip, because a clip requested by W applies only to what is painted after this path.
void ContentInterpreter::paintPath(bool evenOdd, bool fill, bool stroke) {
    if (!path_.isEmpty() && (fill || stroke)) {
        PdfPathPaint paint;
        paint.path = path_;
        if (fill)
            paint.fillColor = state_.fillColor;
        if (stroke)
            paint.strokeColor = state_.strokeColor;
        paint.evenOdd = evenOdd;
        paint.fillAlpha = state_.fillAlpha;
        paint.strokeAlpha = state_.strokeAlpha;
        if (stroke) {
            // The points are already in page space, so the width has to be scaled too. The root of
            // the determinant is the geometric mean of the two axis scales: with scales 2 and 8,
            // det is 16 and a width of 1 becomes 4. A matrix that flattens the plane keeps the
            // plain width.
            const PdfMatrix& m = state_.ctm;
            const double det = std::abs(m.a * m.d - m.b * m.c);
            paint.strokeWidth = det == 0 ? state_.lineWidth : state_.lineWidth * std::sqrt(det);
        }
        items_.push_back(std::move(paint));
    }
    if (!path_.isEmpty() && clipPending_) {
        items_.push_back(PdfClip{path_, clipEvenOdd_});
        ++clipCount_;
    }
    // Reset even when nothing was painted, so neither the path nor a pending clip reaches the next
    // painting operator.
    path_ = PdfPath{};
    subpathOpen_ = false;
    clipPending_ = false;
    clipEvenOdd_ = false;
}

// Sets the stroke colour instead when stroke is true. The count of numeric operands picks the
// model: 1 is gray, 3 RGB, 4 CMYK, and any other count leaves the colour as it was. A pattern name
// isn't a number, so on its own it changes nothing.
void ContentInterpreter::setFillFromOperands(const PdfOperands& operands, bool stroke) {
    std::vector<double> numbers;
    for (const PdfOperand& operand : operands) {
        if (const double* value = operand.number())
            numbers.push_back(*value);
    }
    PdfDeviceColor color;
    if (numbers.size() == 1)
        color = PdfDeviceColor::gray(numbers[0]);
    else if (numbers.size() == 3)
        color = {numbers[0], numbers[1], numbers[2]};
    else if (numbers.size() == 4)
        color = PdfDeviceColor::cmyk(numbers[0], numbers[1], numbers[2], numbers[3]);
    else
        return;
    (stroke ? state_.strokeColor : state_.fillColor) = color;
}

// Runs one operator. Missing operands read as 0 through num, so the branches where that would do
// harm check the operand count first.
void ContentInterpreter::executeOperator(const QString& op, const PdfOperands& operands) {
    auto num = [&](qsizetype i) { return numberOperand(operands, i); };
    // Operators that take a name, string or array use the operand next to them, so stray operands
    // further left don't matter.
    const PdfOperand* last = operands.empty() ? nullptr : &operands.back();
    const QStringView o(op);

    if (o == u"q") {
        if (int(stateStack_.size()) >= kMaxSavedStates) {
            ++unsavedStates_; // its Q keeps the state
            return;
        }
        // Both stacks grow and shrink together, so a Q finds the clip count that belongs to its
        // state.
        stateStack_.push_back(state_);
        clipCountStack_.push_back(clipCount_);
    } else if (o == u"Q") {
        // The unsaved levels are the innermost, so they are matched first: after 4097 q, the first
        // Q only lowers this counter and the second restores a state.
        if (unsavedStates_ > 0) {
            --unsavedStates_;
            return;
        }
        if (!stateStack_.empty()) {
            state_ = stateStack_.back();
            stateStack_.pop_back();
        }
        int saved = 0;
        if (!clipCountStack_.empty()) {
            saved = clipCountStack_.back();
            clipCountStack_.pop_back();
        }
        // Undoes the clips added since the matching q: with 2 open then and 5 now, three restore
        // items are queued.
        for (; clipCount_ > saved; --clipCount_)
            items_.push_back(PdfRestoreClip{});
    } else if (o == u"cm") {
        // The new matrix goes on the left, so it applies before the current one. An incomplete
        // operator is ignored, because zeros for the missing numbers could collapse all later
        // drawing.
        if (operands.size() >= 6)
            state_.ctm = multiply({num(0), num(1), num(2), num(3), num(4), num(5)}, state_.ctm);
    } else if (o == u"w") {
        state_.lineWidth = num(0);
    } else if (o == u"gs") {
        if (!last || !last->name())
            return;
        PdfObjectPtr states = store_->resolve(resources_->get(QStringLiteral("ExtGState")));
        const PdfDict* stateDict = states->asDict();
        if (!stateDict)
            return;
        PdfObjectPtr entry = store_->resolve(stateDict->get(last->name()->text));
        const PdfDict* gs = entry->asDict();
        if (!gs)
            return;
        PdfObjectPtr ca = store_->resolve(gs->get(QStringLiteral("ca")));
        // Each alpha is set on its own, so a dictionary with only one of the two keys leaves the
        // other value alone.
        if (const PdfNumber* n = ca->asNumber())
            state_.fillAlpha = n->doubleValue();
        PdfObjectPtr strokeCa = store_->resolve(gs->get(QStringLiteral("CA")));
        if (const PdfNumber* n = strokeCa->asNumber())
            state_.strokeAlpha = n->doubleValue();
    } else if (o == u"m") {
        currentX_ = startX_ = num(0);
        currentY_ = startY_ = num(1);
        addPoint(PathSegment::Kind::moveTo, currentX_, currentY_);
        subpathOpen_ = true;
    } else if (o == u"l") {
        // Has to run before the current point is overwritten, since a new subpath starts at the
        // old one.
        openSubpath();
        currentX_ = num(0);
        currentY_ = num(1);
        addPoint(PathSegment::Kind::lineTo, currentX_, currentY_);
    } else if (o == u"c" || o == u"v" || o == u"y") {
        // The three curves differ in their control points: "v" takes the current point as the
        // first, "y" takes the end point as the second. openSubpath comes first, as for "l".
        openSubpath();
        double x1, y1, x2, y2, x3, y3;
        if (o == u"c") {
            x1 = num(0), y1 = num(1), x2 = num(2), y2 = num(3), x3 = num(4), y3 = num(5);
        } else if (o == u"v") {
            x1 = currentX_, y1 = currentY_, x2 = num(0), y2 = num(1), x3 = num(2), y3 = num(3);
        } else {
            x1 = num(0), y1 = num(1), x2 = num(2), y2 = num(3), x3 = num(2), y3 = num(3);
        }
        const PdfMatrix& m = state_.ctm;
        path_.cubicTo(m.mapX(x1, y1), m.mapY(x1, y1), m.mapX(x2, y2), m.mapY(x2, y2),
                      m.mapX(x3, y3), m.mapY(x3, y3));
        currentX_ = x3;
        currentY_ = y3;
    } else if (o == u"re") {
        // Adds a complete closed subpath and leaves the current point at (x, y). A negative width
        // or height simply puts the other corners on the opposite side.
        const double x = num(0), y = num(1), w = num(2), h = num(3);
        addPoint(PathSegment::Kind::moveTo, x, y);
        addPoint(PathSegment::Kind::lineTo, x + w, y);
        addPoint(PathSegment::Kind::lineTo, x + w, y + h);
        addPoint(PathSegment::Kind::lineTo, x, y + h);
        path_.closePath();
        subpathOpen_ = true;
        currentX_ = startX_ = x;
        currentY_ = startY_ = y;
    } else if (o == u"h") {
        closeSubpath();
    } else if (o == u"S") {
        paintPath(false, false, true);
    } else if (o == u"s") {
        // The closing must come first, because paintPath discards the path.
        closeSubpath();
        paintPath(false, false, true);
    } else if (o == u"f" || o == u"F") {
        paintPath(false, true, false);
    } else if (o == u"f*") {
        paintPath(true, true, false);
    } else if (o == u"B") {
        paintPath(false, true, true);
    } else if (o == u"b") {
        closeSubpath();
        paintPath(false, true, true);
    } else if (o == u"B*") {
        paintPath(true, true, true);
    } else if (o == u"b*") {
        closeSubpath();
        paintPath(true, true, true);
    } else if (o == u"n") {
        // Draws nothing, but paintPath still turns a pending W into a clip and drops the path.
        paintPath(false, false, false);
    } else if (o == u"W") {
        // Only records the request; the clip is queued by the painting operator that ends this
        // path.
        clipPending_ = true;
        clipEvenOdd_ = false;
    } else if (o == u"W*") {
        clipPending_ = true;
        clipEvenOdd_ = true;
    } else if (o == u"g") {
        state_.fillColor = PdfDeviceColor::gray(num(0));
    } else if (o == u"G") {
        state_.strokeColor = PdfDeviceColor::gray(num(0));
    } else if (o == u"rg") {
        state_.fillColor = {num(0), num(1), num(2)};
    } else if (o == u"RG") {
        state_.strokeColor = {num(0), num(1), num(2)};
    } else if (o == u"k") {
        state_.fillColor = PdfDeviceColor::cmyk(num(0), num(1), num(2), num(3));
    } else if (o == u"K") {
        state_.strokeColor = PdfDeviceColor::cmyk(num(0), num(1), num(2), num(3));
    } else if (o == u"sc" || o == u"scn") {
        setFillFromOperands(operands, false);
    } else if (o == u"SC" || o == u"SCN") {
        setFillFromOperands(operands, true);
    } else if (o == u"BT") {
        // Resets only the two matrices. Font, spacing and leading are part of state_ and last from
        // one text object to the next.
        textMatrix_ = lineMatrix_ = PdfMatrix{};
    } else if (o == u"Tc") {
        state_.charSpacing = num(0);
    } else if (o == u"Tw") {
        state_.wordSpacing = num(0);
    } else if (o == u"Tz") {
        // The operand is a percentage: 100 becomes 1 and 50 becomes 0.5.
        state_.horizontalScaling = num(0) / 100;
    } else if (o == u"TL") {
        state_.leading = num(0);
    } else if (o == u"Ts") {
        state_.rise = num(0);
    } else if (o == u"Tr") {
        // The range is checked before the cast, which would be undefined for a value that int
        // can't hold. 2.7 becomes 2; NaN or 1e9 becomes 0.
        const double mode = num(0);
        state_.renderMode = std::isfinite(mode) && std::abs(mode) < 1e9 ? int(mode) : 0;
    } else if (o == u"Tf") {
        setFont(operands);
    } else if (o == u"Td") {
        moveTextPosition(num(0), num(1));
    } else if (o == u"TD") {
        // "0 -14 TD" moves down by 14 and sets the leading to 14, so a T* after it repeats the
        // same step.
        state_.leading = -num(1);
        moveTextPosition(num(0), num(1));
    } else if (o == u"Tm") {
        // Replaces both matrices instead of multiplying into them, and ignores an incomplete
        // operator.
        if (operands.size() >= 6)
            textMatrix_ = lineMatrix_ = {num(0), num(1), num(2), num(3), num(4), num(5)};
    } else if (o == u"T*") {
        moveTextPosition(0, -state_.leading);
    } else if (o == u"Tj") {
        if (last && last->string())
            showStrings({*last->string()});
    } else if (o == u"TJ") {
        if (last && last->array())
            showTextArray(*last->array());
    } else if (o == u"'") {
        // The move comes before the text, so the string lands on the new line.
        moveTextPosition(0, -state_.leading);
        if (last && last->string())
            showStrings({*last->string()});
    } else if (o == u"\"") {
        // The operands are word spacing, character spacing and string. With fewer than three,
        // num(0) could be the wrong operand, so the spacings stay as they are. New spacings remain
        // in force for later text.
        if (operands.size() >= 3) {
            state_.wordSpacing = num(0);
            state_.charSpacing = num(1);
        }
        moveTextPosition(0, -state_.leading);
        if (last && last->string())
            showStrings({*last->string()});
    } else if (o == u"Do") {
        if (last && last->name())
            doXObject(last->name()->text);
    }
    // Everything else (line style, colour spaces, shadings, marked content,
    // Type 3 glyph metrics, stray ID and EI) is ignored.
}

// Finds the name in the resources in force, which inside a form may be the form's own. A name that
// leads to no stream draws nothing.
void ContentInterpreter::doXObject(const QString& name) {
    PdfObjectPtr xobjects = store_->resolve(resources_->get(QStringLiteral("XObject")));
    const PdfDict* dict = xobjects->asDict();
    if (!dict)
        return;
    PdfObjectPtr value = store_->resolve(dict->get(name));
    const PdfStream* stream = value->asStream();
    if (!stream)
        return;
    PdfObjectPtr subtype = store_->resolve(stream->dict().get(QStringLiteral("Subtype")));
    const PdfName* subtypeName = subtype->asName();
    // The image test comes first; a BBox entry then marks a form even when the subtype is missing
    // or different.
    if (subtypeName && subtypeName->text() == u"Image")
        drawImageXObject(*stream);
    else if ((subtypeName && subtypeName->text() == u"Form") ||
             stream->dict().containsKey(QStringLiteral("BBox")))
        runForm(*stream);
}

// Runs the form in a child interpreter that starts with a copy of the state. The child has its own
// path, saved states and clip count, so an unbalanced q or unfinished path in the form can't
// disturb the parent.
void ContentInterpreter::runForm(const PdfStream& form) {
    // The depth limit also stops a form that draws itself, directly or through another form.
    if (formDepth_ >= kMaxContentFormDepth)
        return;
    PdfMatrix formMatrix;
    PdfObjectPtr matrixValue = store_->resolve(form.dict().get(QStringLiteral("Matrix")));
    if (const PdfArray* array = matrixValue->asArray(); array && array->size() >= 6) {
        double v[6];
        for (int i = 0; i < 6; ++i) {
            PdfObjectPtr element = store_->resolve((*array)[i]);
            const PdfNumber* number = element->asNumber();
            // A non-numeric element becomes 0; a missing or too short Matrix leaves formMatrix at
            // its default.
            v[i] = number ? number->doubleValue() : 0;
        }
        formMatrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    std::shared_ptr<const PdfDict> formResources =
        dictPtr(store_->resolve(form.dict().get(QStringLiteral("Resources"))));
    // A form without resources of its own uses those of the stream that draws it.
    if (!formResources)
        formResources = resources_;
    QByteArray content = store_->decode(form).data;

    const GraphicsState saved = state_;
    // The form's matrix applies first, then the matrix in force at the Do operator.
    state_.ctm = multiply(formMatrix, state_.ctm);
    ContentInterpreter child(store_, run_, formDepth_ + 1);
    child.state_ = state_;
    child.runContentStream(content, formResources);
    // Clips the form left open are undone within its own items, so the parent's clipCount_ needn't
    // account for them.
    for (; child.clipCount_ > 0; --child.clipCount_)
        child.items_.push_back(PdfRestoreClip{});
    // Appended at the point of the call, which keeps the form's items in painting order between
    // the parent's.
    items_.insert(items_.end(), std::make_move_iterator(child.items_.begin()),
                  std::make_move_iterator(child.items_.end()));
    state_ = saved;
}

} // namespace kestrany
