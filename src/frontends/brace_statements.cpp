/*
 * Turns the tokens of one statement into a statement tree, with a StatementTable settling the
 * points where languages differ. Parser::statement looks at the current token and picks the method
 * for that form, and the methods come back to it, or to parseBlock, for bodies and branches. They
 * share one SourceParser and hand work to each other through its position, so a method has to
 * leave it just past the tokens it took. Forms without structure become the joined text of a token
 * range. Where a spelling is normalised, such as a do loop turned into a while, a rule name on the
 * new statement records it.
 */
#include "frontends/brace_statements.h"

#include "frontends/front_end.h"

#include <algorithm>

// Scans stop at eof or at the "}" of the enclosing block, so malformed input
// never throws here; deep nesting is bounded by NestingGuard.

namespace kestrany::frontends::brace {

namespace {

using namespace Qt::StringLiterals;

// Names of the rules stored on a statement whose shape was normalised: two spellings get the same
// tree, and the rule tells which one stood in the source.
const QString kIfNoBlock = u"if-noblock"_s;
const QString kIfNegSwap = u"if-neg-swap"_s;
const QString kWhileNoBlock = u"while-noblock"_s;
const QString kDoWhileToWhile = u"do-while→while"_s;

bool opens(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}

bool closes(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

StmtPtr emptyBlock(int line) {
    return makeBlockStmt(line, line, {});
}

// A block comes back as the same node; anything else becomes the single child of a new block with
// the statement's own lines. So `if (a) b;` and `if (a) { b; }` get the same shape. The statement
// must not be null.
StmtPtr wrap(const StmtPtr& statement) {
    if (statement->kind == StmtKind::block)
        return statement;
    return makeBlockStmt(statement->startLine, statement->endLine, {statement});
}

// Appends a rule unless it is already there, so an if whose two branches both lack braces records
// "if-noblock" once.
void addRule(QStringList& rules, const QString& rule) {
    if (rules.isEmpty())
        rules = singleRule(rule);
    else if (!rules.contains(rule))
        rules.append(rule);
}

// When nothing was consumed since `start`, the last consumed token belongs to whatever came
// before, so its line would be wrong and the start line is used.
int endLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

ParsedExpr trueCondition(int line) {
    return ParsedExpr{line, line, u"true"_s, nullptr};
}

// Holds references to the token stream and the table and no state of its own, so a new Parser can
// be made for each call; both must outlive it.
class Parser {
  public:
    Parser(SourceParser& p, const StatementTable& t) : p_(p), t_(t) {}

    StmtPtr statement();
    ParsedExpr exprToTerminator();

  private:
    // For bodies and branches that the callers dereference: a body missing at eof becomes an empty
    // block on the line of its keyword instead of a null pointer.
    StmtPtr statementOrEmpty(int line) {
        StmtPtr s = statement();
        return s ? s : emptyBlock(line);
    }
    StmtPtr block() { return parseBlock(p_); }
    // Without a "{" nothing is consumed, so the tokens after a bare header stay for the next
    // statement and are not taken as its body.
    StmtPtr blockOrEmpty(int line) { return p_.is(TokKind::lbrace) ? block() : emptyBlock(line); }

    StmtPtr simple(int startLine);
    StmtPtr keptWhole(int startLine);
    void skipKeptText(bool endAtBraceGroup, bool skipBrackets);
    StmtPtr returnStmt();
    StmtPtr ifStmt();
    StmtPtr bareIf();
    StmtPtr whileStmt();
    StmtPtr doWhile();
    StmtPtr forStmt();
    StmtPtr bareFor();

    ParsedExpr parenCondition();
    // [from, to) of the tokens inside the "(" at the position, which is
    // consumed with its ")"; both the position when there is no "(".
    std::pair<int, int> parenHeader();
    std::pair<int, int> bareHeader();
    ParsedExpr bareIfCondition(int from, int to) const;
    QStringView forRule(int from, int to) const;
    ParsedExpr forCondition(int forLine, int openLine, int from, int to, bool awaited) const;

    SourceParser& p_;
    const StatementTable& t_;
};

// Reads an expression or declaration as text, its ";" included. With every bracket counted, the
// first ";" of `f(a; b);` stands at depth 1 and is text, while the last one stands at depth 0 and
// ends the statement.
StmtPtr Parser::simple(int startLine) {
    const int start = p_.position;
    if (!t_.simpleCountsEveryBracket) {
        skipKeptText(false, true);
    } else {
        int depth = 0;
        while (!p_.atEof()) {
            const TokKind kind = p_.current().kind;
            if (opens(kind)) {
                ++depth;
            } else if (closes(kind)) {
                // A closer at depth 0 belongs to an enclosing construct and is left for it. If it
                // is the very first token, the statement is empty and the position has not moved,
                // so a caller that loops must step on itself.
                if (depth == 0)
                    break;
                --depth;
            } else if (kind == TokKind::semi && depth == 0) {
                p_.advance();
                break;
            }
            p_.advance();
        }
    }
    return makeSimpleStmt(startLine, endLineSince(p_, start, startLine),
                          joinTokenTexts(p_, start, p_.position));
}

// Called with the keyword still current, so the text begins with it. The two table flags decide
// where the text ends.
StmtPtr Parser::keptWhole(int startLine) {
    const int start = p_.position;
    skipKeptText(t_.keptWholeEndsAtBraceGroup, t_.keptWholeSkipsBrackets);
    return makeSimpleStmt(startLine, endLineSince(p_, start, startLine),
                          joinTokenTexts(p_, start, p_.position));
}

// Past a statement kept as text: through its ";" at brace depth 0, or to the
// "}" that closes the enclosing block; parenthesised groups (and bracketed
// ones with `skipBrackets`) are passed whole, and with `endAtBraceGroup` the
// statement also ends after a brace group at depth 0.
void Parser::skipKeptText(bool endAtBraceGroup, bool skipBrackets) {
    // Counts braces and nothing else. In `switch (x) { case 1: f(); }` the group `(x)` is passed
    // whole, "{" makes the depth 1, the inner ";" is ignored there, and "}" brings it back to 0,
    // which ends the statement when `endAtBraceGroup` is set.
    int depth = 0;
    while (!p_.atEof()) {
        const TokKind kind = p_.current().kind;
        if (kind == TokKind::lbrace) {
            ++depth;
            p_.advance();
        } else if (kind == TokKind::rbrace) {
            if (depth == 0)
                break;
            --depth;
            p_.advance();
            if (depth == 0 && endAtBraceGroup)
                break;
        } else if (kind == TokKind::lparen) {
            // Parentheses do not change the depth, so a ";" inside them would end the statement if
            // the group were walked token by token.
            p_.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (kind == TokKind::lbracket && skipBrackets) {
            p_.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        } else if (kind == TokKind::semi && depth == 0) {
            p_.advance();
            break;
        } else {
            p_.advance();
        }
    }
}

// The terminator is left unconsumed, because what it means depends on the caller. For `f(a, b), c`
// the first comma is at depth 1 and passed, and the second is at depth 0 and stops the walk after
// `f(a, b)`.
ParsedExpr Parser::exprToTerminator() {
    const int start = p_.position;
    const int startLine = p_.current().line;
    int depth = 0;
    while (!p_.atEof()) {
        const TokKind kind = p_.current().kind;
        if (opens(kind)) {
            ++depth;
        } else if (closes(kind)) {
            if (depth == 0)
                break;
            --depth;
        } else if ((kind == TokKind::semi || kind == TokKind::comma) && depth == 0) {
            break;
        }
        p_.advance();
    }
    return t_.makeCondition(p_, start, p_.position, startLine, endLineSince(p_, start, startLine));
}

StmtPtr Parser::returnStmt() {
    const int startLine = p_.current().line;
    p_.advance();
    // A "}" is tested here but not consumed, so the enclosing block still finds its end. Without
    // `returnStopsAtBrace`, a return before "}" goes on to the expression path and gets a value
    // made from an empty token range.
    const bool noValue =
        p_.is(TokKind::semi) || (t_.returnStopsAtBrace && (p_.is(TokKind::rbrace) || p_.atEof()));
    if (noValue) {
        const int endLine = p_.current().line;
        if (p_.is(TokKind::semi))
            p_.advance();
        return makeReturnStmt(startLine, endLine, std::nullopt);
    }
    ParsedExpr value = exprToTerminator();
    int endLine = value.endLine;
    if (p_.is(TokKind::semi)) {
        if (t_.returnEndsOnSemicolon)
            endLine = p_.current().line;
        p_.advance();
    }
    return makeReturnStmt(startLine, endLine, std::move(value));
}

// The depth starts at 1 for the "(" already passed. With `(a(b))` at tokens 10 to 15, the ")" at
// 14 lowers the depth from 2 to 1 and the one at 15 to 0, giving the range [11, 15) and position
// 16.
std::pair<int, int> Parser::parenHeader() {
    if (!p_.is(TokKind::lparen))
        return {p_.position, p_.position};
    p_.advance();
    const int from = p_.position;
    int depth = 1;
    while (!p_.atEof()) {
        if (p_.is(TokKind::lparen))
            ++depth;
        else if (p_.is(TokKind::rparen) && --depth == 0)
            break;
        p_.advance();
    }
    const int to = p_.position;
    // At eof there is no ")" to take, and the range runs to the end of the tokens.
    if (p_.is(TokKind::rparen))
        p_.advance();
    return {from, to};
}

// The condition starts on the line of the "(" and ends on that of its last inner token. Without a
// "(" nothing is consumed and the text is empty.
ParsedExpr Parser::parenCondition() {
    const int line = p_.current().line;
    if (!p_.is(TokKind::lparen))
        return ParsedExpr{line, line, QString(), nullptr};
    const auto [from, to] = parenHeader();
    return t_.makeCondition(p_, from, to, line, to > from ? p_.tokenAt(to - 1).line : line);
}

StmtPtr Parser::ifStmt() {
    // An else-if chain and unbraced branches recurse once per level.
    const NestingGuard guard(p_);
    // The guard stands before this branch so that bare ifs are counted too; bareIf takes no guard
    // of its own.
    if (t_.bareHeaders)
        return bareIf();
    const int startLine = p_.current().line;
    p_.advance();
    ParsedExpr condition = parenCondition();
    StmtPtr thenBranch = statementOrEmpty(startLine);
    StmtPtr elseBranch;
    if (p_.isKeyword(u"else")) {
        const int elseLine = p_.current().line;
        p_.advance();
        // An "else" with nothing after it still differs from no else.
        elseBranch = statement();
        if (!elseBranch)
            elseBranch = emptyBlock(elseLine);
    }
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    QStringList rules;
    // The kind has to be looked at before wrapping, because afterwards each branch would look as
    // if it had been written with braces.
    if (thenBranch->kind != StmtKind::block) {
        thenBranch = wrap(thenBranch);
        addRule(rules, kIfNoBlock);
    }
    // An `else if` arrives here as an if statement. It stays a direct child unless the table asks
    // for wrapping, in which case it counts as a branch without braces.
    if (elseBranch && elseBranch->kind != StmtKind::block &&
        (t_.wrapsElseIf || elseBranch->kind != StmtKind::if_)) {
        elseBranch = wrap(elseBranch);
        addRule(rules, kIfNoBlock);
    }
    // `if (!a) b; else c;` becomes an if on `a` with `{ c; }` as then branch and `{ b; }` as else
    // branch, and records "if-noblock" and then "if-neg-swap". This comes after the wrapping so
    // that the swapped branches are already blocks.
    if (t_.swapsNegatedIf && condition.negated) {
        rules.append(kIfNegSwap);
        ParsedExpr operand = *condition.negated;
        // With no else to move up, the then branch becomes an empty block: `if (!a) { b; }` turns
        // into `if (a) {} else { b; }`.
        StmtPtr newThen = elseBranch ? elseBranch : emptyBlock(startLine);
        return makeIfStmt(startLine, endLine, std::move(operand), std::move(newThen),
                          std::move(thenBranch), std::move(rules));
    }
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), std::move(rules));
}

// The tokens of a bare header: up to the "{" that opens the body. A "{" right
// after "]" (a composite literal such as []int{1}) or inside brackets belongs
// to the header.
std::pair<int, int> Parser::bareHeader() {
    const int from = p_.position;
    int depth = 0;
    while (!p_.atEof()) {
        const TokKind kind = p_.current().kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket) {
            ++depth;
        } else if (kind == TokKind::rparen || kind == TokKind::rbracket) {
            // A closer without an opener leaves the depth at 0; below 0, the "{" of the body would
            // no longer be recognised.
            if (depth > 0)
                --depth;
        } else if (kind == TokKind::lbrace) {
            const bool afterBracket =
                p_.position > from && p_.tokenAt(p_.position - 1).kind == TokKind::rbracket;
            if (depth == 0 && !afterBracket)
                break;
            // The group is passed up to and including its "}", so the loop must not advance again
            // or it would miss the token that follows. In `f(T{1}) {` the first "{" is at depth 1
            // and passed here, and the second ends the header.
            p_.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            continue;
        }
        p_.advance();
    }
    return {from, p_.position};
}

// Without an init statement the condition is the header; with one
// (if err := f(); err != nil) the whole header is kept as the text, init
// included, so that a changed init changes the tree, and it has no negated
// operand: swapping or hoisting the branches would move them out of the scope
// that the init opens.
ParsedExpr Parser::bareIfCondition(int from, int to) const {
    // `cut` is the token after the last ";" outside brackets. In `err := f(); err != nil` it lands
    // on the second `err`. It can equal `from` only if no such ";" was seen.
    int cut = from;
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const TokKind kind = p_.tokenAt(i).kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket) {
            ++depth;
        } else if (kind == TokKind::rparen || kind == TokKind::rbracket) {
            if (depth > 0)
                --depth;
        } else if (kind == TokKind::semi && depth == 0) {
            cut = i + 1;
        }
    }
    // An empty header has no token to take a line from, so its start and end lines both stay 0.
    int startLine = 0;
    if (cut < to)
        startLine = p_.tokenAt(cut).line;
    else if (from < to)
        startLine = p_.tokenAt(from).line;
    const int endLine = cut < to ? p_.tokenAt(to - 1).line : startLine;
    if (cut == from)
        return t_.makeCondition(p_, from, to, startLine, endLine);
    return ParsedExpr{from < to ? p_.tokenAt(from).line : startLine, endLine,
                      joinTokenTexts(p_, from, to), nullptr};
}

