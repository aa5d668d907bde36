#include "frontends/python/python_front_end.h"

#include <array>

// The Python entry and its lowering: the bodies go through the framework's
// passes (guard-clause, if-neg-swap, the fold of an if whose branches both
// return a value, and "ternary→if" for a conditional expression), and
// decorators become annotation nodes.

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;
using namespace python;

constexpr std::array<QStringView, 4> kDeclarationKeywords = {u"def", u"class", u"import", u"from"};

FrontEnd makePythonFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizePython;
    // Python's loops, bodies and declarations are its own; the framework gives
    // the parser state and its primitives, and normalises and lowers the
    // bodies. The parser has already rewritten the loops ("while-true-break").
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes.guardClause = true;
    fe.passes.negatedIfSwap = true;
    fe.passes.returnIfFold = true;
    fe.passes.ternaryToIf = true;
    return fe;
}

// The shared model of a Python expression and statement, which the
// framework's passes and lowering read.
ParsedExpr toParsed(const PyExpr& e) {
    ParsedExpr out;
    out.startLine = e.startLine;
    out.endLine = e.endLine;
    out.text = e.text;
    const auto part = [](const PyExprPtr& p) {
        return p ? std::make_shared<const ParsedExpr>(toParsed(*p)) : nullptr;
    };
    out.negated = part(e.negated);
    out.condition = part(e.condition);
    out.thenPart = part(e.thenPart);
    out.elsePart = part(e.elsePart);
    return out;
}

StmtPtr toParsed(const PyStmtPtr& statement) {
    if (!statement)
        return nullptr;
    const PyStmt& s = *statement;
    switch (s.kind) {
    case StmtKind::simple:
        return makeSimpleStmt(s.startLine, s.endLine, s.text);
    case StmtKind::return_:
        return makeReturnStmt(s.startLine, s.endLine,
                              s.value ? std::optional<ParsedExpr>(toParsed(*s.value))
                                      : std::nullopt);
    case StmtKind::while_:
        return makeWhileStmt(s.startLine, s.endLine, toParsed(s.condition), toParsed(s.body),
                             s.rules);
    case StmtKind::if_:
        return makeIfStmt(s.startLine, s.endLine, toParsed(s.condition), toParsed(s.body),
                          toParsed(s.elseBranch), s.rules);
    case StmtKind::block: {
        StmtList statements;
        statements.reserve(s.statements.size());
        for (const PyStmtPtr& inner : s.statements)
            statements.push_back(toParsed(inner));
        return makeBlockStmt(s.startLine, s.endLine, std::move(statements));
    }
    }
    return makeSimpleStmt(s.startLine, s.endLine, s.text);
}

// The name, the decorators as annotations on the declaration's first line,
// and the residue.
std::vector<UsirNode> headChildren(const PyDecl& d) {
    std::vector<UsirNode> children;
    if (d.name)
        children.push_back(makeNameNode(*d.name, d.startLine));
    for (const QString& decorator : d.decorators)
        children.push_back(UsirNode(u"usir.annotation"_s, d.startLine - 1, d.startLine - 1,
                                    normalizeExprText(decorator)));
    if (!d.residue.isEmpty())
        children.push_back(UsirNode(u"usir.text"_s, d.startLine - 1, d.endLine - 1, d.residue));
    return children;
}

UsirNode lowerPyDecl(const PyDecl& d) {
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    switch (d.cls) {
    case DeclClass::function: {
        std::vector<UsirNode> children = headChildren(d);
        if (d.signature)
            children.push_back(
                UsirNode(u"usir.signature"_s, start, start, normalizeExprText(*d.signature)));
        StmtList body;
        body.reserve(d.body.size());
        for (const PyStmtPtr& statement : d.body)
            body.push_back(toParsed(statement));
        QStringList rules;
        for (UsirNode& statement : BodyLowering(pythonFrontEnd().passes, rules).lowerBody(body))
            children.push_back(std::move(statement));
        return UsirNode(u"usir.function"_s, start, end, std::nullopt, std::move(children),
                        normRulesAttribute(rules));
    }
    case DeclClass::classDecl: {
        std::vector<UsirNode> children = headChildren(d);
        QStringList rules;
        for (const PyDeclPtr& member : d.members) {
            UsirNode lowered = lowerPyDecl(*member);
            mergeChildNormRules(rules, lowered);
            children.push_back(std::move(lowered));
        }
        return UsirNode(u"usir.class"_s, start, end, std::nullopt, std::move(children),
                        normRulesAttribute(rules));
    }
    case DeclClass::import:
        return UsirNode(u"usir.import"_s, start, end, std::nullopt,
                        {UsirNode(u"usir.name"_s, start, start, normalizeExprText(d.text))});
    default:
        return UsirNode(u"usir.variable"_s, start, end, normalizeExprText(d.value),
                        headChildren(d));
    }
}

} // namespace

const FrontEnd& pythonFrontEnd() {
    static const FrontEnd frontEnd = makePythonFrontEnd();
    return frontEnd;
}

std::optional<UsirNode> parsePythonSource(const QString& text) {
    try {
        std::optional<PyDeclList> declarations = parsePythonDeclarations(text);
        if (!declarations)
            return std::nullopt;
        std::vector<UsirNode> children;
        children.reserve(declarations->size());
        for (const PyDeclPtr& d : *declarations)
            children.push_back(lowerPyDecl(*d));
        // A final line feed opens one more, empty, line.
        const int lineCount = text.isEmpty() ? 0 : 1 + static_cast<int>(text.count(u'\n'));
        return UsirNode(u"usir.file"_s, 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                        std::move(children));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
