#include "frontends/front_end.h"

// The passes that rewrite equivalent constructs into one form, so that the
// lowered trees of, say, a `loop` that breaks at its head and the matching
// `while` hash equal. Each rewrite records its rule name once per function.

namespace kestrany::frontends {

namespace {

const QString kGuardClause = QStringLiteral("guard-clause");
const QString kIfNegSwap = QStringLiteral("if-neg-swap");
const QString kLoopToWhile = QStringLiteral("loop→while");
const QString kLoopBreakToWhile = QStringLiteral("loop-break→while");

bool isWholeGroup(const QString& text) {
    // "( ... )" whose first "(" closes at the very end.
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

} // namespace

ParsedExpr loopConditionFromBreak(const ParsedExpr& breakCondition) {
    if (breakCondition.negated)
        return *breakCondition.negated;
    // Written as the expression parser gives "!" followed by the tokens, so that
    // `while !done` reads the same. More than one token is parenthesised: the
    // loop runs while the whole condition is false.
    const QString& text = breakCondition.text;
    const bool single = !text.contains(u' ') || isWholeGroup(text);
    ParsedExpr negation;
    negation.startLine = breakCondition.startLine;
    negation.endLine = breakCondition.endLine;
    negation.text =
        single ? QStringLiteral("! ") + text : QStringLiteral("! ( ") + text + QStringLiteral(" )");
    negation.negated = std::make_shared<ParsedExpr>(breakCondition);
    return negation;
}

void Normaliser::record(const QString& rule) {
    if (!rules_.contains(rule))
        rules_.append(rule);
}

Normaliser::Level::Level(Normaliser& owner) : owner_(owner) {
    if (++owner_.depth_ > kMaxNestingDepth) {
        --owner_.depth_;
        throw ParseFailure("normalisation nested too deep");
    }
}

StmtList Normaliser::normalizeStmtList(const StmtList& statements) {
    if (passes_.guardClause && statements.size() >= 2 &&
        statements.front()->kind == StmtKind::if_) {
        if (StmtPtr guard = applyGuardClause(statements))
            return {std::move(guard)};
    }
    StmtList result;
    result.reserve(statements.size());
    for (const StmtPtr& statement : statements)
        result.push_back(normalizeStmt(statement));
    return result;
}

StmtPtr Normaliser::applyGuardClause(const StmtList& statements) {
    if (statements.size() < 2)
        return nullptr;
    const ParsedStmt& first = *statements.front();
    if (first.kind != StmtKind::if_ || !first.condition.negated || first.elseBranch ||
        first.body->kind != StmtKind::block || first.body->statements.size() != 1 ||
        first.body->statements.front()->kind != StmtKind::return_)
        return nullptr;
    record(kGuardClause);
    const StmtList rest(statements.begin() + 1, statements.end());
    // Each guard nests the rest of the list one level deeper.
    const Level level(*this);
    StmtList normalised = normalizeStmtList(rest);
    const int restStart = rest.front()->startLine;
    const int restEnd = rest.back()->endLine;
    return makeIfStmt(first.startLine, restEnd, *first.condition.negated,
                      makeBlockStmt(restStart, restEnd, std::move(normalised)), nullptr, {});
}

StmtPtr Normaliser::rewriteLoopBreak(const ParsedStmt& loop) {
    if (!loop.body || loop.body->kind != StmtKind::block || loop.body->statements.empty())
        return nullptr;
    const ParsedStmt& head = *loop.body->statements.front();
    if (head.kind != StmtKind::if_ || head.elseBranch || head.body->kind != StmtKind::block ||
        head.body->statements.size() != 1)
        return nullptr;
    const ParsedStmt& only = *head.body->statements.front();
    if (only.kind != StmtKind::simple || !only.text.startsWith(QLatin1String("break")))
        return nullptr;
    record(kLoopBreakToWhile);
    StmtList rest(loop.body->statements.begin() + 1, loop.body->statements.end());
    return makeWhileStmt(loop.startLine, loop.endLine, loopConditionFromBreak(head.condition),
                         makeBlockStmt(loop.body->startLine, loop.body->endLine, std::move(rest)),
                         {kLoopBreakToWhile});
}

StmtPtr Normaliser::normalizeStmt(const StmtPtr& statement) {
    const Level level(*this);
    const ParsedStmt& s = *statement;
    switch (s.kind) {
    case StmtKind::simple:
    case StmtKind::return_:
        return statement;
    case StmtKind::while_: {
        for (const QString& rule : s.rules)
            record(rule);
        if (passes_.loopBreakRewrite && s.rules.contains(kLoopToWhile)) {
            if (StmtPtr loop = rewriteLoopBreak(s)) {
                return makeWhileStmt(s.startLine, s.endLine, loop->condition,
                                     normalizeStmt(loop->body), loop->rules);
            }
        }
        StmtPtr body = normalizeStmt(s.body);
        // Statements are immutable: one that no pass changed is shared, not rebuilt.
        if (body == s.body)
            return statement;
        return makeWhileStmt(s.startLine, s.endLine, s.condition, std::move(body), s.rules);
    }
    case StmtKind::if_: {
        for (const QString& rule : s.rules)
            record(rule);
        StmtPtr thenBranch = normalizeStmt(s.body);
        StmtPtr elseBranch = s.elseBranch ? normalizeStmt(s.elseBranch) : nullptr;
        if (passes_.negatedIfSwap && s.condition.negated) {
            record(kIfNegSwap);
            if (!elseBranch)
                elseBranch = makeBlockStmt(s.startLine, s.startLine, {});
            return makeIfStmt(s.startLine, s.endLine, *s.condition.negated, std::move(elseBranch),
                              std::move(thenBranch), s.rules);
        }
        if (thenBranch == s.body && elseBranch == s.elseBranch)
            return statement;
        return makeIfStmt(s.startLine, s.endLine, s.condition, std::move(thenBranch),
                          std::move(elseBranch), s.rules);
    }
    case StmtKind::block: {
        StmtList statements = normalizeStmtList(s.statements);
        if (statements == s.statements)
            return statement;
        return makeBlockStmt(s.startLine, s.endLine, std::move(statements));
    }
    }
    return statement;
}

} // namespace kestrany::frontends