StmtPtr Parser::bareIf() {
    const int startLine = p_.current().line;
    p_.advance();
    const auto [from, to] = bareHeader();
    ParsedExpr condition = bareIfCondition(from, to);
    StmtPtr thenBranch = blockOrEmpty(startLine);
    StmtPtr elseBranch;
    // An "else" followed by neither "if" nor "{" is left to the statement
    // after the if, which keeps its text.
    if (p_.isKeyword(u"else")) {
        const SourceToken& next = p_.peekToken();
        if (next.kind == TokKind::keyword && textIs(next.text, u"if")) {
            p_.advance();
            // Goes through ifStmt instead of straight back to bareIf, so that the NestingGuard
            // counts each level of an else-if chain.
            elseBranch = ifStmt();
        } else if (next.kind == TokKind::lbrace) {
            p_.advance();
            elseBranch = block();
        }
    }
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), {});
}

StmtPtr Parser::whileStmt() {
    const NestingGuard guard(p_);
    const int startLine = p_.current().line;
    p_.advance();
    ParsedExpr condition = parenCondition();
    const StmtPtr body = statementOrEmpty(startLine);
    QStringList rules;
    // Tested on the unwrapped body, since wrap would hide the missing braces. A body missing at
    // eof is already an empty block and records nothing.
    if (t_.whileNoBlockRule && body->kind != StmtKind::block)
        rules = singleRule(kWhileNoBlock);
    return makeWhileStmt(startLine, body->endLine, std::move(condition), wrap(body),
                         std::move(rules));
}

