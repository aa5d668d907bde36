/*
 * Recursive descent over the token stream builds PyStmt trees, with one SourceParser cursor shared
 * by every step. parsePyStatementList reads a suite and calls parsePyStatement for each entry;
 * that picks a parser by the leading keyword, and compound statements come back to the list
 * through parseBlock. Expressions are handled in two stages: a scan moves the cursor to find where
 * the range ends, then makePyExpr splits that token range without moving the cursor. The make
 * functions at the end fill a node completely before it is handed out as a pointer to const, so a
 * rewrite builds a new node instead of changing one.
 */
#include "frontends/python/python_front_end.h"

// Python function bodies to statements, on the declaration parser's own
// parser: if/elif/else, while (with the «while True» loop that opens with a
// conditional break rewritten as it is parsed), for as a while loop, return,
// and every other statement kept as the text of its logical line. Blocks are
// found by indentation; every walk stops at eof.

namespace kestrany::frontends::python {

namespace {

using namespace Qt::StringLiterals;

// Depth counting treats the three bracket kinds alike: it tracks how many are open, not which kind
// closes which.
bool isOpening(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}
bool isClosing(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

// Call this right after a scan, while the cursor stands on the first token past the expression. If
// the scan consumed nothing, the last consumed line would belong to a token before the expression,
// so startLine is used for both ends.
PyExpr exprRange(const SourceParser& p, int from, int startLine) {
    const int endLine = p.position > from ? p.lastConsumedLine() : startLine;
    return makePyExpr(p, from, p.position, startLine, endLine);
}

// The terminator is left unconsumed, so the caller decides whether to step over it. A newline or
// dedent token inside brackets does not end the expression.
PyExpr parseExprToTerminator(SourceParser& p) {
    const int from = p.position;
    const int startLine = p.current().line;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (isOpening(kind)) {
            ++depth;
        } else if (isClosing(kind)) {
            // With no bracket open, this closer belongs to something outside the expression. In
            // «f(a)» the depth goes 0, 1, 0 and the scan carries on.
            if (depth == 0)
                break;
            --depth;
        } else if (depth == 0 && (kind == kNewline || kind == kDedent)) {
            break;
        }
        p.advance();
    }
    return exprRange(p, from, startLine);
}

// Only a colon outside brackets ends the header: in «if x[1:2]:» the slice colon is met at depth 1
// and passed, and the last one stops the scan. The newline check keeps a header without a colon
// from running into the next line.
PyExpr parseExprToColon(SourceParser& p) {
    const int from = p.position;
    const int startLine = p.current().line;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (isOpening(kind)) {
            ++depth;
        } else if (isClosing(kind)) {
            // An unmatched closer is stepped over and the depth stays at 0; a negative depth would
            // hide the header's colon and newline from the test below.
            if (depth > 0)
                --depth;
        } else if (depth == 0 && (kind == TokKind::colon || kind == kNewline)) {
            break;
        }
        p.advance();
    }
    return exprRange(p, from, startLine);
}

// The start line comes from the caller, because after an «async» the cursor is already past the
// statement's first token.
PyStmtPtr parseSimpleStmt(SourceParser& p, int startLine) {
    QString text;
    const int endLine = collectLineText(p, text);
    return makeSimple(startLine, endLine, text.trimmed());
}

// try, with, except, finally and a stray else or elif: the header line, and
// the block under it unparsed. The block's tokens are kept in the text: two
// bodies that differ only inside such a block must not compare equal.
PyStmtPtr parseOpaqueStmt(SourceParser& p, int startLine) {
    const int from = p.position;
    bool sawColon = false;
    int endLine = startLine;
    while (!p.atEof() && !p.is(kNewline)) {
        if (p.is(TokKind::colon))
            sawColon = true;
        endLine = p.current().line;
        p.advance();
    }
    QString text = joinTokenTexts(p, from, p.position).trimmed();
    if (p.is(kNewline))
        p.advance();
    // Both conditions are needed. Any colon on the line sets the flag, even one in a slice, and a
    // suite written on the header line, as in «else: x = 1», has no indent after it and is already
    // in the header text.
    if (sawColon && p.is(kIndent)) {
        const int blockFrom = p.position;
        p.advance();
        // The indent just consumed counts as 1. A nested block raises the depth to 2 and back, and
        // the loop ends once the dedent matching the first indent has been consumed.
        int depth = 1;
        while (depth > 0 && !p.atEof()) {
            if (p.is(kIndent)) {
                ++depth;
            } else if (p.is(kDedent)) {
                --depth;
            } else if (!p.current().text.isEmpty()) {
                // A dedent stands on the line of the token after the block,
                // and that line is no part of this statement.
                endLine = p.current().line;
            }
            p.advance();
        }
        const QString block = joinNonEmptyTokenTexts(p.tokens(), blockFrom, p.position);
        if (!block.isEmpty())
            text += u' ' + block;
    }
    return makeSimple(startLine, endLine, std::move(text));
}

PyStmtPtr parseReturn(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    // A return directly followed by the end of its line, its block or the input has no value,
    // which is stored as nullopt and not as an empty expression.
    if (!p.is(kNewline) && !p.atEof() && !p.is(kDedent)) {
        PyExpr value = parseExprToTerminator(p);
        const int endLine = value.endLine;
        if (p.is(kNewline))
            p.advance();
        return makeReturn(startLine, endLine, std::move(value));
    }
    const int endLine = p.current().line;
    if (p.is(kNewline))
        p.advance();
    return makeReturn(startLine, endLine, std::nullopt);
}

// The result is never null, and the callers rely on that when they read the body's end line and
// statements. If the header scan did not stop on a colon, the rest of the line is skipped and the
// block is empty.
PyStmtPtr parseBlock(SourceParser& p, int startLine) {
    if (p.is(TokKind::colon)) {
        p.advance();
        auto [endLine, statements] = parsePyStatementList(p);
        return makeBlock(startLine, endLine, std::move(statements));
    }
    const int endLine = skipLine(p);
    return makeBlock(startLine, endLine, {});
}

PyStmtPtr parseIf(SourceParser& p) {
    // An elif chain recurses once per link.
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    PyExpr condition = parseExprToColon(p);
    PyStmtPtr thenBranch = parseBlock(p, startLine);
    // Looking for an elif or else means skipping newlines first. When neither follows, the cursor
    // goes back so that the look-ahead consumes nothing.
    const int back = p.position;
    skipNewlines(p);
    PyStmtPtr elseBranch;
    if (p.isKeyword(u"elif")) {
        // An elif becomes an if nested in the else branch: «if a / elif b / else» gives if(a, ...,
        // if(b, ..., else)). The recursive call steps over the «elif» word just as it does over
        // «if».
        elseBranch = parseIf(p);
    } else if (p.isKeyword(u"else")) {
        p.advance();
        elseBranch = parseBlock(p, p.current().line);
    } else {
        p.position = back;
    }
    // The statement ends with its last branch; for an elif chain the inner if has already worked
    // out that line.
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    return makeIf(startLine, endLine, std::move(condition), std::move(thenBranch),
                  std::move(elseBranch), {});
}

// Every for loop is a while loop over its header: the target and the
// iterable are kept as the condition's text, so that loops over different
// things do not compare equal.
PyStmtPtr parseFor(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    const int from = p.position;
    int depth = 0;
    while (!p.atEof() && !p.is(kNewline)) {
        const TokKind kind = p.current().kind;
        if (isOpening(kind)) {
            ++depth;
        } else if (isClosing(kind)) {
            if (depth > 0)
                --depth;
        } else if (kind == TokKind::colon && depth == 0) {
            break;
        }
        p.advance();
    }
    // The text «true» stands only when nothing lies between «for» and the colon. The header is
    // stored as plain text without going through makePyExpr, so a conditional inside the iterable
    // is not split into parts.
    PyExpr condition{startLine, startLine, u"true"_s, {}, {}, {}, {}};
    if (p.position > from) {
        condition.text = joinTokenTexts(p, from, p.position);
        condition.endLine = p.lastConsumedLine();
    }
    PyStmtPtr body = parseBlock(p, startLine);
    const int endLine = body->endLine;
    return makeWhile(startLine, endLine, std::move(condition), std::move(body),
                     {u"for-in→while"_s});
}

// True when the first parenthesis is closed by the last character. For «( a ) or ( b )» the depth
// returns to 0 at index 4 while the last index is 13, so the answer is false and the caller adds
// its own parentheses.
bool isWholeGroup(const QString& text) {
    if (!text.startsWith(u'(') || !text.endsWith(u')'))
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'(')
            ++depth;
        else if (text[i] == u')' && --depth == 0)
            return i == text.size() - 1;
    }
    return false;
}

