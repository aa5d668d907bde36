/*
 * Builds the nodes of the parsed model: conditional expressions, one maker per statement kind, and
 * cached one-rule lists. Each statement maker fills a pooled object while it is still mutable and
 * returns it as a pointer to const, so its immutability starts there. Fields the kind does not use
 * keep their defaults, and line ranges are taken as given, not derived from the children.
 */
#include "frontends/parsed_model.h"

#include "frontends/pooled.h"

#include <vector>

namespace kestrany::frontends {

ParsedExpr makeConditional(int startLine, int endLine, ParsedExpr condition, ParsedExpr thenPart,
                           ParsedExpr elsePart) {
    ParsedExpr e;
    e.startLine = startLine;
    e.endLine = endLine;
    // Joined before the moves below, which may empty the three texts: `a`, `b` and `c` give `a ? b
    // : c`.
    e.text = condition.text + QStringLiteral(" ? ") + thenPart.text + QStringLiteral(" : ") +
             elsePart.text;
    e.condition = makePooled<const ParsedExpr>(std::move(condition));
    e.thenPart = makePooled<const ParsedExpr>(std::move(thenPart));
    e.elsePart = makePooled<const ParsedExpr>(std::move(elsePart));
    return e;
}

QStringList singleRule(QStringView rule) {
    thread_local std::vector<QStringList> made;
    for (const QStringList& list : made) {
        // Each stored list holds exactly one rule, so front() is valid.
        if (list.front() == rule)
            return list;
    }
    made.push_back(QStringList{rule.toString()});
    // Returned by value, since a later push_back may relocate the vector's elements.
    return made.back();
}

StmtPtr makeSimpleStmt(int startLine, int endLine, QString text) {
    auto s = makePooled<ParsedStmt>();
    s->kind = StmtKind::simple;
    s->startLine = startLine;
    s->endLine = endLine;
    s->text = std::move(text);
    return s;
}

StmtPtr makeReturnStmt(int startLine, int endLine, std::optional<ParsedExpr> value) {
    auto s = makePooled<ParsedStmt>();
    s->kind = StmtKind::return_;
    s->startLine = startLine;
    s->endLine = endLine;
    // Without a value this is a bare return, which the normaliser's guard-clause pass treats
    // differently from a valued one.
    s->value = std::move(value);
    return s;
}

StmtPtr makeWhileStmt(int startLine, int endLine, ParsedExpr condition, StmtPtr body,
                      QStringList rules) {
    auto s = makePooled<ParsedStmt>();
    s->kind = StmtKind::while_;
    s->startLine = startLine;
    s->endLine = endLine;
    s->condition = std::move(condition);
    s->body = std::move(body);
    s->rules = std::move(rules);
    return s;
}

StmtPtr makeIfStmt(int startLine, int endLine, ParsedExpr condition, StmtPtr thenBranch,
                   StmtPtr elseBranch, QStringList rules) {
    auto s = makePooled<ParsedStmt>();
    s->kind = StmtKind::if_;
    s->startLine = startLine;
    s->endLine = endLine;
    s->condition = std::move(condition);
    s->body = std::move(thenBranch);
    // Null means no else; an empty block still counts as one, and applyGuard then leaves the if
    // alone.
    s->elseBranch = std::move(elseBranch);
    s->rules = std::move(rules);
    return s;
}

StmtPtr makeBlockStmt(int startLine, int endLine, StmtList statements) {
    auto s = makePooled<ParsedStmt>();
    s->kind = StmtKind::block;
    s->startLine = startLine;
    s->endLine = endLine;
    s->statements = std::move(statements);
    return s;
}

} // namespace kestrany::frontends
