#include "frontends/go/go_front_end.h"

// Go function bodies to statements: blocks, ifs, every for loop as a while,
// returns, and everything else kept whole up to its ";" (written or inserted
// at a line end). Scans stop at eof or at the "}" of the enclosing block.

namespace kestrany::frontends::go {

namespace {

using namespace Qt::StringLiterals;

int endLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

void skipGroup(SourceParser& p) {
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    else if (p.is(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
}

StmtPtr parseGoBlock(SourceParser& p);

StmtPtr blockOrEmpty(SourceParser& p, int line) {
    return p.is(TokKind::lbrace) ? parseGoBlock(p) : makeBlockStmt(line, line, {});
}

StmtPtr parseGoBlock(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance(); // "{"
    StmtList statements;
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::semi)) {
            p.advance();
            continue;
        }
        const int start = p.position;
        StmtPtr statement = parseStatement(p);
        if (p.position == start) {
            p.advance();
            continue;
        }
        if (statement)
            statements.push_back(std::move(statement));
    }
    const int endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return makeBlockStmt(startLine, endLine, std::move(statements));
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

ParsedExpr parseExprToTerminator(SourceParser& p) {
    const int startLine = p.current().line;
    const int start = p.position;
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
        } else if ((kind == TokKind::semi || kind == TokKind::comma) && depth == 0) {
            break;
        }
        p.advance();
    }
    return makeExpr(p, start, p.position, startLine, endLineSince(p, start, startLine));
}

StmtPtr parseReturn(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    if (!p.is(TokKind::semi) && !p.is(TokKind::rbrace) && !p.atEof()) {
        ParsedExpr value = parseExprToTerminator(p);
        const int endLine = value.endLine;
        if (p.is(TokKind::semi))
            p.advance();
        return makeReturnStmt(startLine, endLine, std::move(value));
    }
    const int endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return makeReturnStmt(startLine, endLine, std::nullopt);
}

// The tokens of an if or for header: up to the "{" that opens the body. A "{"
// right after "]" (a composite literal such as []int{1}) or inside brackets
// belongs to the header.
std::pair<int, int> scanGoHeader(SourceParser& p) {
    const int from = p.position;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket) {
            ++depth;
        } else if (kind == TokKind::rparen || kind == TokKind::rbracket) {
            if (depth > 0)
                --depth;
        } else if (kind == TokKind::lbrace) {
            const bool afterBracket =
                p.position > from && p.tokenAt(p.position - 1).kind == TokKind::rbracket;
            if (depth == 0 && !afterBracket)
                break;
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            continue;
        }
        p.advance();
    }
    return {from, p.position};
}

// The condition of an if header. Without an init statement it is the header;
// with one (if err := f(); err != nil) the whole header is kept as the text,
// init included, so that a changed init changes the tree, and it has no
// negated operand: swapping or hoisting the branches would move them out of
// the scope that the init opens.
ParsedExpr makeGoCondition(const SourceParser& p, int from, int to) {
    int cut = from;
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const TokKind kind = p.tokenAt(i).kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket) {
            ++depth;
        } else if (kind == TokKind::rparen || kind == TokKind::rbracket) {
            if (depth > 0)
                --depth;
        } else if (kind == TokKind::semi && depth == 0) {
            cut = i + 1;
        }
    }
    int startLine = 0;
    if (cut < to)
        startLine = p.tokenAt(cut).line;
    else if (from < to)
        startLine = p.tokenAt(from).line;
    const int endLine = cut < to ? p.tokenAt(to - 1).line : startLine;
    if (cut == from)
        return makeExpr(p, from, to, startLine, endLine);
    ParsedExpr whole{from < to ? p.tokenAt(from).line : startLine, endLine,
                     joinTokenTexts(p, from, to), nullptr};
    return whole;
}

StmtPtr parseIf(SourceParser& p) {
    // An else-if chain recurses once per link.
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    const auto [from, to] = scanGoHeader(p);
    ParsedExpr condition = makeGoCondition(p, from, to);
    StmtPtr thenBranch = blockOrEmpty(p, startLine);
    StmtPtr elseBranch;
    if (p.isKeyword(u"else")) {
        p.advance();
        if (p.isKeyword(u"if"))
            elseBranch = parseIf(p);
        else if (p.is(TokKind::lbrace))
            elseBranch = parseGoBlock(p);
    }
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), {});
}

// Every for loop is a while loop. Its condition is the header's text, "true"
// for an endless loop: the forms differ in meaning, so two loops that differ
// only in their headers must not compare equal.
StmtPtr parseFor(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    const auto [from, to] = scanGoHeader(p);
    StmtPtr body = blockOrEmpty(p, startLine);
    ParsedExpr condition{startLine, startLine, u"true"_s, nullptr};
    if (from < to) {
        condition.text = joinTokenTexts(p, from, to);
        condition.endLine = p.tokenAt(to - 1).line;
    }
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         {u"for→while"_s});
}

} // namespace

StmtPtr parseStatement(SourceParser& p) {
    if (p.atEof())
        return nullptr;
    const SourceToken& token = p.current();
    if (token.kind == TokKind::lbrace)
        return parseGoBlock(p);
    if (token.kind == TokKind::keyword) {
        if (token.text == u"if")
            return parseIf(p);
        if (token.text == u"for")
            return parseFor(p);
        if (token.text == u"return")
            return parseReturn(p);
    }
    return parseSimpleStmt(p, token.line);
}

StmtList parseGoStatementList(const SourceParser& owner, TokenList tokens) {
    try {
        SourceParser p(owner.frontEnd(), std::move(tokens), owner.depth());
        const NestingGuard guard(p);
        StmtList statements;
        while (!p.atEof()) {
            while (p.is(TokKind::semi))
                p.advance();
            if (p.atEof())
                break;
            const int start = p.position;
            StmtPtr statement = parseStatement(p);
            if (p.position == start) {
                // A "}" that closes nothing: no statement, one step on.
                p.advance();
                continue;
            }
            if (statement)
                statements.push_back(std::move(statement));
        }
        return statements;
    } catch (const std::exception&) {
        // A broken body costs the body only.
        return {};
    }
}

} // namespace kestrany::frontends::go