// The condition under which a loop that breaks when `c` holds keeps running:
// c's operand when c is «not x», else «not» before c, parenthesised unless it
// is one token or one group, as a written «while not (...)» reads.
PyExpr loopConditionFromBreak(const PyExpr& c) {
    if (c.negated)
        return *c.negated;
    // «done» becomes «not done», «a > b» becomes «not ( a > b )», and «( a or b )» gets only the
    // «not» in front.
    const bool single = !c.text.contains(u' ') || isWholeGroup(c.text);
    PyExpr negation;
    negation.startLine = c.startLine;
    negation.endLine = c.endLine;
    negation.text = single ? u"not "_s + c.text : u"not ( "_s + c.text + u" )"_s;
    // The operand is recorded beside the text, the same shape makeExprAt gives a written «not», so
    // toParsed passes it on in the same way.
    negation.negated = std::make_shared<PyExpr>(c);
    return negation;
}

PyStmtPtr parseWhile(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    PyExpr condition = parseExprToColon(p);
    PyStmtPtr body = parseBlock(p, startLine);
    const int endLine = body->endLine;
    // The rewrite needs the first statement to be an if without an else whose only statement is
    // «break». «while True» opening with «if x > 9: break» and followed by «x += 1» becomes a loop
    // on «not ( x > 9 )» with just «x += 1» as its body.
    if (normalizeExprText(condition.text) == u"True" && !body->statements.empty()) {
        const PyStmt& head = *body->statements.front();
        if (head.kind == StmtKind::if_ && !head.elseBranch && head.body->kind == StmtKind::block &&
            head.body->statements.size() == 1) {
            const PyStmt& only = *head.body->statements.front();
            if (only.kind == StmtKind::simple && only.text.trimmed() == u"break") {
                // The remaining statements are shared by pointer, not copied as trees. The new
                // block keeps the old block's lines, so the removed if is still inside the range.
                PyStmtList rest(body->statements.begin() + 1, body->statements.end());
                return makeWhile(startLine, endLine, loopConditionFromBreak(head.condition),
                                 makeBlock(body->startLine, body->endLine, std::move(rest)),
                                 {u"while-true-break"_s});
            }
        }
    }
    return makeWhile(startLine, endLine, std::move(condition), std::move(body), {});
}

