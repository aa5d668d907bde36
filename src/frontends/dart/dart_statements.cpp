#include "frontends/c/conditional_lowering.h"
#include "frontends/dart/dart_front_end.h"

// Dart function bodies to statements: blocks, ifs, every loop as a while,
// returns, and everything else kept whole as text. Unlike the template, the
// parser swaps a negated if itself and records "if-neg-swap". Scans stop at eof
// or at the "}" of the enclosing block, so malformed input never throws here;
// deep nesting is bounded by the framework's NestingGuard.

namespace kestrany::frontends::dart {

namespace {

using namespace Qt::StringLiterals;

StmtPtr emptyBlock(int line) {
    return makeBlockStmt(line, line, {});
}

StmtPtr wrap(const StmtPtr& statement) {
    if (statement->kind == StmtKind::block)
        return statement;
    return makeBlockStmt(statement->startLine, statement->endLine, {statement});
}

int endLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

// A keyword statement skips only parenthesised groups whole.
StmtPtr parseSimpleStmt(SourceParser& p, int startLine, bool keywordStmt) {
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
        } else if (kind == TokKind::lparen) {
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (kind == TokKind::lbracket && !keywordStmt) {
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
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

ParsedExpr parseParenCondition(SourceParser& p) {
    if (!p.is(TokKind::lparen)) {
        const int line = p.current().line;
        return ParsedExpr{line, line, QString(), nullptr};
    }
    const int openLine = p.current().line;
    p.advance();
    const int from = p.position;
    int depth = 1;
    while (!p.atEof()) {
        if (p.is(TokKind::lparen)) {
            ++depth;
        } else if (p.is(TokKind::rparen)) {
            if (depth == 1)
                break;
            --depth;
        }
        p.advance();
    }
    const int to = p.position;
    const int endLine = to > from ? p.tokenAt(to - 1).line : openLine;
    if (p.is(TokKind::rparen))
        p.advance();
    return conditional::makeConditionalExpr(p, from, to, openLine, endLine);
}

StmtPtr statementOrEmpty(SourceParser& p, int line) {
    StmtPtr statement = parseStatement(p);
    return statement ? statement : emptyBlock(line);
}

StmtPtr parseIf(SourceParser& p) {
    // An else-if chain and unbraced branches recurse once per level.
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    ParsedExpr condition = parseParenCondition(p);
    StmtPtr thenBranch = statementOrEmpty(p, startLine);
    StmtPtr elseBranch;
    if (p.isKeyword(u"else")) {
        p.advance();
        elseBranch = parseStatement(p);
    }
    const int endLine = elseBranch ? elseBranch->endLine : thenBranch->endLine;
    QStringList rules;
    if (thenBranch->kind != StmtKind::block) {
        thenBranch = wrap(thenBranch);
        rules.append(u"if-noblock"_s);
    }
    if (elseBranch && elseBranch->kind != StmtKind::block) {
        elseBranch = wrap(elseBranch);
        if (!rules.contains(u"if-noblock"_s))
            rules.append(u"if-noblock"_s);
    }
    if (condition.negated) {
        rules.append(u"if-neg-swap"_s);
        ParsedExpr operand = *condition.negated;
        StmtPtr newThen = elseBranch ? elseBranch : emptyBlock(startLine);
        return makeIfStmt(startLine, endLine, std::move(operand), std::move(newThen),
                          std::move(thenBranch), std::move(rules));
    }
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), std::move(rules));
}

StmtPtr parseWhile(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    ParsedExpr condition = parseParenCondition(p);
    StmtPtr body = statementOrEmpty(p, startLine);
    QStringList rules;
    if (body->kind != StmtKind::block) {
        body = wrap(body);
        rules.append(u"while-noblock"_s);
    }
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         std::move(rules));
}

StmtPtr parseDoWhile(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    StmtPtr body = wrap(statementOrEmpty(p, startLine));
    ParsedExpr condition{startLine, startLine, u"true"_s, nullptr};
    if (p.isKeyword(u"while")) {
        p.advance();
        condition = parseParenCondition(p);
    }
    const int endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return makeWhileStmt(startLine, endLine, std::move(condition), std::move(body),
                         {u"do-while→while"_s});
}

bool forHeaderHasIn(const TokenList& header) {
    int depth = 0;
    for (const SourceToken& token : header) {
        if (token.kind == TokKind::lparen || token.kind == TokKind::lbracket) {
            ++depth;
        } else if (token.kind == TokKind::rparen || token.kind == TokKind::rbracket) {
            --depth;
        } else if (depth == 0) {
            if (token.kind == TokKind::keyword && token.text == u"in")
                return true;
            if (token.kind == TokKind::semi)
                return false;
        }
    }
    return false;
}

StmtPtr parseFor(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    TokenList header;
    if (p.is(TokKind::lparen)) {
        p.advance();
        int depth = 1;
        while (!p.atEof()) {
            if (p.is(TokKind::lparen)) {
                ++depth;
            } else if (p.is(TokKind::rparen) && --depth == 0) {
                p.advance();
                break;
            }
            header.push_back(p.current());
            p.advance();
        }
    }
    StmtPtr body = wrap(statementOrEmpty(p, startLine));
    const QString rule = forHeaderHasIn(header) ? u"for-in→while"_s : u"for-c→while"_s;
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, ParsedExpr{startLine, startLine, u"true"_s, nullptr},
                         std::move(body), {rule});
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

} // namespace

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
        } else if ((kind == TokKind::semi || kind == TokKind::comma) && depth == 0) {
            break;
        }
        p.advance();
    }
    return conditional::makeConditionalExpr(p, start, p.position, startLine,
                                            endLineSince(p, start, startLine));
}

StmtPtr parseStatement(SourceParser& p) {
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
    case TokKind::keyword: {
        const QStringView k = token.text;
        if (k == u"if")
            return parseIf(p);
        if (k == u"while")
            return parseWhile(p);
        if (k == u"do")
            return parseDoWhile(p);
        if (k == u"for")
            return parseFor(p);
        if (k == u"return")
            return parseReturn(p);
        if (k == u"break" || k == u"continue" || k == u"throw" || k == u"try" || k == u"switch" ||
            k == u"assert" || k == u"await")
            return parseSimpleStmt(p, line, true);
        break;
    }
    default:
        break;
    }
    return parseSimpleStmt(p, line, false);
}

} // namespace kestrany::frontends::dart
