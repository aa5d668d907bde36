/*
 * Rewrites parsed statement bodies into a few regular shapes and turns them into usir nodes.
 * lowerBody runs two passes in order: the normalise methods build new statement lists, then the
 * lower methods walk the result and split conditional expressions into if nodes. Both passes add
 * the names of the rules they apply to one shared list. They also share one depth count, kept
 * through Level, which throws when the nesting goes too deep.
 */
#include "frontends/tsjs/conditional_lowering.h"

namespace kestrany::frontends::clike {

namespace {

const QString kGuardClause = QStringLiteral("guard-clause");
const QString kIfNegSwap = QStringLiteral("if-neg-swap");

bool opensGroup(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace;
}
bool closesGroup(TokKind kind) {
    return kind == TokKind::rparen || kind == TokKind::rbracket || kind == TokKind::rbrace;
}

QString joinTexts(const TokenList& tokens, int from, int to) {
    QString text;
    for (int i = from; i < to; ++i) {
        if (i > from)
            text += u' ';
        text += tokens[static_cast<std::size_t>(i)].text;
    }
    return text;
}

// A return made by the fold carries the if it came from: `condition` is the
// if's condition and `body` and `elseBranch` are the two returns, so that the
// lowering builds the conditional from its parts instead of splitting the
// joined text again (whose first "?" may belong to the condition).
bool isFoldedReturn(const ParsedStmt& s) {
    return s.kind == StmtKind::return_ && s.body && s.elseBranch;
}

} // namespace

// Returns the positions of the first "?" outside brackets and of the ":" that belongs to it, or
// nothing when either is missing. In "a ? b ? c : d : e" the "?" at 1 is kept, the one at 3 raises
// open to 1, the ":" at 5 takes it back to 0, and the ":" at 7 is the match: (1, 7).
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to) {
    int depth = 0;
    int question = -1;
    int open = 0;
    for (int i = from; i < to; ++i) {
        const TokKind kind = tokens[static_cast<std::size_t>(i)].kind;
        if (opensGroup(kind)) {
            ++depth;
        } else if (closesGroup(kind)) {
            // A closing bracket whose opener lies before the range must not push the depth below
            // zero, or later "?" and ":" would no longer count as top level.
            if (depth > 0)
                --depth;
        } else if (depth == 0 && kind == TokKind::question) {
            if (question < 0)
                question = i;
            else
                ++open;
        } else if (depth == 0 && kind == TokKind::colon && question >= 0) {
            if (open == 0)
                return std::make_pair(question, i);
            --open;
        }
    }
    return std::nullopt;
}

ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine) {
    // In "!a ? b : c" the "!" applies to a alone. The expression is built here with a null negated
    // part, so that neither the guard rule nor the if swap takes the whole text for a negation.
    if (from < to && parser.tokenAt(from).kind == TokKind::bang &&
        findTernary(parser.tokens(), from, to)) {
        return ParsedExpr{startLine, endLine, joinTokenTexts(parser, from, to), nullptr};
    }
    return makeExpr(parser, from, to, startLine, endLine);
}

StmtPtr emptyBlock(int line) {
    return makeBlockStmt(line, line, {});
}

StmtPtr wrapInBlock(const StmtPtr& statement) {
    if (statement->kind == StmtKind::block)
        return statement;
    return makeBlockStmt(statement->startLine, statement->endLine, {statement});
}

std::optional<QVariantMap> rulesAttribute(const QStringList& rules) {
    if (rules.isEmpty())
        return std::nullopt;
    QVariantMap attributes;
    attributes.insert(QString::fromUtf16(kNormRulesAttribute), rules);
    return attributes;
}

BodyLowering::Level::Level(BodyLowering& owner) : owner_(owner) {
    if (++owner_.depth_ > kMaxNestingDepth) {
        // A constructor that throws leaves no object to destroy, so the count is taken back by
        // hand. Otherwise a caller that catches the failure and goes on would keep one level too
        // many.
        --owner_.depth_;
        throw ParseFailure("body nested too deep");
    }
}

