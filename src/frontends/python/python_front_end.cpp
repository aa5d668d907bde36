#include "frontends/python/python_front_end.h"

#include <array>

// The Python entry, its normalisation (guard-clause, if-neg-swap and the fold
// of an if whose branches both return a value) and its lowering, in which a
// conditional expression becomes an if node ("ternary→if") and decorators
// become annotation nodes.

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;
using namespace python;

constexpr std::array<QStringView, 4> kDeclarationKeywords = {u"def", u"class", u"import", u"from"};

const QString kGuardClause = u"guard-clause"_s;
const QString kIfNegSwap = u"if-neg-swap"_s;
const QString kReturnIfFold = u"return-if-fold"_s;
const QString kTernaryToIf = u"ternary→if"_s;

FrontEnd makePythonFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizePython;
    // Python's loops, bodies, normalisation and lowering are its own; the
    // framework gives the parser state and its primitives.
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes = {true, true, false};
    return fe;
}

void record(QStringList& rules, const QString& rule) {
    if (!rules.contains(rule))
        rules.append(rule);
}

class PyNormaliser {
  public:
    explicit PyNormaliser(QStringList& rules) : rules_(rules) {}

    PyStmtList normalizeList(const PyStmtList& statements) {
        const Level level(*this);
        if (statements.size() >= 2 && statements.front()->kind == StmtKind::if_) {
            if (PyStmtPtr guard = applyGuardClause(statements))
                return {std::move(guard)};
        }
        PyStmtList result;
        result.reserve(statements.size());
        for (const PyStmtPtr& statement : statements)
            result.push_back(normalizeStmt(statement));
        if (result.size() == 1 && result.front()->kind == StmtKind::if_) {
            if (PyStmtPtr folded = foldReturnIf(*result.front()))
                return {std::move(folded)};
        }
        return result;
    }

  private:
    class Level {
      public:
        explicit Level(PyNormaliser& owner) : owner_(owner) {
            if (++owner_.depth_ > kMaxNestingDepth) {
                --owner_.depth_;
                throw ParseFailure("normalisation nested too deep");
            }
        }
        ~Level() { --owner_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        PyNormaliser& owner_;
    };

    PyStmtPtr applyGuardClause(const PyStmtList& statements) {
        const PyStmt& first = *statements.front();
        if (!first.condition.negated || first.elseBranch || first.body->kind != StmtKind::block ||
            first.body->statements.size() != 1 ||
            first.body->statements.front()->kind != StmtKind::return_)
            return nullptr;
        record(rules_, kGuardClause);
        const PyStmtList rest(statements.begin() + 1, statements.end());
        PyStmtList normalised = normalizeList(rest);
        const int restStart = rest.front()->startLine;
        const int restEnd = rest.back()->endLine;
        return makeIf(first.startLine, restEnd, *first.condition.negated,
                      makeBlock(restStart, restEnd, std::move(normalised)), nullptr, {});
    }

    PyStmtPtr normalizeStmt(const PyStmtPtr& statement) {
        const Level level(*this);
        const PyStmt& s = *statement;
        switch (s.kind) {
        case StmtKind::simple:
        case StmtKind::return_:
            return statement;
        case StmtKind::while_:
            for (const QString& rule : s.rules)
                record(rules_, rule);
            return makeWhile(s.startLine, s.endLine, s.condition, normalizeStmt(s.body), s.rules);
        case StmtKind::if_: {
            for (const QString& rule : s.rules)
                record(rules_, rule);
            PyStmtPtr thenBranch = normalizeStmt(s.body);
            PyStmtPtr elseBranch = s.elseBranch ? normalizeStmt(s.elseBranch) : nullptr;
            if (s.condition.negated) {
                record(rules_, kIfNegSwap);
                if (!elseBranch)
                    elseBranch = makeBlock(s.startLine, s.startLine, {});
                return makeIf(s.startLine, s.endLine, *s.condition.negated, std::move(elseBranch),
                              std::move(thenBranch), s.rules);
            }
            return makeIf(s.startLine, s.endLine, s.condition, std::move(thenBranch),
                          std::move(elseBranch), s.rules);
        }
        case StmtKind::block:
            return makeBlock(s.startLine, s.endLine, normalizeList(s.statements));
        }
        return statement;
    }

