#include "frontends/front_end.h"
#include "frontends/pooled.h"

// The passes that rewrite equivalent constructs into one form, so that the
// lowered trees of, say, a `loop` that breaks at its head and the matching
// `while` hash equal. Each rewrite records its rule name once per function.
// Every language runs these same passes; its FrontEnd says which of them.

namespace kestrany::frontends {

namespace {

const QString kGuardClause = QStringLiteral("guard-clause");
const QString kIfNegSwap = QStringLiteral("if-neg-swap");
const QString kReturnIfFold = QStringLiteral("return-if-fold");
const QString kLoopToWhile = QStringLiteral("loop→while");
const QString kLoopBreakToWhile = QStringLiteral("loop-break→while");
const QString kWhileTrueBreak = QStringLiteral("while-true-break");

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

// The if at the head of a loop's body that only breaks, or nullptr.
const ParsedStmt* breakingHead(const ParsedStmt& loop) {
    if (!loop.body || loop.body->kind != StmtKind::block || loop.body->statements.empty())
        return nullptr;
    const ParsedStmt& head = *loop.body->statements.front();
    if (head.kind != StmtKind::if_ || head.elseBranch || !head.body ||
        head.body->kind != StmtKind::block || head.body->statements.size() != 1 ||
        !isPlainBreak(*head.body->statements.front()))
        return nullptr;
    return &head;
}

// The only statement of a branch when it returns a value, else nullptr.
const ParsedStmt* onlyValuedReturn(const StmtPtr& branch) {
    if (!branch || branch->kind != StmtKind::block || branch->statements.size() != 1)
        return nullptr;
    const ParsedStmt& only = *branch->statements.front();
    return only.kind == StmtKind::return_ && only.value ? &only : nullptr;
}

} // namespace

bool isPlainBreak(const ParsedStmt& statement) {
    // The text is the statement's token texts joined by blanks, so these are
    // exactly the token sequences `break` and `break ;`.
    if (statement.kind != StmtKind::simple)
        return false;
    const QString text = normalizeExprText(statement.text);
    return text == u"break" || text == u"break ;";
}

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
    negation.negated = makePooled<ParsedExpr>(breakCondition);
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
    return normalizeList(statements, true);
}

StmtPtr Normaliser::applyGuardClause(const StmtList& statements) {
    return applyGuard(statements, true);
}

StmtList Normaliser::normalizeList(const StmtList& statements, bool endsBody) {
    if (passes_.guardClause && statements.size() >= 2 &&
        statements.front()->kind == StmtKind::if_) {
        if (StmtPtr guard = applyGuard(statements, endsBody))
            return {std::move(guard)};
    }
    StmtList result;
    result.reserve(statements.size());
    for (const StmtPtr& statement : statements)
        result.push_back(normalizeStmt(statement));
    if (passes_.returnIfFold && result.size() == 1 && result.front()->kind == StmtKind::if_) {
        if (StmtPtr folded = foldReturnIf(*result.front()))
            return {std::move(folded)};
    }
    return result;
}

StmtPtr Normaliser::applyGuard(const StmtList& statements, bool endsBody) {
    if (statements.size() < 2)
        return nullptr;
    const ParsedStmt& first = *statements.front();
    if (first.kind != StmtKind::if_ || !first.condition.negated || first.elseBranch ||
        !first.body || first.body->kind != StmtKind::block || first.body->statements.size() != 1)
        return nullptr;
    const ParsedStmt& guard = *first.body->statements.front();
    if (guard.kind != StmtKind::return_ || (passes_.guardNeedsValuelessReturn && guard.value))
        return nullptr;
    record(kGuardClause);
    const StmtList rest(statements.begin() + 1, statements.end());
    // Each guard nests the rest of the list one level deeper; the rest still
    // ends where the list ended.
    const Level level(*this);
    StmtList normalised = normalizeList(rest, endsBody);
    const int restStart = rest.front()->startLine;
    const int restEnd = rest.back()->endLine;
    // Falling off the end of a body is the same as returning nothing there,
    // and only there: a returned value, or a return from a list that some
    // other statement follows (a loop body, a branch), stays as the else
    // branch, so that the rewrite leaves the function the same way.
    StmtPtr elseBranch;
    if (guard.value || !endsBody)
        elseBranch = first.body;
    return makeIfStmt(first.startLine, restEnd, *first.condition.negated,
                      makeBlockStmt(restStart, restEnd, std::move(normalised)),
                      std::move(elseBranch), {});
}

StmtPtr Normaliser::foldReturnIf(const ParsedStmt& s) {
    if (s.kind != StmtKind::if_)
        return nullptr;
    const ParsedStmt* thenReturn = onlyValuedReturn(s.body);
    const ParsedStmt* elseReturn = onlyValuedReturn(s.elseBranch);
    if (!thenReturn || !elseReturn)
        return nullptr;
    record(kReturnIfFold);
    // The if was normalised first: a negated condition is already swapped.
    return makeReturnStmt(s.startLine, s.endLine,
                          makeConditional(s.startLine, s.endLine, s.condition, *thenReturn->value,
                                          *elseReturn->value));
}

StmtPtr Normaliser::rewriteLoopBreak(const ParsedStmt& loop) {
    const ParsedStmt* head = breakingHead(loop);
    if (!head)
        return nullptr;
    record(kLoopBreakToWhile);
    StmtList rest(loop.body->statements.begin() + 1, loop.body->statements.end());
    return makeWhileStmt(loop.startLine, loop.endLine, loopConditionFromBreak(head->condition),
                         makeBlockStmt(loop.body->startLine, loop.body->endLine, std::move(rest)),
                         {kLoopBreakToWhile});
}

StmtPtr Normaliser::rewriteWhileTrueBreak(const ParsedStmt& loop) {
    if (normalizeExprText(loop.condition.text) != u"true")
        return nullptr;
    const ParsedStmt* head = breakingHead(loop);
    if (!head)
        return nullptr;
    record(kWhileTrueBreak);
    // The head if's own rules (an if-noblock) are not recorded, and the new
    // loop is not tried again: a second breaking if stays in the body.
    const StmtPtr rest =
        makeBlockStmt(loop.body->startLine, loop.body->endLine,
                      StmtList(loop.body->statements.begin() + 1, loop.body->statements.end()));
    return makeWhileStmt(loop.startLine, loop.endLine, loopConditionFromBreak(head->condition),
                         normalizeStmt(rest), loop.rules);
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
        if (passes_.whileTrueBreak) {
            if (StmtPtr loop = rewriteWhileTrueBreak(s))
                return loop;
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
        StmtList statements = normalizeList(s.statements, false);
        if (statements == s.statements)
            return statement;
        return makeBlockStmt(s.startLine, s.endLine, std::move(statements));
    }
    }
    return statement;
}

} // namespace kestrany::frontends
