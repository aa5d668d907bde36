#include "frontends/rust/rust_front_end.h"

// Rust function bodies to statements: blocks, ifs, every loop as a while,
// loop labels, returns, and everything else kept whole as text. Scans stop at
// eof or at the "}" of the enclosing block, so malformed input never throws
// here.

namespace kestrany::frontends::rust {

namespace {

using namespace Qt::StringLiterals;

StmtPtr emptyBlock(int line) {
    return makeBlockStmt(line, line, {});
}

StmtPtr blockOrEmpty(SourceParser& p, int line) {
    return p.is(TokKind::lbrace) ? parseBlock(p) : emptyBlock(line);
}

int endLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

void skipGroup(SourceParser& p) {
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
}

ParsedExpr parseExprToBrace(SourceParser& p) {
    const int start = p.position;
    const int startLine = p.current().line;
    while (!p.atEof() && !p.is(TokKind::lbrace)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket))
            skipGroup(p);
        else
            p.advance();
    }
    return makeExpr(p, start, p.position, startLine, endLineSince(p, start, startLine));
}

ParsedExpr parseExprToTerminator(SourceParser& p) {
    const int start = p.position;
    const int startLine = p.current().line;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace) {
            ++depth;
        } else if (kind == TokKind::rparen || kind == TokKind::rbracket ||
                   kind == TokKind::rbrace) {
            if (depth == 0)
                break;
            --depth;
        } else if ((kind == TokKind::comma || kind == TokKind::semi) && depth == 0) {
            break;
        }
        p.advance();
    }
    return makeExpr(p, start, p.position, startLine, endLineSince(p, start, startLine));
}

// On "let": the whole `let PATTERN = EXPR` is the condition, so that loops
// and ifs that bind different patterns differ. Starting with "let", it never
// has a negated operand: `if let P = !x` is no negated if.
ParsedExpr parseLetCondition(SourceParser& p) {
    const int start = p.position;
    const int startLine = p.current().line;
    p.advance(); // let
    while (!p.atEof() && !p.is(TokKind::eq) && !p.is(TokKind::lbrace)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket))
            skipGroup(p);
        else
            p.advance();
    }
    if (p.is(TokKind::eq))
        p.advance();
    parseExprToBrace(p);
    return makeExpr(p, start, p.position, startLine, endLineSince(p, start, startLine));
}

StmtPtr parseSimpleStmt(SourceParser& p, int startLine) {
    const int start = p.position;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::lbrace) {
            ++depth;
            p.advance();
        } else if (kind == TokKind::rbrace) {
            if (depth == 0)
                break;
            --depth;
            p.advance();
        } else if (kind == TokKind::lparen || kind == TokKind::lbracket) {
            skipGroup(p);
        } else if (kind == TokKind::semi && depth == 0) {
            p.advance();
            break;
        } else {
            p.advance();
        }
    }
    return makeSimpleStmt(startLine, endLineSince(p, start, startLine),
                          joinTokenTexts(p, start, p.position));
}

// match and unsafe: the whole brace group is one statement.
StmtPtr parseOpaqueStmt(SourceParser& p, int startLine) {
    const int start = p.position;
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    if (p.is(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
    if (p.is(TokKind::semi))
        p.advance();
    return makeSimpleStmt(startLine, endLineSince(p, start, startLine),
                          joinTokenTexts(p, start, p.position));
}

StmtPtr parseReturn(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    if (p.is(TokKind::semi)) {
        const int endLine = p.current().line;
        p.advance();
        return makeReturnStmt(startLine, endLine, std::nullopt);
    }
    ParsedExpr value = parseExprToTerminator(p);
    int endLine = value.endLine;
    if (p.is(TokKind::semi)) {
        endLine = p.current().line;
        p.advance();
    }
    return makeReturnStmt(startLine, endLine, std::move(value));
}

StmtPtr parseLoop(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    StmtPtr body = blockOrEmpty(p, startLine);
    ParsedExpr condition{startLine, startLine, u"true"_s, nullptr};
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         singleRule(u"loop→while"));
}

// The condition is the whole header, pattern and iterated expression: loops
// that bind differently or walk different things differ.
StmtPtr parseFor(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    const int headerStart = p.position;
    const int headerLine = p.current().line;
    while (!p.atEof() && !p.isKeyword(u"in") && !p.is(TokKind::lbrace)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    if (p.isKeyword(u"in"))
        p.advance();
    parseExprToBrace(p);
    ParsedExpr condition =
        makeExpr(p, headerStart, p.position, headerLine, endLineSince(p, headerStart, headerLine));
    StmtPtr body = blockOrEmpty(p, startLine);
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         singleRule(u"for-in→while"));
}

StmtPtr parseWhile(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    QStringList rules;
    ParsedExpr condition;
    if (p.isKeyword(u"let")) {
        condition = parseLetCondition(p);
        rules = singleRule(u"while-let");
    } else {
        condition = parseExprToBrace(p);
    }
    StmtPtr body = blockOrEmpty(p, startLine);
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         std::move(rules));
}

