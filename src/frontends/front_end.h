#pragma once

// The template every language front end follows: one FrontEnd description
// (tokenizer, declaration and statement parsers, resynchronisation keywords,
// normalisation passes and lowering table) run by the shared entry, top-level
// loop, body parsing, normalisation and lowering.
//
// A front end is a pure function of the text: it keeps no state between calls,
// reads no file and reports no error; failing, it returns no tree.

#include "engine/usir/usir_node.h"
#include "frontends/parsed_model.h"
#include "frontends/source_parser.h"
#include "frontends/source_token.h"

#include <QString>
#include <optional>
#include <span>

namespace kestrany::frontends {

// Which normalisation passes a language applies.
struct NormalisationPasses {
    bool guardClause = false;      // "guard-clause"
    bool negatedIfSwap = false;    // "if-neg-swap"
    bool loopBreakRewrite = false; // "loop-break→while" on loops built from `loop`
};

// The node a declaration class lowers to and whether a container gathers its
// members' rules. An empty kind means the language never builds the class.
struct DeclLowering {
    QString kind;
    bool gathersMemberRules = false;
};

struct FrontEnd {
    TokenList (*tokenize)(const QString& text) = nullptr;
    // One top-level declaration at the position; nullptr when the tokens there
    // are no declaration (they are then skipped). May throw.
    DeclPtr (*parseDecl)(SourceParser& parser) = nullptr;
    // One statement; nullptr only at eof.
    StmtPtr (*parseStatement)(SourceParser& parser) = nullptr;
    // Keywords on which resynchronisation after a failed declaration stops.
    std::span<const QStringView> declarationKeywords;
    NormalisationPasses passes;
    // Indexed by DeclClass.
    DeclLowering lowering[kDeclClassCount];
    // The kind of the node that marks a function without a body.
    QString prototypeKind;
};

// The entry: tokenize, run the top-level loop, give up when more than a tenth
// of the counted declarations failed, lower. No tree on any failure.
std::optional<UsirNode> parseWithTemplate(const FrontEnd& frontEnd, const QString& text);

// The parse half of the entry, for tests: the declarations, or nullopt when
// the file gives up.
std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text);

// The pieces of the template.
DeclList parseTopLevelDecls(SourceParser& parser, QString* looseText = nullptr);
void skipToNextDecl(SourceParser& parser);
TokenList collectBodyTokens(SourceParser& parser);
StmtList parseStatementList(const SourceParser& owner, TokenList tokens);
StmtPtr parseBlock(SourceParser& parser);
// The top-level loop over a nested item list on a parser of its own; its counts
// are dropped and a failure gives the empty list. `looseText`, when given,
// receives the texts of the tokens that belong to no nested declaration (macro
// invocations and the like), which the owner's residue then holds.
DeclList parseNestedItems(const SourceParser& owner, TokenList tokens,
                          QString* looseText = nullptr);

// Lowering (lines become 0-based).
UsirNode lowerFileNode(const FrontEnd& frontEnd, const DeclList& declarations, int lineCount);
UsirNode lowerDecl(const FrontEnd& frontEnd, const ParsedDecl& declaration);
UsirNode lowerStmt(const ParsedStmt& statement);
UsirNode lowerExpr(const ParsedExpr& expression);
UsirNode makeNameNode(const QString& name, int line);
QString normalizeExprText(const QString& text);
void mergeChildNormRules(QStringList& rules, const UsirNode& child);

// Normalisation of one function body; `rules` collects the rule names in
// first-seen order. Throws ParseFailure past kMaxNestingDepth.
class Normaliser {
  public:
    Normaliser(NormalisationPasses passes, QStringList& rules) : passes_(passes), rules_(rules) {}

    StmtList normalizeStmtList(const StmtList& statements);
    StmtPtr normalizeStmt(const StmtPtr& statement);
    StmtPtr applyGuardClause(const StmtList& statements);
    StmtPtr rewriteLoopBreak(const ParsedStmt& loop);

  private:
    // One level of recursion; throws ParseFailure past kMaxNestingDepth.
    class Level {
      public:
        explicit Level(Normaliser& owner);
        ~Level() { --owner_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        Normaliser& owner_;
    };

    void record(const QString& rule);

    NormalisationPasses passes_;
    QStringList& rules_;
    int depth_ = 0;
};

// The condition under which a loop that breaks when `breakCondition` holds
// keeps running: the negated operand when there is one, else "!" before it
// (parenthesised unless it is one token or one group already).
ParsedExpr loopConditionFromBreak(const ParsedExpr& breakCondition);

} // namespace kestrany::frontends