// The "if" and "else" of a conditional expression at bracket depth 0, or
// {-1, -1}.
std::pair<int, int> findTopLevelConditional(const SourceParser& p, int from, int to) {
    int depth = 0;
    int ifAt = -1;
    for (int i = from; i < to; ++i) {
        const SourceToken& t = p.tokenAt(i);
        if (isOpening(t.kind)) {
            ++depth;
        } else if (isClosing(t.kind)) {
            --depth;
        } else if (depth == 0 && t.kind == TokKind::keyword) {
            // The first «if» pairs with the first «else» after it, which makes chains group to the
            // right: «a if b else c if d else e» splits into a, b and «c if d else e», and the
            // last part is split again by recursion. An «if» at the very start has no value before
            // it and is not taken. After a «lambda» the conditional belongs to the lambda's body,
            // and a «for» before any «if» marks a comprehension, so neither is split.
            if (t.text == u"if" && i != from && ifAt < 0)
                ifAt = i;
            else if (t.text == u"else" && ifAt >= 0)
                return {ifAt, i};
            else if (t.text == u"lambda" || (t.text == u"for" && ifAt < 0))
                return {-1, -1};
        }
    }
    return {-1, -1};
}

} // namespace

namespace {

// Whether tokens [from, to) hold an "and" or an "or" outside brackets. «not»
// binds tighter than both: «not a and b» is «(not a) and b», so its leading
// «not» negates no operand of the whole.
bool hasTopLevelBoolean(const SourceParser& p, int from, int to) {
    // In «not (a and b)» the «and» sits at depth 1 and is not counted, so the whole expression
    // remains a negation.
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const SourceToken& t = p.tokenAt(i);
        if (isOpening(t.kind))
            ++depth;
        else if (isClosing(t.kind))
            --depth;
        else if (depth == 0 && t.kind == TokKind::keyword && (t.text == u"and" || t.text == u"or"))
            return true;
    }
    return false;
}

