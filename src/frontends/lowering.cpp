/*
 * Turns parsed declarations, statements and expressions into UsirNode trees whose lines count from
 * 0, where the parsed ones count from 1. lowerFileNode walks the declarations through lowerDecl,
 * which hands a function's statements to BodyLowering; that normalises the list first and then
 * lowers each statement recursively. The recursion is written once as templates over Make, so one
 * walk gives either whole nodes or bare shapes (kind, hash and size). The names of the rules
 * applied gather in a QStringList along the way and end up as an attribute of the function's node,
 * and of a container's node where the language asks for it. A PreLoweredScope can supply finished
 * nodes to lowerDecl on the current thread.
 */
#include "frontends/front_end.h"

#include "frontends/deferred_bodies.h"

#include <QVarLengthArray>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrany::frontends {

namespace {

// The rule name that lowerExprAs records when a conditional expression becomes a "usir.if" node.
const QString kTernaryToIf = QStringLiteral("ternary→if");

// Narrower than QChar::isSpace: a no-break space, for one, is not blank here and stays inside an
// expression, though trimmed() still takes it off the ends.
bool isBlankForExpr(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// No tab, line feed or carriage return, and no two blanks in a row. Most
// code units are above the blank, so that one test passes them; with SSE2,
// eight code units a step, each beside the one after it.
bool hasNoLayout(const char16_t* units, qsizetype n) {
    // Shared by both loops: the scalar loop goes on where the vector loop stops, and does all the
    // work without SSE2.
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(static_cast<short>(u' '));
    const __m128i tab = _mm_set1_epi16(static_cast<short>(u'\t'));
    const __m128i lineFeed = _mm_set1_epi16(static_cast<short>(u'\n'));
    const __m128i carriageReturn = _mm_set1_epi16(static_cast<short>(u'\r'));
    // A step reads units i to i + 8, nine in all, because `next` is loaded one unit later. With n
    // = 9 one step runs and unit 8 is left to the scalar loop; with n = 8 no step may run, as it
    // would read past the end.
    for (; i + 9 <= n; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 1));
        // A lane is set where a unit and its successor are both blanks. The last lane compares
        // unit i + 7 with i + 8, so a pair across two steps is not missed.
        const __m128i pairs =
            _mm_and_si128(_mm_cmpeq_epi16(here, blank), _mm_cmpeq_epi16(next, blank));
        const __m128i breaks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(here, tab), _mm_cmpeq_epi16(here, lineFeed)),
                         _mm_cmpeq_epi16(here, carriageReturn));
        if (_mm_movemask_epi8(_mm_or_si128(pairs, breaks)) != 0)
            return false;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = units[i];
        // Blanks and control characters go on to the tests below; a control character other than
        // the three breaks is accepted.
        if (c > u' ')
            continue;
        if (c == u' ') {
            // A single blank at the very end passes here; the caller tests the ends of the text
            // itself.
            if (i + 1 < n && units[i + 1] == u' ')
                return false;
        } else if (c == u'\t' || c == u'\n' || c == u'\r') {
            return false;
        }
    }
    return true;
}

} // namespace

// Gives the text with each run of blanks outside quotes made one blank and none at the ends: "a
// +\n b" becomes "a + b". The quick test knows nothing of quotes, so a literal with two blanks
// inside merely sends the text through the slow loop, which keeps them.
QString normalizeExprText(const QString& text) {
    // Token texts joined by single blanks are mostly normal already.
    if (text.isEmpty() ||
        (!text.front().isSpace() && !text.back().isSpace() &&
         hasNoLayout(reinterpret_cast<const char16_t*>(text.constData()), text.size())))
        return text;
    // Runs of white space are layout, except inside a string literal: there
    // they are the program's data ("a  b" is not "a b"). A quote that opens no
    // literal (a Rust lifetime) can only keep a little more text as written;
    // the token texts around it are single-spaced already.
    QString out;
    // The result is never longer than the input, since a blank is written only for a run of at
    // least one, so this one reservation is enough.
    out.reserve(text.size());
    bool inRun = false;
    char16_t quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quote != 0) {
            out += c;
            // An escaped unit is copied together with its backslash so that it cannot close the
            // literal: in "a\"  b" the middle quote leaves `quote` set and both blanks survive.
            // Between backticks a backslash has no such effect, and the next backtick closes.
            if (c == u'\\' && quote != u'`' && i + 1 < text.size())
                out += text[++i];
            else if (c.unicode() == quote)
                quote = 0;
            continue;
        }
        if (isBlankForExpr(c)) {
            inRun = true;
            continue;
        }
        // The blank for a run is written when the next visible unit arrives, so a run at the end
        // writes nothing, and neither does one at the start, where `out` is still empty.
        if (inRun && !out.isEmpty())
            out += u' ';
        inRun = false;
        out += c;
        if (c == u'"' || c == u'\'' || c == u'`')
            quote = c.unicode();
    }
    // Still needed after the loop: it removes white space that isBlankForExpr does not count, and
    // blanks kept at the end of a literal that was never closed.
    return out.trimmed();
}

