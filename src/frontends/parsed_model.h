#pragma once

// The parsed model every front end builds before lowering: expressions kept as
// token text, a handful of statement shapes, and declarations. All of it is
// immutable once built; normalisation makes new statements. Lines are 1-based.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::frontends {

struct ParsedExpr {
    int startLine = 1;
    int endLine = 1;
    QString text; // token texts joined by single blanks
    // Present when the first token is "!": the expression of every token after it.
    std::shared_ptr<const ParsedExpr> negated;
    // A conditional «c ? a : b» at the top level: its three parts, all present
    // or all absent. A conditional has no negated operand (a leading "!"
    // belongs to its condition).
    std::shared_ptr<const ParsedExpr> condition{};
    std::shared_ptr<const ParsedExpr> thenPart{};
    std::shared_ptr<const ParsedExpr> elsePart{};

    bool isConditional() const { return condition != nullptr; }
};

// The conditional «condition ? thenPart : elsePart» over the given lines, its
// text the three texts joined as written.
ParsedExpr makeConditional(int startLine, int endLine, ParsedExpr condition, ParsedExpr thenPart,
                           ParsedExpr elsePart);

enum class StmtKind { simple, return_, while_, if_, block };

struct ParsedStmt;
using StmtPtr = std::shared_ptr<const ParsedStmt>;
using StmtList = std::vector<StmtPtr>;

// One statement; which fields mean something depends on `kind`:
//   simple  (SimpleStmt): text
//   return_ (ReturnStmt): value
//   while_  (WhileStmt):  condition, body, rules (every loop form is a WhileStmt)
//   if_     (IfStmt):     condition, body (the then branch), elseBranch, rules
//   block   (BlockStmt):  statements
struct ParsedStmt {
    StmtKind kind = StmtKind::simple;
    int startLine = 1;
    int endLine = 1;
    QString text;
    std::optional<ParsedExpr> value;
    ParsedExpr condition;
    StmtPtr body;
    StmtPtr elseBranch;
    QStringList rules; // rule names the parser recorded on a loop or an if
    StmtList statements;
};

// The rule list of just `rule`. Lists are implicitly shared: each thread
// makes the list of a rule once and hands out copies of it, rather than a
// new list (and string) for every loop or if that records one rule.
QStringList singleRule(QStringView rule);

StmtPtr makeSimpleStmt(int startLine, int endLine, QString text);
StmtPtr makeReturnStmt(int startLine, int endLine, std::optional<ParsedExpr> value);
StmtPtr makeWhileStmt(int startLine, int endLine, ParsedExpr condition, StmtPtr body,
                      QStringList rules);
StmtPtr makeIfStmt(int startLine, int endLine, ParsedExpr condition, StmtPtr thenBranch,
                   StmtPtr elseBranch, QStringList rules);
StmtPtr makeBlockStmt(int startLine, int endLine, StmtList statements);

// The declaration classes of all front ends. Which node a class lowers to is
// the language's lowering table (front_end.h).
enum class DeclClass {
    function,    // FunctionDecl: body, isPrototype, signature
    variable,    // VariableDecl: value
    constant,    // ConstantDecl: value
    typeAlias,   // TypeAliasDecl
    enumeration, // EnumDecl: members are the variant names
    structure,   // StructDecl: children are the fields (VariableDecl)
    import,      // ImportDecl: text
    classDecl,   // ClassDecl: children are the members
    impl,        // ImplDecl (Rust): children are the members; the name is always set
    trait,       // TraitDecl (Rust): children are the members
    module,      // ModuleDecl (Rust): children are the items
    macroRules,  // MacroRulesDecl (Rust)
};

inline constexpr int kDeclClassCount = static_cast<int>(DeclClass::macroRules) + 1;

struct ParsedDecl;
struct DeferredBody; // frontends/deferred_bodies.h
using DeclPtr = std::shared_ptr<const ParsedDecl>;
using DeclList = std::vector<DeclPtr>;

struct ParsedDecl {
    DeclClass cls = DeclClass::function;
    int startLine = 1;
    int endLine = 1;
    std::optional<QString> name;
    StmtList body;
    bool isPrototype = false;
    // Functions: the parameter list and return type as token text. Kept so that
    // a changed signature changes the declaration's structure even when the
    // body stays the same.
    std::optional<QString> signature;
    QString value;
    QStringList members;
    DeclList children;
    QString text;
    // Top-level declarations: the texts of all their tokens except those of the
    // bodies collected for their children (function and module bodies), joined
    // by blanks. Everything the tree does not model (attributes of members,
    // generics, visibility, macro bodies) is thus still compared.
    QString residue;
    // Modules: the texts of their tokens that belong to no item.
    QString looseText;
    // Functions whose body was set aside instead of parsed (`body` is then
    // empty): the lowering takes the body's statements and rules from it.
    std::shared_ptr<DeferredBody> deferredBody;
};

} // namespace kestrany::frontends