// Fills e with its text and then at most one structure: the three conditional parts or a negated
// operand. The conditional is tried first because it binds loosest: «not a if c else b» has «not
// a» as its then part.
PyExpr makeExprAt(const SourceParser& p, int from, int to, int startLine, int endLine, int depth) {
    // A chain of conditionals recurses once per link.
    if (depth > kMaxNestingDepth)
        throw ParseFailure("conditional expressions nested too deep");
    PyExpr e;
    e.startLine = startLine;
    e.endLine = endLine;
    if (from >= to)
        return e;
    e.text = joinTokenTexts(p, from, to);
    const auto [i, el] = findTopLevelConditional(p, from, to);
    if (i >= 0) {
        // An empty condition or else part has no token of its own to take a line from, so the line
        // of the «else» is used.
        const int conditionEnd = el - 1 >= i + 1 ? p.tokenAt(el - 1).line : p.tokenAt(el).line;
        const int elseStart = el + 1 < to ? p.tokenAt(el + 1).line : p.tokenAt(el).line;
        // The «if» is never the first token of the range, so i - 1 still lies inside it.
        e.thenPart = std::make_shared<PyExpr>(
            makeExprAt(p, from, i, startLine, p.tokenAt(i - 1).line, depth + 1));
        e.condition = std::make_shared<PyExpr>(
            makeExprAt(p, i + 1, el, p.tokenAt(i + 1).line, conditionEnd, depth + 1));
        e.elsePart =
            std::make_shared<PyExpr>(makeExprAt(p, el + 1, to, elseStart, endLine, depth + 1));
        return e;
    }
    // A run of «not» nests one operand per word; built from the inside out
    // so that no recursion follows the run.
    int nots = 0;
    while (from + nots < to && p.tokenAt(from + nots).kind == TokKind::keyword &&
           p.tokenAt(from + nots).text == u"not")
        ++nots;
    if (nots == 0 || hasTopLevelBoolean(p, from + nots, to))
        return e;
    // The run is built without recursion, but toParsed later follows the negated links
    // recursively, so its length has to be bounded too.
    if (nots > kMaxNestingDepth)
        throw ParseFailure("negation nested too deep");
    PyExprPtr inner = std::make_shared<PyExpr>(
        makeExprAt(p, from + nots, to, from + nots < to ? p.tokenAt(from + nots).line : startLine,
                   endLine, depth + 1));
    // For «not not not a» the operand a is wrapped as «not a» at k = 2 and as «not not a» at k =
    // 1; e itself is the outermost «not» and already holds the full text.
    for (int k = nots - 1; k >= 1; --k) {
        auto node = std::make_shared<PyExpr>();
        node->startLine = p.tokenAt(from + k).line;
        node->endLine = endLine;
        node->text = joinTokenTexts(p, from + k, to);
        node->negated = inner;
        inner = std::move(node);
    }
    e.negated = std::move(inner);
    return e;
}

} // namespace

PyExpr makePyExpr(const SourceParser& p, int from, int to, int startLine, int endLine) {
    return makeExprAt(p, from, to, startLine, endLine, 0);
}