// `line` counts from 1; the node begins and ends on that line, counted from 0.
UsirNode makeNameNode(const QString& name, int line) {
    return UsirNode(QStringLiteral("usir.name"), line - 1, line - 1, name);
}

// An empty list gives no attribute at all rather than an empty one.
std::optional<QVariantMap> normRulesAttribute(const QStringList& rules) {
    if (rules.isEmpty())
        return std::nullopt;
    // The functions of a file mostly record the same rules: the map made for
    // the last list this thread saw is shared (maps are implicitly shared and
    // never changed once made) rather than built again.
    thread_local QStringList lastRules;
    // One pair per thread, so no lock is needed. The two must change together, as the list is the
    // key under which the map is reused.
    thread_local QVariantMap lastAttributes;
    // The map is empty only before the first list is seen. The comparison heeds order, so the same
    // rules in another order build a new map.
    if (lastAttributes.isEmpty() || rules != lastRules) {
        QVariantMap attributes;
        attributes.insert(normRulesKey(), rules);
        lastRules = rules;
        lastAttributes = std::move(attributes);
    }
    return lastAttributes;
}

// Counts one level of statement nesting for as long as the object lives.
BodyLowering::Level::Level(BodyLowering& owner) : owner_(owner) {
    // A constructor that throws gets no destructor call, so the count is taken back by hand before
    // the throw; otherwise it would stay one too high for the rest of the owner's use.
    if (++owner_.depth_ > kMaxNestingDepth) {
        --owner_.depth_;
        throw ParseFailure("lowering nested too deep");
    }
}

namespace {

// A statement lowered as far as its shape: the kind its node would have, and
// the hash and size of its subtree.
struct Shaped {
    QString kind;
    UsirShape shape;
};

// How lowerStmtAs and lowerExprAs make what they give: nodes, or only shapes.
template <typename Out> struct Make;

// Builds real nodes. Its functions mirror those of the Shaped version, so the lowering templates
// can call either without knowing which.
template <> struct Make<UsirNode> {
    using Children = std::vector<UsirNode>;
    static void add(Children& children, UsirNode&& child) { children.push_back(std::move(child)); }
    // Taken by value: a caller with a temporary moves it in, and one that must keep its node
    // passes an lvalue and has it copied.
    static void addNode(Children& children, UsirNode child) {
        children.push_back(std::move(child));
    }
    static UsirNode leaf(const QString& kind, int start, int end, QString value) {
        return UsirNode(kind, start, end, std::move(value));
    }
    static UsirNode bare(const QString& kind, int start, int end) {
        return UsirNode(kind, start, end);
    }
    static UsirNode node(const QString& kind, int start, int end, Children&& children) {
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    }
};

// Builds no nodes, only shapes, and drops the line numbers since a shape is made from kind, value
// and children. Shapes built here are mixed with those read from finished nodes, so both versions
// must pass the same kind, value and child order. Up to four children fit without a heap
// allocation.
template <> struct Make<Shaped> {
    using Children = QVarLengthArray<UsirShape, 4>;
    static void add(Children& children, Shaped&& child) { children.push_back(child.shape); }
    static void addNode(Children& children, const UsirNode& child) {
        children.push_back(child.shape());
    }
    static Shaped leaf(const QString& kind, int, int, const QString& value) {
        return {kind, UsirShapeBuilder(kind, &value).finish()};
    }
    // A null pointer means no value, whereas leaf passes a value even when its text is empty.
    static Shaped bare(const QString& kind, int, int) {
        return {kind, UsirShapeBuilder(kind, nullptr).finish()};
    }
    static Shaped node(const QString& kind, int, int, const Children& children) {
        UsirShapeBuilder shape(kind, nullptr);
        for (const UsirShape& child : children)
            shape.add(child);
        return {kind, shape.finish()};
    }
};

} // namespace

// Both lowerBody and summariseBody start here, so whole nodes and shapes come from the same
// rewritten statements.
StmtList BodyLowering::normalised(const StmtList& body) {
    // A body records a few rules: room for them at once, not step by step.
    if (rules_.isEmpty())
        rules_.reserve(4);
    Normaliser normaliser(passes_, rules_);
    return normaliser.normalizeStmtList(body);
}

