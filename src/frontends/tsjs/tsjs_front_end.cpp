#include "frontends/tsjs/tsjs_front_end.h"

#include <array>

// The entries and the lowering, which is the framework's but for the value
// texts of bindings and type aliases. Both languages share all of it;
// TypeScript differs in its keyword set and in the declarations of
// ts_declarations.cpp.

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 7> kDeclarationKeywords = {
    u"function", u"class", u"const", u"let", u"var", u"import", u"export",
};

// Bindings and type aliases carry their value text, normalised; every other
// declaration lowers by the shared table.
std::optional<UsirNode> lowerValueDecl(const FrontEnd& fe, const ParsedDecl& d) {
    if (d.cls != DeclClass::variable && d.cls != DeclClass::constant &&
        d.cls != DeclClass::typeAlias)
        return std::nullopt;
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    std::vector<UsirNode> children;
    if (d.name)
        children.push_back(makeNameNode(*d.name, d.startLine));
    if (!d.residue.isEmpty())
        children.push_back(UsirNode(u"usir.text"_s, start, end, d.residue));
    const QString value = normalizeExprText(d.value);
    return UsirNode(fe.lowering[static_cast<int>(d.cls)].kind, start, end,
                    value.isEmpty() ? std::nullopt : std::optional<QString>(value),
                    std::move(children));
}

FrontEnd makeScriptFrontEnd(TokenList (*tokenize)(const QString&)) {
    FrontEnd fe;
    fe.tokenize = tokenize;
    fe.parseDecl = &tsjs::parseDecl;
    fe.parseStatement = &tsjs::parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes.guardClause = true;
    fe.passes.guardNeedsValuelessReturn = true;
    fe.passes.negatedIfSwap = true;
    fe.passes.returnIfFold = true;
    fe.passes.whileTrueBreak = true;
    fe.passes.ternaryToIf = true;
    // A class gathers its methods' rules; a namespace leaves them to each function.
    const auto set = [&fe](DeclClass cls, QString kind) {
        fe.lowering[static_cast<int>(cls)] = {std::move(kind), cls == DeclClass::classDecl};
    };
    set(DeclClass::function, u"usir.function"_s);
    set(DeclClass::variable, u"usir.variable"_s);
    set(DeclClass::constant, u"usir.constant"_s);
    set(DeclClass::typeAlias, u"usir.type_alias"_s);
    set(DeclClass::enumeration, u"usir.enum"_s);
    set(DeclClass::import, u"usir.import"_s);
    set(DeclClass::classDecl, u"usir.class"_s);
    set(DeclClass::module, u"ts.namespace"_s);
    fe.lowerOwnDecl = &lowerValueDecl;
    return fe;
}

} // namespace

const FrontEnd& typeScriptFrontEnd() {
    static const FrontEnd frontEnd = makeScriptFrontEnd(&tokenizeTypeScript);
    return frontEnd;
}

const FrontEnd& javaScriptFrontEnd() {
    static const FrontEnd frontEnd = makeScriptFrontEnd(&tokenizeJavaScript);
    return frontEnd;
}

bool tsjs::isTypeScript(const SourceParser& parser) {
    return &parser.frontEnd() == &typeScriptFrontEnd();
}

std::optional<UsirNode> parseTypeScriptSource(const QString& text) {
    return parseWithTemplate(typeScriptFrontEnd(), text);
}

std::optional<UsirNode> parseJavaScriptSource(const QString& text) {
    return parseWithTemplate(javaScriptFrontEnd(), text);
}

} // namespace kestrany::frontends