void BodyLowering::record(const QString& rule) {
    if (!rules_.contains(rule))
        rules_.append(rule);
}

std::vector<UsirNode> BodyLowering::lowerBody(const StmtList& body) {
    const StmtList normalised = normalizeStmtList(body);
    std::vector<UsirNode> nodes;
    nodes.reserve(normalised.size());
    for (const StmtPtr& statement : normalised)
        nodes.push_back(lowerStmt(*statement));
    return nodes;
}

StmtList BodyLowering::normalizeStmtList(const StmtList& statements) {
    const Level level(*this);
    // The guard test needs the statements as parsed: normalizeStmt would give the leading negated
    // if an else, which applyGuardClause does not accept. The early return misses no fold, because
    // the rewritten if has no else.
    if (statements.size() >= 2 && statements.front()->kind == StmtKind::if_) {
        if (StmtPtr guard = applyGuardClause(statements))
            return {std::move(guard)};
    }
    StmtList result;
    result.reserve(statements.size());
    for (const StmtPtr& statement : statements)
        result.push_back(normalizeStmt(statement));
    // Folding comes after the members are normalised, so "if (!a) { return 1; } else { return 2;
    // }" arrives with its branches already exchanged and becomes "a ? 2 : 1". An inner if that
    // folded leaves a single return in its block, which lets the outer if fold too.
    if (result.size() == 1 && result.front()->kind == StmtKind::if_) {
        if (StmtPtr folded = foldReturnIf(*result.front()))
            return {std::move(folded)};
    }
    return result;
}

// Turns "if (!a) { return; } b; c;" into "if (a) { b; c; }". The rest goes through
// normalizeStmtList, so a second guard at its start nests inside the first and adds to the depth
// count. On null, nothing was recorded.
StmtPtr BodyLowering::applyGuardClause(const StmtList& statements) {
    if (statements.size() < 2)
        return nullptr;
    const ParsedStmt& first = *statements.front();
    if (first.kind != StmtKind::if_ || !first.condition.negated || first.elseBranch ||
        first.body->kind != StmtKind::block || first.body->statements.size() != 1)
        return nullptr;
    const ParsedStmt& guard = *first.body->statements.front();
    // With guardNeedsValuelessReturn set, a guard that returns a value is refused and gets the
    // ordinary if handling.
    if (guard.kind != StmtKind::return_ || (language_.guardNeedsValuelessReturn && guard.value))
        return nullptr;
    record(kGuardClause);
    const StmtList rest(statements.begin() + 1, statements.end());
    StmtList normalised = normalizeStmtList(rest);
    const int restStart = rest.front()->startLine;
    const int restEnd = rest.back()->endLine;
    return makeIfStmt(first.startLine, restEnd, *first.condition.negated,
                      makeBlockStmt(restStart, restEnd, std::move(normalised)), nullptr, {});
}

StmtPtr BodyLowering::foldReturnIf(const ParsedStmt& s) {
    if (s.kind != StmtKind::if_ || !s.elseBranch)
        return nullptr;
    // Gives the return of a block that holds nothing else, or null. A return without a value is
    // refused, because a conditional needs an operand on both sides.
    const auto singleReturn = [](const StmtPtr& branch) -> StmtPtr {
        if (branch->kind != StmtKind::block || branch->statements.size() != 1)
            return nullptr;
        const StmtPtr& only = branch->statements.front();
        return only->kind == StmtKind::return_ && only->value ? only : nullptr;
    };
    const StmtPtr thenReturn = singleReturn(s.body);
    const StmtPtr elseReturn = singleReturn(s.elseBranch);
    if (!thenReturn || !elseReturn)
        return nullptr;
    record(kReturnIfFold);
    // When a branch is itself a folded return, its joined text goes into this one, as in "a ? b ?
    // 1 : 2 : 3". lowerStmt hands that inner text to lowerExpr, which splits it again.
    ParsedExpr value{s.startLine, s.endLine,
                     s.condition.text + QStringLiteral(" ? ") + thenReturn->value->text +
                         QStringLiteral(" : ") + elseReturn->value->text,
                     nullptr};
    auto folded = std::make_shared<ParsedStmt>();
    folded->kind = StmtKind::return_;
    folded->startLine = s.startLine;
    folded->endLine = s.endLine;
    folded->value = std::move(value);
    folded->condition = s.condition;
    folded->body = thenReturn;
    folded->elseBranch = elseReturn;
    return folded;
}