std::vector<UsirNode> BodyLowering::lowerBody(const StmtList& body) {
    const StmtList statements = normalised(body);
    std::vector<UsirNode> nodes;
    nodes.reserve(statements.size());
    for (const StmtPtr& statement : statements)
        nodes.push_back(lowerStmtAs<UsirNode>(*statement));
    return nodes;
}

// Gives one node for each top-level statement, with its kind, lines and shape but without
// children; the shape stands in for the subtree that was walked.
std::vector<UsirNode> BodyLowering::summariseBody(const StmtList& body) {
    const StmtList statements = normalised(body);
    std::vector<UsirNode> nodes;
    nodes.reserve(statements.size());
    for (const StmtPtr& statement : statements) {
        Shaped shaped = lowerStmtAs<Shaped>(*statement);
        nodes.emplace_back(std::move(shaped.kind), statement->startLine - 1, statement->endLine - 1,
                           shaped.shape);
    }
    return nodes;
}

UsirNode BodyLowering::lowerExpr(const ParsedExpr& e) {
    return lowerExprAs<UsirNode>(e);
}

UsirNode BodyLowering::lowerStmt(const ParsedStmt& s) {
    return lowerStmtAs<UsirNode>(s);
}

// With the pass on, `a ? b : c` becomes a "usir.if" with three "usir.expr" leaves, and a
// conditional inside a part becomes an "usir.if" in its place. With the pass off, the whole text
// is a single leaf. The rule is recorded once, however many conditionals there are.
template <typename Out> Out BodyLowering::lowerExprAs(const ParsedExpr& e) {
    using M = Make<Out>;
    if (!e.isConditional() || !passes_.ternaryToIf) {
        return M::leaf(QStringLiteral("usir.expr"), e.startLine - 1, e.endLine - 1,
                       normalizeExprText(e.text));
    }
    // No level of its own: the parser bounds how deep conditionals nest.
    if (!rules_.contains(kTernaryToIf))
        rules_.append(kTernaryToIf);
    typename M::Children children;
    children.reserve(3);
    M::add(children, lowerExprAs<Out>(*e.condition));
    M::add(children, lowerExprAs<Out>(*e.thenPart));
    M::add(children, lowerExprAs<Out>(*e.elsePart));
    return M::node(QStringLiteral("usir.if"), e.startLine - 1, e.endLine - 1, std::move(children));
}

template <typename Out> Out BodyLowering::lowerStmtAs(const ParsedStmt& s) {
    using M = Make<Out>;
    // Held until this call returns, so the depth counts the statements open on the way down, not
    // their total. Too deep a nesting leaves as a ParseFailure.
    const Level level(*this);
    const int start = s.startLine - 1;
    const int end = s.endLine - 1;
    switch (s.kind) {
    case StmtKind::simple:
        return M::leaf(QStringLiteral("usir.expr"), start, end, normalizeExprText(s.text));
    case StmtKind::return_: {
        typename M::Children children;
        // A bare return gives a node without children.
        if (s.value)
            M::add(children, lowerExprAs<Out>(*s.value));
        return M::node(QStringLiteral("usir.return"), start, end, std::move(children));
    }
    case StmtKind::while_: {
        // Moved in, not copied out of an initializer list.
        typename M::Children children;
        children.reserve(2);
        M::add(children, lowerExprAs<Out>(s.condition));
        M::add(children, lowerStmtAs<Out>(*s.body));
        return M::node(QStringLiteral("usir.while"), start, end, std::move(children));
    }
    case StmtKind::if_: {
        typename M::Children children;
        // The child order is condition, body, else branch, as for a lowered conditional
        // expression; a missing else shows as two children rather than as an empty third.
        children.reserve(s.elseBranch ? 3 : 2);
        M::add(children, lowerExprAs<Out>(s.condition));
        M::add(children, lowerStmtAs<Out>(*s.body));
        if (s.elseBranch)
            M::add(children, lowerStmtAs<Out>(*s.elseBranch));
        return M::node(QStringLiteral("usir.if"), start, end, std::move(children));
    }
    case StmtKind::block: {
        typename M::Children children;
        children.reserve(static_cast<qsizetype>(s.statements.size()));
        for (const StmtPtr& inner : s.statements)
            M::add(children, lowerStmtAs<Out>(*inner));
        return M::node(QStringLiteral("usir.block"), start, end, std::move(children));
    }
    }
    // Each case above returns, so this is reached only by a kind outside them; it gives an
    // expression node without a value.
    return M::bare(QStringLiteral("usir.expr"), start, end);
}

