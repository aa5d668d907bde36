#pragma once

// The template every language front end follows: one FrontEnd description
// (tokenizer, declaration and statement parsers, resynchronisation keywords,
// normalisation passes and lowering table) run by the shared entry, top-level
// loop, body parsing, normalisation and lowering.
//
// A front end is a pure function of the text: it keeps no state between calls,
// reads no file and reports no error; failing, it returns no tree.

#include "diff/usir/usir_node.h"
#include "frontends/parsed_model.h"
#include "frontends/source_parser.h"
#include "frontends/source_token.h"

#include <QString>
#include <optional>
#include <span>

namespace kestrany::frontends {

// Which normalisation passes a language applies, with their per-language
// details.
struct NormalisationPasses {
    bool guardClause = false;      // "guard-clause"
    bool negatedIfSwap = false;    // "if-neg-swap"
    bool loopBreakRewrite = false; // "loop-break→while" on loops built from `loop`
    // The guard of a guard clause must return no value.
    bool guardNeedsValuelessReturn = false;
    bool returnIfFold = false;   // "return-if-fold"
    bool whileTrueBreak = false; // "while-true-break" on any loop whose condition is "true"
    // "ternary→if": a conditional expression lowers to an if node of its parts.
    bool ternaryToIf = false;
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
    // A declaration the language lowers its own way (a C++ template); nullopt
    // leaves it to the shared table. Also called for nested declarations.
    std::optional<UsirNode> (*lowerOwnDecl)(const FrontEnd& frontEnd,
                                            const ParsedDecl& declaration) = nullptr;
    // Whether lowerOwnDecl reads the nodes of the declaration's children, not
    // only their hashes (a template takes its inner declaration's children as
    // its own): those children are then never summarised (summariseDecl).
    bool (*readsChildNodes)(const ParsedDecl& declaration) = nullptr;
};

// The entry: tokenize, run the top-level loop, give up when more than a tenth
// of the counted declarations failed, lower. No tree on any failure.
std::optional<UsirNode> parseWithTemplate(const FrontEnd& frontEnd, const QString& text);

// The parse half of the entry, for tests: the declarations, or nullopt when
// the file gives up.
std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text);

// The pieces of the template. Without `looseText` (the file's own top level)
// the tokens that belong to no declaration and share a line with one join that
// declaration's residue: the line diff of the gaps never sees such a line. With
// it, every such token's text goes there.
DeclList parseTopLevelDecls(SourceParser& parser, QString* looseText = nullptr);

// The file's top level: tokens that belong to no declaration. Those on a line
// that a declaration's node covers join its residue, since the line diff of
// the gaps between declarations never compares that line; the others stand
// on gap lines, which it does compare. For a front end with a top-level loop
// of its own.
class LooseTokens {
  public:
    explicit LooseTokens(const TokenList& tokens) : tokens_(tokens) {}

    // Tokens [from, to) belong to no declaration.
    void add(int from, int to);
    // Before `next` (nullptr at the end of the file): hands out the pending
    // tokens, those on previous's lines to its residue; returns the text that
    // goes before next's own residue.
    QString settle(const DeclPtr& previous, const ParsedDecl* next);

  private:
    const TokenList& tokens_;
    std::vector<int> pending_;
};
void skipToNextDecl(SourceParser& parser);
TokenList collectBodyTokens(SourceParser& parser);
// The statements of a collected body, on a parser of its own. A body that
// fails to parse (past the nesting bound, say) is kept as one simple statement
// of all its token texts, never dropped: two bodies that differ must not
// compare equal.
StmtList parseStatementList(const SourceParser& owner, TokenList tokens);
// The same for a body standing at nesting `depth`.
StmtList parseStatementList(const FrontEnd& frontEnd, TokenList tokens, int depth);
StmtPtr parseBlock(SourceParser& parser);
// The top-level loop over a nested item list on a parser of its own; its counts
// are dropped and a failure gives the empty list. `looseText`, when given,
// receives the texts of the tokens that belong to no nested declaration (macro
// invocations, items that failed, the whole list when it fails), which the
// owner's residue then holds.
DeclList parseNestedItems(const SourceParser& owner, TokenList tokens,
                          QString* looseText = nullptr);
// The items of `declaration` (its lines, class and name set) into its children
// and loose text, as parseNestedItems gives them; a top-level one is first made
// known to the parser's body sink.
void parseItemsOf(const SourceParser& owner, ParsedDecl& declaration, TokenList items);