// Turns "while (true) { if (c) { break; } x; }" into a loop that tests at its head, with x as the
// body. Only the first statement is looked at: work done before a later break would be skipped on
// the last round if the test moved to the head.
StmtPtr BodyLowering::rewriteWhileTrueBreak(const ParsedStmt& loop) {
    if (normalizeExprText(loop.condition.text) != u"true" || !loop.body ||
        loop.body->kind != StmtKind::block || loop.body->statements.empty())
        return nullptr;
    const ParsedStmt& head = *loop.body->statements.front();
    if (head.kind != StmtKind::if_ || head.elseBranch || head.body->kind != StmtKind::block ||
        head.body->statements.size() != 1)
        return nullptr;
    const ParsedStmt& only = *head.body->statements.front();
    if (only.kind != StmtKind::simple)
        return nullptr;
    QString word = only.text;
    word.remove(u';');
    // The text must be a bare break. "break outer;" leaves a different loop, so it cannot become
    // the condition of this one.
    if (word.trimmed() != u"break")
        return nullptr;
    record(kWhileTrueBreak);
    const StmtPtr rest =
        makeBlockStmt(loop.body->startLine, loop.body->endLine,
                      StmtList(loop.body->statements.begin() + 1, loop.body->statements.end()));
    return makeWhileStmt(loop.startLine, loop.endLine, loopConditionFromBreak(head.condition),
                         normalizeStmt(rest), loop.rules);
}

StmtPtr BodyLowering::normalizeStmt(const StmtPtr& statement) {
    const Level level(*this);
    const ParsedStmt& s = *statement;
    switch (s.kind) {
    case StmtKind::simple:
    case StmtKind::return_:
        return statement;
    case StmtKind::while_: {
        // Recorded before the rewrite is tried, because rewriteWhileTrueBreak records just its own
        // rule and passes the loop's rules on to the new node.
        for (const QString& rule : s.rules)
            record(rule);
        if (language_.whileTrueBreak) {
            if (StmtPtr rewritten = rewriteWhileTrueBreak(s))
                return rewritten;
        }
        return makeWhileStmt(s.startLine, s.endLine, s.condition, normalizeStmt(s.body), s.rules);
    }
    case StmtKind::if_: {
        for (const QString& rule : s.rules)
            record(rule);
        StmtPtr thenBranch = normalizeStmt(s.body);
        StmtPtr elseBranch = s.elseBranch ? normalizeStmt(s.elseBranch) : nullptr;
        // Reached by negated ifs that did not match the guard clause. "if (!a) { b; }" becomes "if
        // (a) {} else { b; }": the missing else needs an empty block, since it moves to the then
        // position, which lowerStmt dereferences without a test.
        if (s.condition.negated) {
            record(kIfNegSwap);
            if (!elseBranch)
                elseBranch = emptyBlock(s.startLine);
            return makeIfStmt(s.startLine, s.endLine, *s.condition.negated, std::move(elseBranch),
                              std::move(thenBranch), s.rules);
        }
        return makeIfStmt(s.startLine, s.endLine, s.condition, std::move(thenBranch),
                          std::move(elseBranch), s.rules);
    }
    case StmtKind::block:
        return makeBlockStmt(s.startLine, s.endLine, normalizeStmtList(s.statements));
    }
    return statement;
}

