#include "frontends/go/go_front_end.h"

#include <array>

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;

// After a failed declaration the Go parser resumes at the next of these words, so they match the
// keywords parseDecl handles.
constexpr std::array<QStringView, 6> kDeclarationKeywords = {
    u"func", u"type", u"const", u"var", u"import", u"package",
};

FrontEnd makeGoFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizeGo;
    // Go's top-level loop is its own (a keyword may give a group); the
    // framework's single-declaration hook is never called.
    fe.parseDecl = nullptr;
    fe.parseStatement = &go::parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes = {true, true, false};
    const auto set = [&fe](DeclClass cls, QString kind) {
        fe.lowering[static_cast<int>(cls)] = {std::move(kind), false};
    };
    set(DeclClass::function, u"usir.function"_s);
    set(DeclClass::variable, u"usir.variable"_s);
    set(DeclClass::constant, u"usir.constant"_s);
    set(DeclClass::typeAlias, u"usir.type_alias"_s);
    set(DeclClass::structure, u"usir.class"_s);
    set(DeclClass::import, u"usir.import"_s);
    return fe;
}

// The name and residue children every Go declaration node begins with.
std::vector<UsirNode> headChildren(const ParsedDecl& d) {
    std::vector<UsirNode> children;
    if (d.name)
        children.push_back(makeNameNode(*d.name, d.startLine));
    if (!d.residue.isEmpty())
        children.push_back(UsirNode(u"usir.text"_s, d.startLine - 1, d.endLine - 1, d.residue));
    return children;
}

UsirNode lowerGoDecl(const ParsedDecl& d) {
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    switch (d.cls) {
    case DeclClass::typeAlias:
        return UsirNode(u"usir.type_alias"_s, start, end, d.value, headChildren(d));
    case DeclClass::structure: {
        // Struct fields are variables, interface methods functions; each
        // member is its line's text.
        const QString memberKind =
            d.text == go::kInterfaceKind ? u"usir.function"_s : u"usir.variable"_s;
        std::vector<UsirNode> children = headChildren(d);
        for (const DeclPtr& member : d.children)
            children.push_back(
                UsirNode(memberKind, member->startLine - 1, member->endLine - 1, member->text));
        return UsirNode(u"usir.class"_s, start, end, std::nullopt, std::move(children));
    }
    default:
        return lowerDecl(goFrontEnd(), d);
    }
}

} // namespace

const FrontEnd& goFrontEnd() {
    static const FrontEnd frontEnd = makeGoFrontEnd();
    return frontEnd;
}

std::optional<UsirNode> parseGoSource(const QString& text) {
    try {
        std::optional<go::GoParse> parsed = go::parseGoDeclarations(text);
        if (!parsed)
            return std::nullopt;
        std::vector<UsirNode> children;
        children.reserve(parsed->declarations.size());
        for (const DeclPtr& d : parsed->declarations)
            children.push_back(lowerGoDecl(*d));
        // A final line feed opens one more, empty, line.
        const int lineCount = text.isEmpty() ? 0 : 1 + static_cast<int>(text.count(u'\n'));
        // Without a package name this stays nullopt, not an empty map.
        std::optional<QVariantMap> attributes;
        if (parsed->packageName) {
            attributes.emplace();
            attributes->insert(u"package"_s, *parsed->packageName);
        }
        // The text "a\nb\n" holds two line feeds, so lineCount is 3 and the node ends at 2. Empty
        // text gives 0, and the conditional keeps the end from becoming -1.
        return UsirNode(u"usir.file"_s, 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                        std::move(children), std::move(attributes));
    } catch (...) {
        // Failures of single declarations are already counted inside parseGoDeclarations; what
        // arrives here escaped that loop or came from lowering, and costs the whole tree.
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