// A do loop gets the same node as a while loop, and the rule alone keeps them apart. If no "while"
// follows the body, the condition stays `true`. A body without braces is wrapped without a further
// rule.
StmtPtr Parser::doWhile() {
    const NestingGuard guard(p_);
    const int startLine = p_.current().line;
    p_.advance();
    StmtPtr body = wrap(statementOrEmpty(startLine));
    ParsedExpr condition = trueCondition(startLine);
    if (p_.isKeyword(u"while")) {
        p_.advance();
        condition = parenCondition();
    }
    const int endLine = p_.current().line;
    if (p_.is(TokKind::semi))
        p_.advance();
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         singleRule(kDoWhileToWhile));
}

QStringView Parser::forRule(int from, int to) const {
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const SourceToken& token = p_.tokenAt(i);
        // With braces left out of the count, the tokens within `{ a, b }` stay at depth 0 and can
        // match a marker, and so can a brace itself.
        const bool counted = t_.forMarkersCountBraces ||
                             (token.kind != TokKind::lbrace && token.kind != TokKind::rbrace);
        if (counted && opens(token.kind)) {
            ++depth;
        } else if (counted && closes(token.kind)) {
            --depth;
        } else if (depth == 0) {
            if (token.kind == TokKind::semi)
                break;
            // The markers are tried in table order and the first match wins, so a narrower marker
            // has to stand before a wider one of the same kind.
            for (const ForMarker& marker : t_.forMarkers) {
                if (token.kind == marker.kind &&
                    (marker.text.isEmpty() || token.text == marker.text))
                    return marker.rule;
            }
        }
    }
    return t_.forRule;
}