// Lowering (lines become 0-based).
UsirNode lowerFileNode(const FrontEnd& frontEnd, const DeclList& declarations, int lineCount);
UsirNode lowerDecl(const FrontEnd& frontEnd, const ParsedDecl& declaration);
// lowerDecl's node, except that a function's stands for its subtree: a leaf
// with the kind, lines, hash, size and rules of the node lowerDecl gives. For
// declarations below the top level of a tree that is only matched
// declaration by declaration, whose nodes nothing reads but these.
UsirNode summariseDecl(const FrontEnd& frontEnd, const ParsedDecl& declaration);
UsirNode lowerStmt(const ParsedStmt& statement);
UsirNode lowerExpr(const ParsedExpr& expression);
// The "normRules" attribute of a non-empty rule list.
std::optional<QVariantMap> normRulesAttribute(const QStringList& rules);
UsirNode makeNameNode(const QString& name, int line);
QString normalizeExprText(const QString& text);
void mergeChildNormRules(QStringList& rules, const UsirNode& child);

// Normalisation of one function body; `rules` collects the rule names in
// first-seen order. Throws ParseFailure past kMaxNestingDepth. A guard clause
// («if (!c) return; rest») becomes an if on c around the rest; its return is
// dropped only where the body ends anyway and it returns no value, and is
// otherwise the rewritten if's else branch.
class Normaliser {
  public:
    Normaliser(NormalisationPasses passes, QStringList& rules) : passes_(passes), rules_(rules) {}

    StmtList normalizeStmtList(const StmtList& statements);
    StmtPtr normalizeStmt(const StmtPtr& statement);
    StmtPtr applyGuardClause(const StmtList& statements);
    // A loop built from `loop` whose body begins by breaking on c: a while
    // loop on not-c over the rest of the body, its own rules replaced.
    StmtPtr rewriteLoopBreak(const ParsedStmt& loop);
    // A loop on "true" whose body begins by breaking on c: a while loop on
    // not-c over the normalised rest of the body, its own rules kept.
    StmtPtr rewriteWhileTrueBreak(const ParsedStmt& loop);
    // An if whose two branches each only return a value: one return of the
    // conditional «c ? a : b».
    StmtPtr foldReturnIf(const ParsedStmt& ifStatement);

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

    // `endsBody`: the list runs to the end of the function body, so that
    // falling off its end returns.
    StmtList normalizeList(const StmtList& statements, bool endsBody);
    StmtPtr applyGuard(const StmtList& statements, bool endsBody);
    void record(const QString& rule);

    NormalisationPasses passes_;
    QStringList& rules_;
    int depth_ = 0;
};

// Normalises and lowers one function body with a language's passes; `rules`
// collects the rule names in first-seen order, "ternary→if" after those of
// the normalisation. Throws ParseFailure past kMaxNestingDepth.
class BodyLowering {
  public:
    BodyLowering(NormalisationPasses passes, QStringList& rules) : passes_(passes), rules_(rules) {}

    // The lowered statements of the normalised body.
    std::vector<UsirNode> lowerBody(const StmtList& body);
    // The same statements, each a leaf that stands for its subtree (its kind,
    // lines and shape): for trees whose statements are only ever compared
    // whole, and much cheaper to make and drop. The rules are the same.
    std::vector<UsirNode> summariseBody(const StmtList& body);
    UsirNode lowerStmt(const ParsedStmt& statement);
    UsirNode lowerExpr(const ParsedExpr& expression);

  private:
    StmtList normalised(const StmtList& body);
    // Lowers into `Out`: a node, or only the kind and shape one would have.
    template <typename Out> Out lowerStmtAs(const ParsedStmt& statement);
    template <typename Out> Out lowerExprAs(const ParsedExpr& expression);

    class Level {
      public:
        explicit Level(BodyLowering& owner);
        ~Level() { --owner_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        BodyLowering& owner_;
    };

    NormalisationPasses passes_;
    QStringList& rules_;
    int depth_ = 0;
};

// Whether a statement only breaks out of the loop around it: exactly `break`,
// with or without its ";" (a label or a value makes it another statement).
bool isPlainBreak(const ParsedStmt& statement);

// The condition under which a loop that breaks when `breakCondition` holds
// keeps running: the negated operand when there is one, else "!" before it
// (parenthesised unless it is one token or one group already).
ParsedExpr loopConditionFromBreak(const ParsedExpr& breakCondition);

} // namespace kestrany::frontends
