#include "frontends/tsjs/tsjs_front_end.h"

#include "frontends/tsjs/conditional_lowering.h"

#include <array>

// The entries and the lowering. Both languages share all of it; TypeScript
// differs in its keyword set and in the declarations of ts_declarations.cpp.

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 7> kDeclarationKeywords = {
    u"function", u"class", u"const", u"let", u"var", u"import", u"export",
};

const clike::ConditionalRules kScriptRules{
    /*guardNeedsValuelessReturn=*/true,
    /*whileTrueBreak=*/true,
    &tokenizeScriptExpression,
};

FrontEnd makeScriptFrontEnd(TokenList (*tokenize)(const QString&)) {
    FrontEnd fe;
    fe.tokenize = tokenize;
    fe.parseDecl = &tsjs::parseDecl;
    fe.parseStatement = &tsjs::parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes = {true, true, false};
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
    return fe;
}

int countLines(const QString& text) {
    // A final line feed opens one more, empty, line.
    return text.isEmpty() ? 0 : 1 + static_cast<int>(text.count(u'\n'));
}

UsirNode lowerScriptDecl(const FrontEnd& fe, const ParsedDecl& d) {
    const DeclLowering& lowering = fe.lowering[static_cast<int>(d.cls)];
    const QString kind = lowering.kind.isEmpty() ? u"usir.other"_s : lowering.kind;
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    std::vector<UsirNode> children;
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
        QStringList rules;
        clike::BodyLowering body(kScriptRules, rules);
        for (UsirNode& statement : body.lowerBody(d.body))
            children.push_back(std::move(statement));
        return UsirNode(kind, start, end, std::nullopt, std::move(children),
                        clike::rulesAttribute(rules));
    }
    case DeclClass::variable:
    case DeclClass::constant:
    case DeclClass::typeAlias: {
        const QString value = normalizeExprText(d.value);
        return UsirNode(kind, start, end,
                        value.isEmpty() ? std::nullopt : std::optional<QString>(value),
                        std::move(children));
    }
    case DeclClass::enumeration:
        for (const QString& member : d.members)
            children.push_back(UsirNode(u"usir.name"_s, start, end, member));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::import:
        children.push_back(makeNameNode(d.text, d.startLine));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    case DeclClass::classDecl:
    case DeclClass::module: {
        QStringList rules;
        for (const DeclPtr& member : d.children) {
            UsirNode lowered = lowerScriptDecl(fe, *member);
            if (lowering.gathersMemberRules)
                mergeChildNormRules(rules, lowered);
            children.push_back(std::move(lowered));
        }
        return UsirNode(kind, start, end, std::nullopt, std::move(children),
                        clike::rulesAttribute(rules));
    }
    default:
        break;
    }
    return UsirNode(kind, start, end, std::nullopt, std::move(children));
}

std::optional<UsirNode> parseScript(const FrontEnd& fe, const QString& text) {
    try {
        const std::optional<DeclList> declarations = parseDeclarations(fe, text);
        if (!declarations)
            return std::nullopt;
        std::vector<UsirNode> children;
        children.reserve(declarations->size());
        for (const DeclPtr& declaration : *declarations)
            children.push_back(lowerScriptDecl(fe, *declaration));
        const int lineCount = countLines(text);
        return UsirNode(u"usir.file"_s, 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                        std::move(children));
    } catch (...) {
        return std::nullopt;
    }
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
    return parseScript(typeScriptFrontEnd(), text);
}

std::optional<UsirNode> parseJavaScriptSource(const QString& text) {
    return parseScript(javaScriptFrontEnd(), text);
}

} // namespace kestrany::frontends