// A header with neither init nor step is a while loop on its middle clause;
// any other header is kept whole, so that a changed init, step, variable or
// collection changes the loop.
ParsedExpr Parser::forCondition(int forLine, int openLine, int from, int to, bool awaited) const {
    if (!awaited) {
        if (from >= to)
            return trueCondition(forLine);
        int firstSemi = -1;
        int secondSemi = -1;
        int semis = 0;
        int depth = 0;
        for (int i = from; i < to; ++i) {
            const TokKind kind = p_.tokenAt(i).kind;
            if (opens(kind)) {
                ++depth;
            } else if (closes(kind)) {
                depth = std::max(depth - 1, 0);
            } else if (kind == TokKind::semi && depth == 0) {
                if (++semis == 1)
                    firstSemi = i;
                else if (semis == 2)
                    secondSemi = i;
            }
        }
        // With `; c ;` at tokens 5 to 7 and `to` at 8, the semicolons are at 5 and 7, so the
        // condition is [6, 7). For `;;` they are adjacent and the condition is `true`. An init
        // clause moves the first ";" away from `from`, and a step moves the second away from the
        // end.
        if (semis == 2 && firstSemi == from && secondSemi == to - 1) {
            if (secondSemi == firstSemi + 1)
                return trueCondition(forLine);
            return t_.makeCondition(p_, firstSemi + 1, secondSemi, openLine,
                                    p_.tokenAt(secondSemi - 1).line);
        }
    }
    // A parenthesised header keeps its parentheses: it is no expression, and a
    // "?" in it (a wildcard type, a conditional in the init) must not make the
    // lowering take it apart as a conditional.
    QString text = joinTokenTexts(p_, from, to);
    if (!t_.bareHeaders)
        text = text.isEmpty() ? u"( )"_s : u"( "_s + text + u" )"_s;
    // The word goes into the text so that an awaited loop and a plain one over the same collection
    // stay different. Awaited headers skip the while-loop reading above.
    if (awaited)
        text = u"await "_s + text;
    return ParsedExpr{openLine, to > from ? p_.tokenAt(to - 1).line : openLine, std::move(text),
                      nullptr};
}

