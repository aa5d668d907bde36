#include "frontends/c/c_front_end.h"
#include "frontends/c/conditional_lowering.h"

// C and C++ function bodies to statements: blocks, ifs, every loop as a while,
// returns, and everything else kept whole as text. Conditions and return
// values are the only expressions read. Scans stop at eof or at the "}" of the
// enclosing block, so malformed input never throws here; deep nesting is
// bounded by the framework's NestingGuard.

namespace kestrany::frontends::c {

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
            if (keywordStmt && depth == 0)
                break;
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
            if (--depth == 0)
                break;
        }
        p.advance();
    }
    const int to = p.position;
    const int endLine = to > from ? p.tokenAt(to - 1).line : openLine;
    ParsedExpr condition = conditional::makeConditionalExpr(p, from, to, openLine, endLine);
    if (p.is(TokKind::rparen))
        p.advance();
    return condition;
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
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), std::move(rules));
}

StmtPtr parseWhile(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    ParsedExpr condition = parseParenCondition(p);
    StmtPtr body = statementOrEmpty(p, startLine);
    const int endLine = body->endLine;
    QStringList rules;
    if (body->kind != StmtKind::block) {
        body = wrap(body);
        rules.append(u"while-noblock"_s);
    }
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

StmtPtr parseFor(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    StmtPtr body = statementOrEmpty(p, startLine);
    const int endLine = body->endLine;
    return makeWhileStmt(startLine, endLine, ParsedExpr{startLine, startLine, u"true"_s, nullptr},
                         wrap(body), {u"for-c→while"_s});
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

StmtPtr parseStatement(SourceParser& p) {
    if (p.atEof())
        return nullptr;
    const SourceToken& token = p.current();
    const int line = token.line;
    if (token.kind == TokKind::hash) {
        // A directive or conditional block inside a body: its text stays, so
        // that an edit inside it still changes the body.
        const PreprocessorToken pp = readPreprocessorToken(token);
        QString text = token.text.toString();
        p.advance();
        return makeSimpleStmt(pp.line, pp.endLine, std::move(text));
    }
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
        if (k == u"break" || k == u"continue" || k == u"goto" || k == u"switch" || k == u"case" ||
            k == u"default")
            return parseSimpleStmt(p, line, true);
        break;
    }
    default:
        break;
    }
    return parseSimpleStmt(p, line, false);
}

} // namespace kestrany::frontends::c
