/*
 * Turns parsed declarations into a "usir.file" tree in which differently written but related
 * control flow gets one shape. parseAndLower parses the text, and lowerFile passes each
 * declaration through one Lowerer. A function body takes two passes in a fixed order: its
 * statements are first rewritten (guard clauses, negated ifs, foldable returns), then lowered to
 * nodes, where a ternary becomes a "usir.if". Both passes write the names of the rules they used
 * into one list, which ends up as an attribute of the function's node. Parsed lines count from 1
 * and node lines from 0, hence the "- 1" at each step down.
 */
#include "frontends/c/conditional_lowering.h"

namespace kestrany::frontends::conditional {

namespace {

using namespace Qt::StringLiterals;

// Counts a last line even when nothing follows its line feed: "a\nb" and "a\n" both give 2, while
// empty text gives 0.
int countLines(const QString& text) {
    if (text.isEmpty())
        return 0;
    return 1 + static_cast<int>(text.count(u'\n'));
}

// With no rules the node gets no attribute at all, rather than an empty list.
std::optional<QVariantMap> rulesAttribute(const QStringList& rules) {
    if (rules.isEmpty())
        return std::nullopt;
    QVariantMap attributes;
    attributes.insert(QString::fromUtf16(kNormRulesAttribute), rules);
    return attributes;
}

// Keeps each rule once, in the order of first use, however often it applies within a function.
void addRule(QStringList& rules, const QString& rule) {
    if (!rules.contains(rule))
        rules.append(rule);
}

// Joins the half-open range [from, to) with single blanks, so the tokens of "x+1" give "x + 1".
// Tokens without text are passed over and leave no double blank.
QString joinTexts(const TokenList& tokens, int from, int to) {
    QString text;
    for (int i = from; i < to; ++i) {
        const QStringView piece = tokens[static_cast<std::size_t>(i)].text;
        if (piece.isEmpty())
            continue;
        if (!text.isEmpty())
            text += u' ';
        text += piece;
    }
    return text;
}

// A return folded from an if keeps the if's condition in `condition` and the
// two returns it came from in `body` and `elseBranch`, fields that a return
// otherwise leaves empty; only this file builds and reads that form.
bool isFoldedReturn(const ParsedStmt& s) {
    return s.kind == StmtKind::return_ && s.body && s.elseBranch;
}

// Both branches must have passed isSingleValuedReturn, because the first statement and its value
// are read here without a check. `if (a) return x; else return y;` becomes a return of "a ? x : y"
// that spans the lines of the whole if.
StmtPtr makeFoldedReturn(const ParsedStmt& ifStmt) {
    const ParsedStmt& thenReturn = *ifStmt.body->statements.front();
    const ParsedStmt& elseReturn = *ifStmt.elseBranch->statements.front();
    auto s = std::make_shared<ParsedStmt>();
    s->kind = StmtKind::return_;
    s->startLine = ifStmt.startLine;
    s->endLine = ifStmt.endLine;
    ParsedExpr value;
    value.startLine = ifStmt.startLine;
    value.endLine = ifStmt.endLine;
    value.text = ifStmt.condition.text + u" ? "_s + thenReturn.value->text + u" : "_s +
                 elseReturn.value->text;
    s->value = std::move(value);
    s->condition = ifStmt.condition;
    s->body = ifStmt.body->statements.front();
    s->elseBranch = ifStmt.elseBranch->statements.front();
    return s;
}

// The value is required as well: a bare `return;` has nothing to put into either arm of the folded
// expression.
bool isSingleValuedReturn(const StmtPtr& branch) {
    return branch && branch->kind == StmtKind::block && branch->statements.size() == 1 &&
           branch->statements.front()->kind == StmtKind::return_ &&
           branch->statements.front()->value.has_value();
}

// Holds the state for lowering one file: the two option tables, kept by reference and so needing
// to outlive it, and the recursion depth that all its methods share.
class Lowerer {
  public:
    Lowerer(const FrontEnd& frontEnd, const LoweringOptions& options)
        : frontEnd_(frontEnd), options_(options) {}

    UsirNode lowerDecl(const ParsedDecl& d);

  private:
    // One level of recursion over statements or expressions; past the
    // framework's bound the whole lowering fails instead of the stack.
    class Level {
      public:
        explicit Level(Lowerer& owner) : owner_(owner) {
            if (++owner_.depth_ > kMaxNestingDepth) {
                // A constructor that throws gets no destructor call, so the count must be put back
                // here or it would stay one too high.
                --owner_.depth_;
                throw ParseFailure("lowering nested too deep");
            }
        }
        ~Level() { --owner_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        Lowerer& owner_;
    };