StmtPtr Parser::forStmt() {
    const NestingGuard guard(p_);
    if (t_.bareHeaders)
        return bareFor();
    const int startLine = p_.current().line;
    p_.advance();
    bool awaited = false;
    if (t_.forAwait && p_.isKeyword(u"await")) {
        awaited = true;
        p_.advance();
    }
    const int openLine = p_.current().line;
    const auto [from, to] = parenHeader();
    // The position is already past the ")" here; the rule and the condition both read the header
    // by token index, so neither moves the parser.
    const QStringView rule = forRule(from, to);
    ParsedExpr condition = forCondition(startLine, openLine, from, to, awaited);
    const StmtPtr body = statementOrEmpty(startLine);
    // Missing braces around a for body are not recorded; the rule of the loop's own kind is the
    // one stored.
    return makeWhileStmt(startLine, body->endLine, std::move(condition), wrap(body),
                         singleRule(rule));
}

StmtPtr Parser::bareFor() {
    const int startLine = p_.current().line;
    p_.advance();
    const auto [from, to] = bareHeader();
    ParsedExpr condition = forCondition(startLine, startLine, from, to, false);
    StmtPtr body = blockOrEmpty(startLine);
    // Read before the call below, because the body is moved in the same argument list and may be
    // gone by the time another argument is evaluated.
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         singleRule(t_.forRule));
}

