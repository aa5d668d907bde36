#include "frontends/tsjs/conditional_lowering.h"
#include "frontends/tsjs/tsjs_front_end.h"

// TypeScript and JavaScript bodies to statements: blocks, ifs, every loop as a
// while (for loops on the condition "true"), returns, and everything else kept
// whole as text. The ";" tokens that the tokenizer inserts at line ends are the
// terminators; scans stop at eof or at the "}" of the enclosing block.

namespace kestrany::frontends::tsjs {

namespace {

using namespace Qt::StringLiterals;
using clike::emptyBlock;
using clike::wrapInBlock;

bool opens(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}
bool closes(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

int lastLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

void addRule(QStringList& rules, const QString& rule) {
    if (!rules.contains(rule))
        rules.append(rule);
}

StmtPtr parseSimpleStmt(SourceParser& p, int startLine) {
    const int start = p.position;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (opens(kind)) {
            ++depth;
        } else if (closes(kind)) {
            if (depth == 0)
                break;
            --depth;
        } else if (kind == TokKind::semi && depth == 0) {
            p.advance();
            break;
        }
        p.advance();
    }
    return makeSimpleStmt(startLine, lastLineSince(p, start, startLine),
                          joinTokenTexts(p, start, p.position));
}

StmtPtr parseKeywordStmt(SourceParser& p, int startLine) {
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
            p.advance();
            if (--depth == 0)
                break;
        } else if (kind == TokKind::lparen) {
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (kind == TokKind::lbracket) {
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        } else if (kind == TokKind::semi && depth == 0) {
            p.advance();
            break;
        } else {
            p.advance();
        }
    }
    return makeSimpleStmt(startLine, lastLineSince(p, start, startLine),
                          joinTokenTexts(p, start, p.position));
}

ParsedExpr parseParenCondition(SourceParser& p) {
    const int line = p.current().line;
    if (!p.is(TokKind::lparen))
        return ParsedExpr{line, line, QString(), nullptr};
    p.advance();
    const int from = p.position;
    int depth = 1;
    while (!p.atEof()) {
        if (p.is(TokKind::lparen)) {
            ++depth;
        } else if (p.is(TokKind::rparen) && --depth == 0) {
            break;
        }
        p.advance();
    }
    const int to = p.position;
    ParsedExpr e =
        clike::makeConditionalExpr(p, from, to, line, to > from ? p.tokenAt(to - 1).line : line);
    if (p.is(TokKind::rparen))
        p.advance();
    return e;
}

StmtPtr statementOrEmpty(SourceParser& p, int line) {
    StmtPtr s = parseStatement(p);
    return s ? s : emptyBlock(line);
}

StmtPtr parseIf(SourceParser& p) {
    // An else-if chain recurses once per link.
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
        thenBranch = wrapInBlock(thenBranch);
        addRule(rules, clike::kIfNoBlock);
    }
    if (elseBranch && elseBranch->kind != StmtKind::block && elseBranch->kind != StmtKind::if_) {
        elseBranch = wrapInBlock(elseBranch);
        addRule(rules, clike::kIfNoBlock);
    }
    return makeIfStmt(startLine, endLine, std::move(condition), std::move(thenBranch),
                      std::move(elseBranch), std::move(rules));
}

StmtPtr parseWhile(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    ParsedExpr condition = parseParenCondition(p);
    const StmtPtr body = statementOrEmpty(p, startLine);
    return makeWhileStmt(startLine, body->endLine, std::move(condition), wrapInBlock(body), {});
}

StmtPtr parseDoWhile(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    const StmtPtr body = statementOrEmpty(p, startLine);
    ParsedExpr condition{startLine, startLine, u"true"_s, nullptr};
    if (p.isKeyword(u"while")) {
        p.advance();
        condition = parseParenCondition(p);
    }
    const int endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return makeWhileStmt(startLine, endLine, std::move(condition), wrapInBlock(body),
                         {clike::kDoWhileToWhile});
}

QString forLoopRule(const SourceParser& p, int from, int to) {
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const SourceToken& token = p.tokenAt(i);
        if (opens(token.kind)) {
            ++depth;
        } else if (closes(token.kind)) {
            --depth;
        } else if (depth == 0) {
            if (token.kind == TokKind::keyword && token.text == u"of")
                return u"for-of→while"_s;
            if (token.kind == TokKind::keyword && token.text == u"in")
                return u"for-in→while"_s;
            if (token.kind == TokKind::semi)
                return u"for→while"_s;
        }
    }
    return u"for→while"_s;
}

StmtPtr parseFor(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
    p.advance();
    if (p.isKeyword(u"await"))
        p.advance();
    int headerFrom = p.position;
    int headerTo = p.position;
    if (p.is(TokKind::lparen)) {
        p.advance();
        headerFrom = p.position;
        int depth = 1;
        while (!p.atEof()) {
            if (p.is(TokKind::lparen))
                ++depth;
            else if (p.is(TokKind::rparen) && --depth == 0)
                break;
            p.advance();
        }
        headerTo = p.position;
        if (p.is(TokKind::rparen))
            p.advance();
    }
    const QString rule = forLoopRule(p, headerFrom, headerTo);
    const StmtPtr body = statementOrEmpty(p, startLine);
    return makeWhileStmt(startLine, body->endLine,
                         ParsedExpr{startLine, startLine, u"true"_s, nullptr}, wrapInBlock(body),
                         {rule});
}

StmtPtr parseReturn(SourceParser& p) {
    const int startLine = p.current().line;
    p.advance();
    if (p.is(TokKind::semi) || p.is(TokKind::rbrace) || p.atEof()) {
        const int endLine = p.current().line;
        if (p.is(TokKind::semi))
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

StmtPtr parseScriptBlock(SourceParser& p) {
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

} // namespace

ParsedExpr parseExprToTerminator(SourceParser& p) {
    const int start = p.position;
    const int startLine = p.current().line;
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (opens(kind)) {
            ++depth;
        } else if (closes(kind)) {
            if (depth == 0)
                break;
            --depth;
        } else if ((kind == TokKind::semi || kind == TokKind::comma) && depth == 0) {
            break;
        }
        p.advance();
    }
    return clike::makeConditionalExpr(p, start, p.position, startLine,
                                      lastLineSince(p, start, startLine));
}

StmtPtr parseStatement(SourceParser& p) {
    if (p.atEof())
        return nullptr;
    const SourceToken& token = p.current();
    const int line = token.line;
    switch (token.kind) {
    case TokKind::semi:
        p.advance();
        return makeSimpleStmt(line, line, u";"_s);
    case TokKind::lbrace:
        return parseScriptBlock(p);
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
            k == u"catch" || k == u"finally")
            return parseKeywordStmt(p, line);
        break;
    }
    default:
        break;
    }
    return parseSimpleStmt(p, line);
}

StmtList parseStatementList(const SourceParser& owner, TokenList tokens) {
    try {
        SourceParser p(owner.frontEnd(), std::move(tokens), owner.depth());
        const NestingGuard guard(p);
        StmtList statements;
        while (!p.atEof()) {
            if (p.is(TokKind::semi)) {
                p.advance();
                continue;
            }
            const int start = p.position;
            StmtPtr statement = parseStatement(p);
            if (p.position == start) {
                // A closing bracket that closes nothing: no statement, one step on.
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

} // namespace kestrany::frontends::tsjs