    StmtList normalizeStmtList(const StmtList& statements, QStringList& rules);
    StmtPtr normalizeStmt(const StmtPtr& statement, QStringList& rules);
    StmtPtr applyGuardClause(const StmtList& statements, QStringList& rules);
    StmtPtr foldReturnIf(const ParsedStmt& ifStmt, QStringList& rules);

    UsirNode lowerStmt(const ParsedStmt& s, QStringList& rules);
    UsirNode lowerExpr(const ParsedExpr& e, QStringList& rules);
    UsirNode lowerRange(const TokenList& tokens, int from, int to, const ParsedExpr& whole,
                        QStringList& rules);
    UsirNode lowerTemplate(const ParsedDecl& d);

    const FrontEnd& frontEnd_;
    const LoweringOptions& options_;
    // Goes up and down with the live Level objects, so it is 0 again between two top-level
    // declarations. While normalising, an if nested in a block costs three levels: one for the if,
    // one for its block and one for the block's list.
    int depth_ = 0;
};

StmtList Lowerer::normalizeStmtList(const StmtList& statements, QStringList& rules) {
    const Level level(*this);
    // The guard test must see the list before its statements are normalised: the negated-if swap
    // would give the first if an else branch and a plain condition, and applyGuardClause would no
    // longer match it.
    if (options_.guardClause && statements.size() >= 2 &&
        statements.front()->kind == StmtKind::if_) {
        if (StmtPtr guard = applyGuardClause(statements, rules))
            return {std::move(guard)};
    }
    StmtList result;
    result.reserve(statements.size());
    for (const StmtPtr& statement : statements)
        result.push_back(normalizeStmt(statement, rules));
    // Looks at the normalised result, so a swapped or inner rewritten if can still fold. `if (!a)
    // return x; else return y;` is first swapped, when that option is on, and then folds to "a ? y
    // : x".
    if (result.size() == 1 && result.front()->kind == StmtKind::if_) {
        if (StmtPtr folded = foldReturnIf(*result.front(), rules))
            return {std::move(folded)};
    }
    return result;
}

// Turns `if (!a) return; f();` into `if (a) { f(); }`. The remaining statements go through
// normalizeStmtList again, so a row of guards nests: with a second guard on b the result is `if
// (a) { if (b) { f(); } }`. The caller guarantees at least two statements, without which `rest`
// would be empty and its front() and back() invalid.
StmtPtr Lowerer::applyGuardClause(const StmtList& statements, QStringList& rules) {
    const ParsedStmt& first = *statements.front();
    if (!first.condition.negated || first.elseBranch || !first.body ||
        first.body->kind != StmtKind::block || first.body->statements.size() != 1 ||
        first.body->statements.front()->kind != StmtKind::return_)
        return nullptr;
    addRule(rules, u"guard-clause"_s);
    const StmtList rest(statements.begin() + 1, statements.end());
    StmtList normalised = normalizeStmtList(rest, rules);
    const int restStart = rest.front()->startLine;
    const int restEnd = rest.back()->endLine;
    // The new if encloses everything after the guard, so it ends where the last statement of the
    // list ends and not where the guard did.
    return makeIfStmt(first.startLine, restEnd, *first.condition.negated,
                      makeBlockStmt(restStart, restEnd, std::move(normalised)), nullptr, {});
}

StmtPtr Lowerer::foldReturnIf(const ParsedStmt& ifStmt, QStringList& rules) {
    if (!isSingleValuedReturn(ifStmt.body) || !isSingleValuedReturn(ifStmt.elseBranch))
        return nullptr;
    addRule(rules, u"return-if-fold"_s);
    return makeFoldedReturn(ifStmt);
}

// Returns a new statement for loops, ifs and blocks and leaves the parsed one untouched; simple
// statements and returns are shared as they are. The pointer is read at once, so it must not be
// null, which is why a missing else branch is tested before the call.
StmtPtr Lowerer::normalizeStmt(const StmtPtr& statement, QStringList& rules) {
    const Level level(*this);
    const ParsedStmt& s = *statement;
    switch (s.kind) {
    case StmtKind::simple:
    case StmtKind::return_:
        return statement;
    case StmtKind::while_:
        // Rules that the parser recorded on the statement, such as "for-c→while" for a C for loop,
        // join the function's list here.
        for (const QString& rule : s.rules)
            addRule(rules, rule);
        return makeWhileStmt(s.startLine, s.endLine, s.condition, normalizeStmt(s.body, rules),
                             s.rules);
    case StmtKind::if_: {
        for (const QString& rule : s.rules)
            addRule(rules, rule);
        StmtPtr thenBranch = normalizeStmt(s.body, rules);
        StmtPtr elseBranch = s.elseBranch ? normalizeStmt(s.elseBranch, rules) : nullptr;
        if (options_.negatedIfSwap && s.condition.negated) {
            addRule(rules, u"if-neg-swap"_s);
            // Without an else the swap needs an empty block to stand as the new then branch: `if
            // (!a) { f(); }` becomes `if (a) {} else { f(); }`. The block has no source text of
            // its own, so it sits on the if's first line.
            if (!elseBranch)
                elseBranch = makeBlockStmt(s.startLine, s.startLine, {});
            return makeIfStmt(s.startLine, s.endLine, *s.condition.negated, std::move(elseBranch),
                              std::move(thenBranch), s.rules);
        }
        return makeIfStmt(s.startLine, s.endLine, s.condition, std::move(thenBranch),
                          std::move(elseBranch), s.rules);
    }
    case StmtKind::block:
        return makeBlockStmt(s.startLine, s.endLine, normalizeStmtList(s.statements, rules));
    }
    return statement;
}

// Splits at the outermost ternary and calls itself for the three parts. In "a ? b : c ? d : e" the
// tokens count from 0, the split is (1, 3), and the last part, tokens 4 to 8, splits again at (5,
// 7). The nodes all take the lines of `whole`, since tokens read from the expression's text alone
// do not carry lines of the file.
UsirNode Lowerer::lowerRange(const TokenList& tokens, int from, int to, const ParsedExpr& whole,
                             QStringList& rules) {
    const Level level(*this);
    const int start = whole.startLine - 1;
    const int end = whole.endLine - 1;
    const std::optional<std::pair<int, int>> split = findTernary(tokens, from, to);
    if (!split)
        return UsirNode(u"usir.expr"_s, start, end, normalizeExprText(joinTexts(tokens, from, to)));
    addRule(rules, u"ternary→if"_s);
    const auto [q, c] = *split;
    std::vector<UsirNode> children;
    children.push_back(lowerRange(tokens, from, q, whole, rules));
    children.push_back(lowerRange(tokens, q + 1, c, whole, rules));
    children.push_back(lowerRange(tokens, c + 1, to, whole, rules));
    return UsirNode(u"usir.if"_s, start, end, std::nullopt, std::move(children));
}

UsirNode Lowerer::lowerExpr(const ParsedExpr& e, QStringList& rules) {
    // Most expressions hold no "?" at all: no second tokenization for them.
    if (e.text.contains(u'?') && options_.tokenize) {
        const TokenList tokens = options_.tokenize(e.text);
        const int to = static_cast<int>(tokens.size()) - 1; // before eof
        if (findTernary(tokens, 0, to))
            return lowerRange(tokens, 0, to, e, rules);
    }
    return UsirNode(u"usir.expr"_s, e.startLine - 1, e.endLine - 1, normalizeExprText(e.text));
}

UsirNode Lowerer::lowerStmt(const ParsedStmt& s, QStringList& rules) {
    const Level level(*this);
    const int start = s.startLine - 1;
    const int end = s.endLine - 1;
    switch (s.kind) {
    case StmtKind::simple:
        return UsirNode(u"usir.expr"_s, start, end, normalizeExprText(s.text));
    case StmtKind::return_: {
        std::vector<UsirNode> children;
        // The three parts are lowered from their own fields, not from the joined text. With the
        // condition "p ? q : r" the joined text "p ? q : r ? x : y" would split at the first "?"
        // and make p alone the condition.
        if (isFoldedReturn(s)) {
            addRule(rules, u"ternary→if"_s);
            std::vector<UsirNode> parts;
            parts.push_back(lowerExpr(s.condition, rules));
            parts.push_back(lowerExpr(*s.body->value, rules));
            parts.push_back(lowerExpr(*s.elseBranch->value, rules));
            children.push_back(UsirNode(u"usir.if"_s, s.value->startLine - 1, s.value->endLine - 1,
                                        std::nullopt, std::move(parts)));
        } else if (s.value) {
            children.push_back(lowerExpr(*s.value, rules));
        }
        return UsirNode(u"usir.return"_s, start, end, std::nullopt, std::move(children));
    }
    case StmtKind::while_: {
        UsirNode condition = lowerExpr(s.condition, rules);
        UsirNode body = lowerStmt(*s.body, rules);
        return UsirNode(u"usir.while"_s, start, end, std::nullopt,
                        {std::move(condition), std::move(body)});
    }
    case StmtKind::if_: {
        std::vector<UsirNode> children;
        children.push_back(lowerExpr(s.condition, rules));
        children.push_back(lowerStmt(*s.body, rules));
        if (s.elseBranch)
            children.push_back(lowerStmt(*s.elseBranch, rules));
        return UsirNode(u"usir.if"_s, start, end, std::nullopt, std::move(children));
    }
    case StmtKind::block: {
        std::vector<UsirNode> children;
        children.reserve(s.statements.size());
        for (const StmtPtr& inner : s.statements)
            children.push_back(lowerStmt(*inner, rules));
        return UsirNode(u"usir.block"_s, start, end, std::nullopt, std::move(children));
    }
    }
    return UsirNode(u"usir.expr"_s, start, end);
}

// The result is the inner declaration's node with the header's annotation and text put in right
// after its name, or first when it does not begin with a name. For nested headers the outer one is
// placed later but lands ahead of the inner one, which keeps the source order.
UsirNode Lowerer::lowerTemplate(const ParsedDecl& d) {
    if (d.children.empty())
        return UsirNode(u"usir.other"_s, d.startLine - 1, d.endLine - 1);
    const UsirNode inner = lowerDecl(*d.children.front());
    std::vector<UsirNode> children;
    children.reserve(inner.children().size() + 2);
    const UsirNode annotation(u"usir.annotation"_s, d.startLine - 1, d.endLine - 1, u"template"_s);
    std::optional<UsirNode> residue;
    // The header's own text (parameters, requires clauses) is in the residue.
    if (!d.residue.isEmpty())
        residue = UsirNode(u"usir.text"_s, d.startLine - 1, d.endLine - 1, d.residue);
    bool placed = false;
    const auto place = [&] {
        children.push_back(annotation);
        if (residue)
            children.push_back(*residue);
        placed = true;
    };
    for (const UsirNode& child : inner.children()) {
        if (!placed && children.empty() && child.kind() == u"usir.name") {
            children.push_back(child);
            place();
            continue;
        }
        if (!placed)
            place();
        children.push_back(child);
    }
    // Reached when the inner node has no children, so that the annotation is not lost.
    if (!placed)
        place();
    return UsirNode(inner.kind(), inner.startLine(), inner.endLine(), inner.value(),
                    std::move(children), inner.attributes());
}

UsirNode Lowerer::lowerDecl(const ParsedDecl& d) {
    const Level level(*this);
    // Has to come before the table and the switch: the class standing for a template can be a
    // borrowed one, as kTemplateClass borrows impl, and would otherwise be lowered as a plain
    // container.
    if (options_.templateClass && d.cls == *options_.templateClass)
        return lowerTemplate(d);
    const DeclLowering& lowering = frontEnd_.lowering[static_cast<int>(d.cls)];
    const QString kind = lowering.kind.isEmpty() ? u"usir.other"_s : lowering.kind;
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    std::vector<UsirNode> children;
    // An import gets its name child from `text` further down, so `name` is left out here to avoid
    // a second one.
    if (d.name && d.cls != DeclClass::import)
        children.push_back(makeNameNode(*d.name, d.startLine));
    if (!d.residue.isEmpty())
        children.push_back(UsirNode(u"usir.text"_s, start, end, d.residue));

    switch (d.cls) {
    case DeclClass::function: {
        if (d.signature) {
            children.push_back(
                UsirNode(u"usir.signature"_s, start, start, normalizeExprText(*d.signature)));
        }
        if (d.isPrototype)
            children.push_back(UsirNode(frontEnd_.prototypeKind, start, end));
        QStringList rules;
        // Normalising and then lowering fill the same list, and the attribute is made from it only
        // after both. A body of `if (!a) return x; else return y;` can thus record "if-neg-swap",
        // "return-if-fold" and "ternary→if", in that order.
        const StmtList statements = normalizeStmtList(d.body, rules);
        for (const StmtPtr& statement : statements)
            children.push_back(lowerStmt(*statement, rules));
        return UsirNode(kind, start, end, std::nullopt, std::move(children), rulesAttribute(rules));
    }
    case DeclClass::variable:
    case DeclClass::constant:
        return UsirNode(kind, start, end,
                        d.value.isEmpty() ? std::nullopt : std::optional<QString>(d.value),
                        std::move(children));
    case DeclClass::enumeration:
        // Members are bare names without lines, so each one takes the span of the whole
        // enumeration.
        for (const QString& member : d.members)
            children.push_back(UsirNode(u"usir.name"_s, start, end, member));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::import:
        children.push_back(UsirNode(u"usir.name"_s, start, start, d.text));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::structure:
    case DeclClass::classDecl:
    case DeclClass::impl:
    case DeclClass::trait:
    case DeclClass::module: {
        QStringList rules;
        for (const DeclPtr& member : d.children) {
            UsirNode lowered = lowerDecl(*member);
            // Must run before the push below, which moves the node away.
            if (lowering.gathersMemberRules)
                mergeChildNormRules(rules, lowered);
            children.push_back(std::move(lowered));
        }
        return UsirNode(kind, start, end, std::nullopt, std::move(children), rulesAttribute(rules));
    }
    // These add nothing of their own: the node holds just the name and the residue text set above.
    case DeclClass::typeAlias:
    case DeclClass::macroRules:
        break;
    }
    return UsirNode(kind, start, end, std::nullopt, std::move(children));
}

} // namespace

// Finds the first "?" outside brackets and the ":" that belongs to it, within [from, to) clamped
// to the list. `open` counts further "?" seen since: in "a ? b ? c : d : e" the one at 3 raises it
// to 1, the ":" at 5 lowers it to 0, and the ":" at 7 is the match, giving (1, 7). A ternary
// within brackets, as in "(a ? b : c) + 1", is not reported.
std::optional<std::pair<int, int>> findTernary(const TokenList& tokens, int from, int to) {
    to = std::min(to, static_cast<int>(tokens.size()));
    int depth = 0;
    int question = -1;
    int open = 0;
    for (int i = std::max(from, 0); i < to; ++i) {
        switch (tokens[static_cast<std::size_t>(i)].kind) {
        case TokKind::lparen:
        case TokKind::lbracket:
        case TokKind::lbrace:
            ++depth;
            break;
        case TokKind::rparen:
        case TokKind::rbracket:
        case TokKind::rbrace:
            --depth;
            break;
        case TokKind::question:
            if (depth != 0)
                break;
            if (question < 0)
                question = i;
            else
                ++open;
            break;
        case TokKind::colon:
            if (depth != 0 || question < 0)
                break;
            if (open == 0)
                return std::make_pair(question, i);
            --open;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// In `!a ? b : c` the "!" belongs to a alone, so the expression is built with no negated form, and
// the guard and swap rewrites leave it be. Taking it as the negation of the whole would change its
// meaning: with b and c both 1 the value is 1, not 0. In `!(a ? b : c)` the ternary is inside
// brackets, so makeExpr handles it.
ParsedExpr makeConditionalExpr(const SourceParser& parser, int from, int to, int startLine,
                               int endLine) {
    if (from < to && parser.tokenAt(from).kind == TokKind::bang &&
        findTernary(parser.tokens(), from, to)) {
        return ParsedExpr{startLine, endLine, joinTokenTexts(parser, from, to), nullptr};
    }
    return makeExpr(parser, from, to, startLine, endLine);
}

UsirNode lowerFile(const FrontEnd& frontEnd, const LoweringOptions& options,
                   const DeclList& declarations, int lineCount) {
    Lowerer lowerer(frontEnd, options);
    std::vector<UsirNode> children;
    children.reserve(declarations.size());
    for (const DeclPtr& declaration : declarations)
        children.push_back(lowerer.lowerDecl(*declaration));
    // The last line is counted from 0: two lines give an end of 1, and an empty file gives 0
    // rather than -1.
    return UsirNode(u"usir.file"_s, 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                    std::move(children));
}

std::optional<UsirNode> parseAndLower(const FrontEnd& frontEnd, const LoweringOptions& options,
                                      const QString& text) {
    try {
        const std::optional<DeclList> declarations = parseDeclarations(frontEnd, text);
        if (!declarations)
            return std::nullopt;
        return lowerFile(frontEnd, options, *declarations, countLines(text));
    } catch (...) {
        // Takes in the ParseFailure that Level throws as well as any other exception, so a caller
        // gets a complete tree or none and cannot tell too deep nesting from a failed parse.
        return std::nullopt;
    }
}

} // namespace kestrany::frontends::conditional