std::pair<int, PyStmtList> parsePyStatementList(SourceParser& p) {
    const NestingGuard guard(p);
    int endLine = p.current().line;
    PyStmtList statements;
    // Every step must move the cursor or the loops below would not end. parsePyStatement can
    // return null without consuming anything, and then one token is dropped here.
    const auto step = [&] {
        const int start = p.position;
        PyStmtPtr statement = parsePyStatement(p);
        if (statement) {
            endLine = statement->endLine;
            statements.push_back(std::move(statement));
        } else if (p.position == start && !p.atEof()) {
            p.advance();
        }
    };
    if (p.is(kNewline)) {
        p.advance();
        // A newline without an indent after it means an empty suite: the list stays empty and the
        // next line is left for the caller.
        if (p.is(kIndent)) {
            p.advance();
            while (!p.atEof() && !p.is(kDedent)) {
                if (p.is(kNewline)) {
                    p.advance();
                    continue;
                }
                step();
            }
            // The dedent is consumed here, so the caller resumes on the first token after the
            // block, where parseIf looks for an elif or else.
            if (p.is(kDedent))
                p.advance();
        }
    } else {
        while (!p.atEof() && !p.is(kNewline)) {
            step();
            // In «if a: return» the return has already consumed its newline. Without this check
            // the loop would go on and take the next line into the body.
            if (p.tokenAt(p.position - 1).kind == kNewline || p.is(TokKind::colon))
                break;
        }
        if (p.is(kNewline))
            p.advance();
    }
    return {endLine, std::move(statements)};
}

// Null means there was no statement. A dedent is left in place because the enclosing list closes
// its block on it, while a newline is consumed.
PyStmtPtr parsePyStatement(SourceParser& p) {
    if (p.atEof() || p.is(kDedent))
        return nullptr;
    if (p.is(kNewline)) {
        p.advance();
        return nullptr;
    }
    const int line = p.current().line;
    if (p.is(TokKind::keyword)) {
        const QStringView k = p.current().text;
        if (k == u"if")
            return parseIf(p);
        if (k == u"for")
            return parseFor(p);
        if (k == u"while")
            return parseWhile(p);
        if (k == u"return")
            return parseReturn(p);
        // «async for» gives the same loop as a plain «for», and the word «async» is not kept in
        // the result.
        if (k == u"async") {
            p.advance();
            if (p.isKeyword(u"for"))
                return parseFor(p);
            if (p.isKeyword(u"with"))
                return parseOpaqueStmt(p, line);
            return parseSimpleStmt(p, line);
        }
        // parseIf consumes the else and elif that belong to it, so an else gets here after a loop
        // or a try; parseFor and parseWhile do not look for one.
        if (k == u"try" || k == u"with" || k == u"else" || k == u"elif" || k == u"except" ||
            k == u"finally")
            return parseOpaqueStmt(p, line);
    }
    return parseSimpleStmt(p, line);
}

// The kind tells which fields carry meaning; those a make function does not set keep their
// defaults.
PyStmtPtr makeSimple(int startLine, int endLine, QString text) {
    auto s = std::make_shared<PyStmt>();
    s->kind = StmtKind::simple;
    s->startLine = startLine;
    s->endLine = endLine;
    s->text = std::move(text);
    return s;
}

PyStmtPtr makeReturn(int startLine, int endLine, std::optional<PyExpr> value) {
    auto s = std::make_shared<PyStmt>();
    s->kind = StmtKind::return_;
    s->startLine = startLine;
    s->endLine = endLine;
    s->value = std::move(value);
    return s;
}

// The rules name the rewrites that produced this loop, and the list is empty for a loop kept as
// written. The body must not be null.
PyStmtPtr makeWhile(int startLine, int endLine, PyExpr condition, PyStmtPtr body,
                    QStringList rules) {
    auto s = std::make_shared<PyStmt>();
    s->kind = StmtKind::while_;
    s->startLine = startLine;
    s->endLine = endLine;
    s->condition = std::move(condition);
    s->body = std::move(body);
    s->rules = std::move(rules);
    return s;
}

// The then branch goes into the same body field that a loop uses. A null else branch means there
// is none.
PyStmtPtr makeIf(int startLine, int endLine, PyExpr condition, PyStmtPtr thenBranch,
                 PyStmtPtr elseBranch, QStringList rules) {
    auto s = std::make_shared<PyStmt>();
    s->kind = StmtKind::if_;
    s->startLine = startLine;
    s->endLine = endLine;
    s->condition = std::move(condition);
    s->body = std::move(thenBranch);
    s->elseBranch = std::move(elseBranch);
    s->rules = std::move(rules);
    return s;
}

PyStmtPtr makeBlock(int startLine, int endLine, PyStmtList statements) {
    auto s = std::make_shared<PyStmt>();
    s->kind = StmtKind::block;
    s->startLine = startLine;
    s->endLine = endLine;
    s->statements = std::move(statements);
    return s;
}

} // namespace kestrany::frontends::python
