#pragma once

// What the TypeScript/JavaScript and Java statement parsers share beyond the
// framework: the names of the rules they record, the conditional finder under
// the names they use, and small block helpers. The passes themselves
// (guard-clause, if-neg-swap, return-if-fold, while-true-break, ternary→if)
// are the framework's, switched on in each FrontEnd.

#include "frontends/conditional.h"
#include "frontends/front_end.h"

#include <QString>

namespace kestrany::frontends::clike {

inline const QString kTernaryToIf = QStringLiteral("ternary→if");
inline const QString kReturnIfFold = QStringLiteral("return-if-fold");
inline const QString kWhileTrueBreak = QStringLiteral("while-true-break");
inline const QString kIfNoBlock = QStringLiteral("if-noblock");
inline const QString kDoWhileToWhile = QStringLiteral("do-while→while");

using frontends::findTernary;
using frontends::makeConditionalExpr;

// A block around a statement that is not one already.
inline StmtPtr wrapInBlock(const StmtPtr& statement) {
    if (statement->kind == StmtKind::block)
        return statement;
    return makeBlockStmt(statement->startLine, statement->endLine, {statement});
}

inline StmtPtr emptyBlock(int line) {
    return makeBlockStmt(line, line, {});
}

// The "normRules" attribute for a non-empty list.
inline std::optional<QVariantMap> rulesAttribute(const QStringList& rules) {
    return normRulesAttribute(rules);
}

} // namespace kestrany::frontends::clike