StmtPtr parseIf(SourceParser& p) {
    // An else-if chain recurses once per link.
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    QStringList rules;
    ParsedExpr condition;
    if (p.isKeyword(u"let")) {
        condition = parseLetCondition(p);
        rules = singleRule(u"if-let");
    } else {
        condition = parseExprToBrace(p);
    }
    StmtPtr thenBranch = blockOrEmpty(p, startLine);
    StmtPtr elseBranch;
    // An "else" followed by neither is left to start the next statement, so
    // that its token still counts.
    const SourceToken& afterElse = p.peekToken();
    if (p.isKeyword(u"else") &&
        ((afterElse.kind == TokKind::keyword && textIs(afterElse.text, u"if")) ||
         afterElse.kind == TokKind::lbrace)) {
        p.advance();
        if (p.isKeyword(u"if"))
            elseBranch = parseIf(p);
        else
            elseBranch = parseBlock(p);
    }
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), std::move(rules));
}

} // namespace

void skipAttributes(SourceParser& p) {
    while (p.is(TokKind::hash)) {
        p.advance();
        if (p.is(TokKind::bang))
            p.advance();
        if (!p.is(TokKind::lbracket))
            return;
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    }
}

StmtPtr parseStatement(SourceParser& p) {
    // Attributes before a statement are a statement of their own: removing
    // `#[cfg(...)]` from a statement changes what is compiled.
    if (p.is(TokKind::hash)) {
        const int start = p.position;
        const int line = p.current().line;
        while (p.is(TokKind::hash))
            skipAttributes(p);
        return makeSimpleStmt(line, p.lastConsumedLine(), joinTokenTexts(p, start, p.position));
    }
    if (p.atEof())
        return nullptr;
    const SourceToken& token = p.current();
    const int line = token.line;
    switch (token.kind) {
    case TokKind::lbrace:
        return parseBlock(p);
    case TokKind::semi:
        p.advance();
        return makeSimpleStmt(line, line, u";"_s);
    case TokKind::lifetime:
        // The label of a loop or block (`'outer: loop`) is a statement of its
        // own, so that the loop after it still normalises like any other
        // while two loops with different labels stay different.
        if (p.peekToken().kind == TokKind::colon) {
            const int start = p.position;
            p.advance();
            p.advance();
            return makeSimpleStmt(line, p.lastConsumedLine(), joinTokenTexts(p, start, p.position));
        }
        break;
    case TokKind::keyword:
        if (textIs(token.text, u"if"))
            return parseIf(p);
        if (textIs(token.text, u"while"))
            return parseWhile(p);
        if (textIs(token.text, u"for"))
            return parseFor(p);
        if (textIs(token.text, u"loop"))
            return parseLoop(p);
        if (textIs(token.text, u"return"))
            return parseReturn(p);
        if (textIs(token.text, u"match") || textIs(token.text, u"unsafe"))
            return parseOpaqueStmt(p, line);
        break;
    default:
        break;
    }
    return parseSimpleStmt(p, line);
}

} // namespace kestrany::frontends::rust