// Lowers with default pass settings; the recorded rules are dropped with the local list.
UsirNode lowerExpr(const ParsedExpr& expression) {
    QStringList rules;
    return BodyLowering({}, rules).lowerExpr(expression);
}

// The statement is lowered as it stands, without the normalising that lowerBody and summariseBody
// do first.
UsirNode lowerStmt(const ParsedStmt& statement) {
    QStringList rules;
    return BodyLowering({}, rules).lowerStmt(statement);
}

// Keeps the order of first appearance and adds no duplicate: [a, b] merged with a child's [b, c]
// gives [a, b, c].
void mergeChildNormRules(QStringList& rules, const UsirNode& child) {
    for (const QString& rule : child.normRules()) {
        if (!rules.contains(rule))
            rules.append(rule);
    }
}

namespace {

// Appends the lowered `declarations` to `out`, in order.
void lowerDecls(const FrontEnd& frontEnd, const DeclList& declarations,
                std::vector<UsirNode>& out) {
    // `out` may already hold a container's name and residue, so its present size is counted in.
    out.reserve(out.size() + declarations.size());
    for (const DeclPtr& declaration : declarations)
        out.push_back(lowerDecl(frontEnd, *declaration));
}

} // namespace

namespace {
// Null when no scope is open. A scope opened on one thread has no effect on lowering done by
// another.
thread_local const PreLowered* preLowered = nullptr;
} // namespace

// Keeps the address alone, so the map must outlive the scope. A nested scope replaces the outer
// map rather than adding to it: a declaration found only in the outer one is lowered afresh until
// the inner scope ends.
PreLoweredScope::PreLoweredScope(const PreLowered& nodes) : outer_(preLowered) {
    preLowered = &nodes;
}

// Scopes must end in the reverse of their opening order and on the same thread, or the wrong map
// is put back.
PreLoweredScope::~PreLoweredScope() {
    preLowered = outer_;
}

namespace {

// The class is used directly as an index, so the front end's table has to follow the order of
// DeclClass. A class without a kind becomes "usir.other".
QString declarationKind(const FrontEnd& frontEnd, const ParsedDecl& d) {
    const QString& kind = frontEnd.lowering[static_cast<int>(d.cls)].kind;
    return kind.isEmpty() ? QStringLiteral("usir.other") : kind;
}

// The children every declaration's node begins with: its name and its residue.
template <typename M>
void addDeclarationHead(const ParsedDecl& d, int start, int end, typename M::Children& children) {
    // An import is left out because lowerDecl makes its name node from the declaration's text
    // instead.
    if (d.name && d.cls != DeclClass::import)
        M::add(children,
               M::leaf(QStringLiteral("usir.name"), d.startLine - 1, d.startLine - 1, *d.name));
    if (!d.residue.isEmpty())
        M::add(children, M::leaf(QStringLiteral("usir.text"), start, end, d.residue));
}

// The rest of a function's children: a signature and a prototype mark at
// most, then the statements; the rules its body applied into `rules`.
template <typename M>
void addFunctionTail(const FrontEnd& frontEnd, const ParsedDecl& d, int start, int end,
                     typename M::Children& children, QStringList& rules) {
    if (d.signature) {
        M::add(children, M::leaf(QStringLiteral("usir.signature"), start, start,
                                 normalizeExprText(*d.signature)));
    }
    if (d.isPrototype)
        M::add(children, M::bare(frontEnd.prototypeKind, start, end));
    // A body set aside must have been parsed by now. The `done` test comes first, then a failure
    // stored during that parse is thrown again here, so it reaches the caller just as a direct
    // failure would.
    if (d.deferredBody) {
        const DeferredBody& body = d.deferredBody->result();
        if (!body.done)
            throw ParseFailure("function body set aside and never parsed");
        if (body.failure)
            std::rethrow_exception(body.failure);
        // Read by const reference, since the deferred body keeps its statements: whole nodes are
        // copied, while for shapes just the shape is read.
        for (const UsirNode& statement : body.statements)
            M::addNode(children, statement);
        // Replaces the list instead of merging, which loses nothing because both callers pass an
        // empty one.
        rules = body.rules;
    } else {
        // The vector is returned by value and lives through the loop, though the BodyLowering that
        // made it is already gone. That is what allows moving the nodes out.
        for (UsirNode& statement : BodyLowering(frontEnd.passes, rules).lowerBody(d.body))
            M::addNode(children, std::move(statement));
    }
}

} // namespace

