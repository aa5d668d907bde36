#include "frontends/java/java_front_end.h"
#include "frontends/tsjs/conditional_lowering.h"

// Java method bodies to statements: blocks, ifs, every loop as a while (for
// loops on the condition "true"), returns, and everything else (switch, try,
// lambdas, local classes) kept whole as text.

namespace kestrany::frontends::java {

namespace {

using namespace Qt::StringLiterals;
using clike::emptyBlock;
using clike::wrapInBlock;

const QString kWhileNoBlock = u"while-noblock"_s;

bool opens(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}
bool closes(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

int lastLineSince(const SourceParser& p, int start, int startLine) {
    return p.position > start ? p.lastConsumedLine() : startLine;
}

// The walk of simple and keyword statements; a keyword statement also ends
// with its first brace group and takes "[" as an ordinary token.
StmtPtr parseWalkedStmt(SourceParser& p, int startLine, bool keywordStatement) {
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
            if (--depth == 0 && keywordStatement)
                break;
        } else if (kind == TokKind::lparen) {
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (kind == TokKind::lbracket && !keywordStatement) {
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

ParsedExpr parseParenCondition(SourceParser& p) {
    const int line = p.current().line;
    if (!p.is(TokKind::lparen))
        return ParsedExpr{line, line, QString(), nullptr};
    p.advance();
    const int from = p.position;
    int depth = 1;
    while (!p.atEof()) {
        if (p.is(TokKind::lparen))
            ++depth;
        else if (p.is(TokKind::rparen) && --depth == 0)
            break;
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
    // An else-if is a branch without braces too.
    if (thenBranch->kind != StmtKind::block) {
        thenBranch = wrapInBlock(thenBranch);
        rules.append(clike::kIfNoBlock);
    }
    if (elseBranch && elseBranch->kind != StmtKind::block) {
        elseBranch = wrapInBlock(elseBranch);
        if (!rules.contains(clike::kIfNoBlock))
            rules.append(clike::kIfNoBlock);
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
    QStringList rules;
    if (body->kind != StmtKind::block)
        rules.append(kWhileNoBlock);
    return makeWhileStmt(startLine, body->endLine, std::move(condition), wrapInBlock(body),
                         std::move(rules));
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

bool isForEachHeader(const SourceParser& p, int from, int to) {
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const TokKind kind = p.tokenAt(i).kind;
        if (opens(kind))
            ++depth;
        else if (closes(kind))
            --depth;
        else if (depth == 0 && kind == TokKind::semi)
            return false;
        else if (depth == 0 && kind == TokKind::colon)
            return true;
    }
    return false;
}

StmtPtr parseFor(SourceParser& p) {
    const NestingGuard guard(p);
    const int startLine = p.current().line;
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
    const QString rule =
        isForEachHeader(p, headerFrom, headerTo) ? u"for-each→while"_s : u"for-c→while"_s;
    const StmtPtr body = statementOrEmpty(p, startLine);
    return makeWhileStmt(startLine, body->endLine,
                         ParsedExpr{startLine, startLine, u"true"_s, nullptr}, wrapInBlock(body),
                         {rule});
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
            k == u"assert" || k == u"synchronized" || k == u"yield")
            return parseWalkedStmt(p, line, true);
        break;
    }
    default:
        break;
    }
    return parseWalkedStmt(p, line, false);
}

} // namespace kestrany::frontends::java
