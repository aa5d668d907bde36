#pragma once

// The Python front end: Python source text to a "usir.file" tree, or no tree
// when too much of the file fails to parse. Blocks come from the layout: the
// tokenizer emits newline, indent and dedent tokens.

#include "diff/usir/usir_node.h"
#include "frontends/front_end.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::frontends {

std::optional<UsirNode> parsePythonSource(const QString& text);

// The pieces, for the front end's own tests.
TokenList tokenizePython(const QString& text);
const FrontEnd& pythonFrontEnd();
bool isPythonKeyword(QStringView word);

namespace python {

// The token kinds Python adds to the Rust set.
inline constexpr TokKind kAt = TokKind::at;
inline constexpr TokKind kNewline = TokKind::newline;
inline constexpr TokKind kIndent = TokKind::indent;
inline constexpr TokKind kDedent = TokKind::dedent;

// "_TokKind." and the member name, Python's own kinds included.
QString tokKindName(TokKind kind);

// An expression kept as text, with the operand of a leading "not" and the
// three parts of a conditional expression «a if c else b» (all present or
// all absent; a conditional has no negated operand).
struct PyExpr;
using PyExprPtr = std::shared_ptr<const PyExpr>;
struct PyExpr {
    int startLine = 1;
    int endLine = 1;
    QString text;
    PyExprPtr negated;
    PyExprPtr condition;
    PyExprPtr thenPart;
    PyExprPtr elsePart;
};

// The statement shapes of the shared model, over Python expressions.
struct PyStmt;
using PyStmtPtr = std::shared_ptr<const PyStmt>;
using PyStmtList = std::vector<PyStmtPtr>;
struct PyStmt {
    StmtKind kind = StmtKind::simple;
    int startLine = 1;
    int endLine = 1;
    QString text;
    std::optional<PyExpr> value;
    PyExpr condition;
    PyStmtPtr body;
    PyStmtPtr elseBranch;
    QStringList rules;
    PyStmtList statements;
};

PyStmtPtr makeSimple(int startLine, int endLine, QString text);
PyStmtPtr makeReturn(int startLine, int endLine, std::optional<PyExpr> value);
PyStmtPtr makeWhile(int startLine, int endLine, PyExpr condition, PyStmtPtr body,
                    QStringList rules);
PyStmtPtr makeIf(int startLine, int endLine, PyExpr condition, PyStmtPtr thenBranch,
                 PyStmtPtr elseBranch, QStringList rules);
PyStmtPtr makeBlock(int startLine, int endLine, PyStmtList statements);

// One declaration: cls is function, variable, classDecl or import.
struct PyDecl;
using PyDeclPtr = std::shared_ptr<const PyDecl>;
using PyDeclList = std::vector<PyDeclPtr>;
struct PyDecl {
    DeclClass cls = DeclClass::function;
    int startLine = 1;
    int endLine = 1;
    std::optional<QString> name;
    PyStmtList body;
    QStringList decorators;
    QString value;
    PyDeclList members;
    QString text;
    // Functions: the parameters and the return annotation.
    std::optional<QString> signature;
    // Top-level declarations: their token texts without the function bodies,
    // so that what the tree does not model (defaults, bases, targets) is
    // still compared.
    QString residue;
};

// The parser primitives of the layout.
void skipLayoutTokens(SourceParser& p);
void skipNewlines(SourceParser& p);
int skipLine(SourceParser& p);
int collectLineText(SourceParser& p, QString& buffer);
void skipToBlockEnd(SourceParser& p);

// The declarations; nullopt when the file gives up.
std::optional<PyDeclList> parsePythonDeclarations(const QString& text);
// The body after a colon: its end line and statements. Throws on a nesting
// past the bound.
std::pair<int, PyStmtList> parsePyStatementList(SourceParser& p);
PyStmtPtr parsePyStatement(SourceParser& p);
PyExpr makePyExpr(const SourceParser& p, int from, int to, int startLine, int endLine);

} // namespace python

} // namespace kestrany::frontends