StmtPtr Parser::statement() {
    if (p_.atEof())
        return nullptr;
    // A language's own form goes first so that it can take over even `if` or `for`. A hook that
    // returns nullptr must leave the position alone, as the token is read again from there.
    if (t_.ownStatement) {
        if (StmtPtr own = t_.ownStatement(p_))
            return own;
    }
    const SourceToken& token = p_.current();
    const int line = token.line;
    switch (token.kind) {
    case TokKind::lbrace:
        return block();
    case TokKind::semi:
        // A lone ";" is a statement, so `while (a);` gets a body, which the loop then wraps in a
        // block.
        p_.advance();
        return makeSimpleStmt(line, line, u";"_s);
    case TokKind::keyword: {
        const QStringView k = token.text;
        if (textIs(k, u"if"))
            return ifStmt();
        if (textIs(k, u"for"))
            return forStmt();
        if (textIs(k, u"return"))
            return returnStmt();
        // With the flag off, `while` and `do` are treated like other words: kept whole if the
        // table lists them, otherwise read as a simple statement.
        if (t_.whileAndDoLoops && textIs(k, u"while"))
            return whileStmt();
        if (t_.whileAndDoLoops && textIs(k, u"do"))
            return doWhile();
        if (std::find(t_.keptWholeKeywords.begin(), t_.keptWholeKeywords.end(), k) !=
            t_.keptWholeKeywords.end())
            return keptWhole(line);
        break;
    }
    default:
        break;
    }
    return simple(line);
}

} // namespace

StmtPtr parseStatement(SourceParser& parser, const StatementTable& table) {
    return Parser(parser, table).statement();
}

StmtPtr parseListStatement(SourceParser& parser, const StatementTable& table) {
    if (!table.semicolonsSeparate)
        return parseStatement(parser, table);
    const int start = parser.position;
    while (parser.is(TokKind::semi))
        parser.advance();
    if (parser.atEof())
        return nullptr;
    const int from = parser.position;
    StmtPtr statement = parseStatement(parser, table);
    // For `; ; }` starting at token 4, `from` is 6. The statement parser stops at the "}" without
    // moving, so the position is still 6 and goes back to 4. If no separator was passed, `from`
    // equals `start` and there is nothing to restore.
    if (parser.position == from && from != start) {
        // Only separators before a closing bracket: hand the loop back its
        // position, which it then steps past one token at a time.
        parser.position = start;
    }
    return statement;
}

ParsedExpr parseExprToTerminator(SourceParser& parser, const StatementTable& table) {
    return Parser(parser, table).exprToTerminator();
}

} // namespace kestrany::frontends::brace
