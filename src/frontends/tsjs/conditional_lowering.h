#pragma once

// What the TypeScript/JavaScript and Java front ends share beyond the common
// template: the conditional operator, the fold of an if whose two branches only
// return, and the lowering of function bodies with those rules.
//
// The shared expression model has no place for the three parts of a
// conditional, so a conditional is found twice: at parse time, to keep the
// negation off an expression that is one, and at lowering time, by splitting
// the expression's token text again with the language's own tokenizer.

#include "engine/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace kestrany::frontends::clike {

inline const QString kTernaryToIf = QStringLiteral("ternary→if");
inline const QString kReturnIfFold = QStringLiteral("return-if-fold");
inline const QString kWhileTrueBreak = QStringLiteral("while-true-break");
inline const QString kIfNoBlock = QStringLiteral("if-noblock");
inline const QString kDoWhileToWhile = QStringLiteral("do-while→while");

// How a language uses the shared passes.
struct ConditionalRules {
    // The guard of a guard clause must return no value.
    bool guardNeedsValuelessReturn = false;
    // A loop on "true" that begins by breaking on c becomes a loop on not-c.
    bool whileTrueBreak = false;
    // Splits an expression's text into tokens again (no automatic semicolons).
    TokenList (*tokenizeExpression)(const QString& text) = nullptr;
};

// The "?" and its ":" of a conditional at bracket depth 0 in tokens [from, to).
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to);

// makeExpr, except that an expression with a top-level conditional keeps no
// negated operand (its "!" belongs to the condition only).
ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine);

// A block around a statement that is not one already.
StmtPtr wrapInBlock(const StmtPtr& statement);
StmtPtr emptyBlock(int line);

// The "normRules" attribute for a non-empty list.
std::optional<QVariantMap> rulesAttribute(const QStringList& rules);

// Normalises and lowers the body of one function; `rules` collects the rule
// names in first-seen order. Throws ParseFailure past kMaxNestingDepth.
class BodyLowering {
  public:
    BodyLowering(const ConditionalRules& language, QStringList& rules)
        : language_(language), rules_(rules) {}

    // The lowered statements of a normalised body.
    std::vector<UsirNode> lowerBody(const StmtList& body);

    StmtList normalizeStmtList(const StmtList& statements);
    StmtPtr normalizeStmt(const StmtPtr& statement);
    StmtPtr applyGuardClause(const StmtList& statements);
    StmtPtr foldReturnIf(const ParsedStmt& ifStatement);
    StmtPtr rewriteWhileTrueBreak(const ParsedStmt& loop);

    UsirNode lowerStmt(const ParsedStmt& statement);
    UsirNode lowerExpr(const ParsedExpr& expression);

  private:
    class Level {
      public:
        explicit Level(BodyLowering& owner);
        ~Level() { --owner_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        BodyLowering& owner_;
    };

    UsirNode lowerTokens(const TokenList& tokens, int from, int to, int startLine, int endLine);
    void record(const QString& rule);

    const ConditionalRules& language_;
    QStringList& rules_;
    int depth_ = 0;
};

} // namespace kestrany::frontends::clike