// For a function, gives a node with the shape of its whole subtree but no children. Other classes
// are lowered in full, as is a function that the language's own hook takes.
UsirNode summariseDecl(const FrontEnd& frontEnd, const ParsedDecl& d) {
    if (d.cls != DeclClass::function)
        return lowerDecl(frontEnd, d);
    if (frontEnd.lowerOwnDecl) {
        if (std::optional<UsirNode> own = frontEnd.lowerOwnDecl(frontEnd, d))
            return std::move(*own);
    }
    using M = Make<Shaped>;
    const QString kind = declarationKind(frontEnd, d);
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    M::Children children;
    addDeclarationHead<M>(d, start, end, children);
    QStringList rules;
    addFunctionTail<M>(frontEnd, d, start, end, children, rules);
    // The lines are given again to the UsirNode because the shape does not carry them.
    return UsirNode(kind, start, end, M::node(kind, start, end, children).shape,
                    normRulesAttribute(rules));
}

UsirNode lowerDecl(const FrontEnd& frontEnd, const ParsedDecl& d) {
    // Looked up by address, so only the very same ParsedDecl object matches, not an equal copy. A
    // hit comes before the language's own hook and returns a copy, leaving the map usable again.
    if (preLowered) {
        if (const auto it = preLowered->find(&d); it != preLowered->end())
            return it->second;
    }
    if (frontEnd.lowerOwnDecl) {
        if (std::optional<UsirNode> own = frontEnd.lowerOwnDecl(frontEnd, d))
            return std::move(*own);
    }
    using M = Make<UsirNode>;
    const DeclLowering& lowering = frontEnd.lowering[static_cast<int>(d.cls)];
    const QString kind = declarationKind(frontEnd, d);
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    std::vector<UsirNode> children;
    // The name, the residue, a signature and a prototype mark at most, then the
    // statements or members.
    std::size_t statements = d.body.size();
    // Only sizes the reservation; a body not yet done is left for addFunctionTail to report.
    if (d.deferredBody && d.deferredBody->result().done)
        statements = d.deferredBody->result().statements.size();
    // A function with ten statements reserves 14 places: four for name, residue, signature and
    // prototype mark, and ten for the statements.
    children.reserve(4 + (d.cls == DeclClass::function ? statements : d.children.size()));
    addDeclarationHead<M>(d, start, end, children);

    switch (d.cls) {
    case DeclClass::function: {
        QStringList rules;
        addFunctionTail<M>(frontEnd, d, start, end, children, rules);
        return UsirNode(kind, start, end, std::nullopt, std::move(children),
                        normRulesAttribute(rules));
    }
    case DeclClass::variable:
    case DeclClass::constant:
        // An empty value counts as no value, so the node carries none rather than an empty string.
        return UsirNode(kind, start, end,
                        d.value.isEmpty() ? std::nullopt : std::optional<QString>(d.value),
                        std::move(children));
    case DeclClass::enumeration:
        // Members are plain names without lines of their own, so each takes the lines of the whole
        // enumeration.
        for (const QString& member : d.members)
            children.push_back(UsirNode(QStringLiteral("usir.name"), start, end, member));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::import:
        children.push_back(UsirNode(QStringLiteral("usir.name"), start, start, d.text));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::structure:
    case DeclClass::classDecl:
    case DeclClass::impl:
    case DeclClass::trait:
    case DeclClass::module: {
        // Marks where the members begin, after the name and residue: with both present it is 2,
        // and the merge below starts at children[2].
        const std::size_t firstMember = children.size();
        lowerDecls(frontEnd, d.children, children);
        QStringList rules;
        // Otherwise `rules` stays empty and the container's node gets no rules attribute, whatever
        // its members recorded.
        if (lowering.gathersMemberRules) {
            for (std::size_t i = firstMember; i < children.size(); ++i)
                mergeChildNormRules(rules, children[i]);
        }
        return UsirNode(kind, start, end, std::nullopt, std::move(children),
                        normRulesAttribute(rules));
    }
    case DeclClass::typeAlias:
    case DeclClass::macroRules:
        break;
    }
    // Type aliases and macro rules have no children beyond the name and residue.
    return UsirNode(kind, start, end, std::nullopt, std::move(children));
}

UsirNode lowerFileNode(const FrontEnd& frontEnd, const DeclList& declarations, int lineCount) {
    std::vector<UsirNode> children;
    lowerDecls(frontEnd, declarations, children);
    return UsirNode(QStringLiteral("usir.file"), 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                    std::move(children));
}

} // namespace kestrany::frontends