    static const PyExpr* onlyReturnedValue(const PyStmtPtr& branch) {
        if (!branch || branch->kind != StmtKind::block || branch->statements.size() != 1)
            return nullptr;
        const PyStmt& only = *branch->statements.front();
        return only.kind == StmtKind::return_ && only.value ? &*only.value : nullptr;
    }

    // «if c: return a / else: return b» is «return a if c else b», written
    // in the fold's own «c ? a : b» text.
    PyStmtPtr foldReturnIf(const PyStmt& s) {
        const PyExpr* a = onlyReturnedValue(s.body);
        const PyExpr* b = onlyReturnedValue(s.elseBranch);
        if (!a || !b)
            return nullptr;
        record(rules_, kReturnIfFold);
        PyExpr value;
        value.startLine = s.startLine;
        value.endLine = s.endLine;
        value.text = s.condition.text + u" ? "_s + a->text + u" : "_s + b->text;
        value.condition = std::make_shared<PyExpr>(s.condition);
        value.thenPart = std::make_shared<PyExpr>(*a);
        value.elsePart = std::make_shared<PyExpr>(*b);
        return makeReturn(s.startLine, s.endLine, std::move(value));
    }

    QStringList& rules_;
    int depth_ = 0;
};

UsirNode lowerExpr(const PyExpr& e, QStringList& rules) {
    const int start = e.startLine - 1;
    const int end = e.endLine - 1;
    if (!e.condition)
        return UsirNode(u"usir.expr"_s, start, end, normalizeExprText(e.text));
    record(rules, kTernaryToIf);
    std::vector<UsirNode> children;
    children.push_back(lowerExpr(*e.condition, rules));
    children.push_back(lowerExpr(*e.thenPart, rules));
    children.push_back(lowerExpr(*e.elsePart, rules));
    return UsirNode(u"usir.if"_s, start, end, std::nullopt, std::move(children));
}

UsirNode lowerStmt(const PyStmt& s, QStringList& rules) {
    const int start = s.startLine - 1;
    const int end = s.endLine - 1;
    std::vector<UsirNode> children;
    switch (s.kind) {
    case StmtKind::simple:
        return UsirNode(u"usir.expr"_s, start, end, normalizeExprText(s.text));
    case StmtKind::return_:
        if (s.value)
            children.push_back(lowerExpr(*s.value, rules));
        return UsirNode(u"usir.return"_s, start, end, std::nullopt, std::move(children));
    case StmtKind::while_:
        children.push_back(lowerExpr(s.condition, rules));
        children.push_back(lowerStmt(*s.body, rules));
        return UsirNode(u"usir.while"_s, start, end, std::nullopt, std::move(children));
    case StmtKind::if_:
        children.push_back(lowerExpr(s.condition, rules));
        children.push_back(lowerStmt(*s.body, rules));
        if (s.elseBranch)
            children.push_back(lowerStmt(*s.elseBranch, rules));
        return UsirNode(u"usir.if"_s, start, end, std::nullopt, std::move(children));
    case StmtKind::block:
        children.reserve(s.statements.size());
        for (const PyStmtPtr& inner : s.statements)
            children.push_back(lowerStmt(*inner, rules));
        return UsirNode(u"usir.block"_s, start, end, std::nullopt, std::move(children));
    }
    return UsirNode(u"usir.expr"_s, start, end);
}

std::optional<QVariantMap> rulesAttribute(const QStringList& rules) {
    if (rules.isEmpty())
        return std::nullopt;
    QVariantMap attributes;
    attributes.insert(QString::fromUtf16(kNormRulesAttribute), rules);
    return attributes;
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
        QStringList rules;
        PyNormaliser normaliser(rules);
        for (const PyStmtPtr& statement : normaliser.normalizeList(d.body))
            children.push_back(lowerStmt(*statement, rules));
        return UsirNode(u"usir.function"_s, start, end, std::nullopt, std::move(children),
                        rulesAttribute(rules));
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
                        rulesAttribute(rules));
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