UsirNode BodyLowering::lowerStmt(const ParsedStmt& s) {
    const Level level(*this);
    // Statements count lines from 1, the nodes from 0.
    const int start = s.startLine - 1;
    const int end = s.endLine - 1;
    switch (s.kind) {
    case StmtKind::simple:
        return UsirNode(QStringLiteral("usir.expr"), start, end, normalizeExprText(s.text));
    case StmtKind::return_: {
        std::vector<UsirNode> children;
        // A folded return has its three parts ready. The if node takes the lines of the whole
        // statement, while the operands keep their own.
        if (isFoldedReturn(s)) {
            record(kTernaryToIf);
            const ParsedExpr& value = *s.value;
            children.push_back(UsirNode(QStringLiteral("usir.if"), value.startLine - 1,
                                        value.endLine - 1, std::nullopt,
                                        {lowerExpr(s.condition), lowerExpr(*s.body->value),
                                         lowerExpr(*s.elseBranch->value)}));
        } else if (s.value) {
            children.push_back(lowerExpr(*s.value));
        }
        return UsirNode(QStringLiteral("usir.return"), start, end, std::nullopt,
                        std::move(children));
    }
    case StmtKind::while_: {
        UsirNode condition = lowerExpr(s.condition);
        return UsirNode(QStringLiteral("usir.while"), start, end, std::nullopt,
                        {std::move(condition), lowerStmt(*s.body)});
    }
    case StmtKind::if_: {
        std::vector<UsirNode> children;
        children.push_back(lowerExpr(s.condition));
        children.push_back(lowerStmt(*s.body));
        if (s.elseBranch)
            children.push_back(lowerStmt(*s.elseBranch));
        return UsirNode(QStringLiteral("usir.if"), start, end, std::nullopt, std::move(children));
    }
    case StmtKind::block: {
        std::vector<UsirNode> children;
        children.reserve(s.statements.size());
        for (const StmtPtr& inner : s.statements)
            children.push_back(lowerStmt(*inner));
        return UsirNode(QStringLiteral("usir.block"), start, end, std::nullopt,
                        std::move(children));
    }
    }
    return UsirNode(QStringLiteral("usir.expr"), start, end);
}

UsirNode BodyLowering::lowerExpr(const ParsedExpr& e) {
    // Most expressions hold no "?" at all and need no second look.
    if (!e.text.contains(u'?') || !language_.tokenizeExpression) {
        return UsirNode(QStringLiteral("usir.expr"), e.startLine - 1, e.endLine - 1,
                        normalizeExprText(e.text));
    }
    const TokenList tokens = language_.tokenizeExpression(e.text);
    int count = static_cast<int>(tokens.size());
    // The eof token is cut off so that it does not end up in the else part.
    if (count > 0 && tokens.back().kind == TokKind::eof)
        --count;
    return lowerTokens(tokens, 0, count, e.startLine, e.endLine);
}

// Splits at the first top-level "?" and treats the three parts the same way. "a ? b : c ? d : e"
// splits at (1, 3); its else part, tokens 4 to 8, splits again at (5, 7) and becomes an if node in
// third place. A conditional inside brackets stays text. Each part is shorter than its range, so
// the recursion ends.
UsirNode BodyLowering::lowerTokens(const TokenList& tokens, int from, int to, int startLine,
                                   int endLine) {
    const Level level(*this);
    const std::optional<std::pair<int, int>> split = findTernary(tokens, from, to);
    if (!split) {
        return UsirNode(QStringLiteral("usir.expr"), startLine - 1, endLine - 1,
                        normalizeExprText(joinTexts(tokens, from, to)));
    }
    record(kTernaryToIf);
    const auto [question, colon] = *split;
    // The text keeps no line breaks: the condition is placed on the first line
    // and the else part on the last.
    std::vector<UsirNode> children;
    children.push_back(lowerTokens(tokens, from, question, startLine, startLine));
    children.push_back(lowerTokens(tokens, question + 1, colon, startLine, endLine));
    children.push_back(lowerTokens(tokens, colon + 1, to, endLine, endLine));
    return UsirNode(QStringLiteral("usir.if"), startLine - 1, endLine - 1, std::nullopt,
                    std::move(children));
}

} // namespace kestrany::frontends::clike
