/*
 * Turns Java text into a usir tree in two stages. parseJavaSource passes the text and one shared
 * FrontEnd to parseDeclarations, then gives each declaration it gets back to lowerJavaDecl, which
 * calls itself for the members of classes and enums. The FrontEnd carries the tokenizer, the
 * parser entry points, the statement passes and a table from declaration class to node kind. Rule
 * names noted while method bodies are lowered move up into the enclosing class or enum as a node
 * attribute.
 */
#include "frontends/java/java_front_end.h"

#include <array>

// The Java entry and lowering: annotations become nodes on the declaration's
// first line; classes, interfaces, records and annotation types give the same
// class node; enums hold their constants and then their body declarations.

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 6> kResyncKeywords = {
    u"class", u"interface", u"enum", u"record", u"import", u"package",
};

FrontEnd makeJavaFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizeJava;
    fe.parseDecl = &java::parseDecl;
    fe.parseStatement = &java::parseStatement;
    fe.declarationKeywords = kResyncKeywords;
    // No loop rewrite: the parser has made every loop a while loop already.
    fe.passes.guardClause = true;
    fe.passes.negatedIfSwap = true;
    fe.passes.returnIfFold = true;
    fe.passes.ternaryToIf = true;
    // The enum value is the row index, and lowerJavaDecl must index the table in the same way.
    const auto set = [&fe](DeclClass cls, QString kind, bool gathers = false) {
        fe.lowering[static_cast<int>(cls)] = {std::move(kind), gathers};
    };
    set(DeclClass::function, u"usir.function"_s);
    set(DeclClass::variable, u"usir.variable"_s);
    set(DeclClass::enumeration, u"usir.enum"_s, true);
    set(DeclClass::import, u"usir.import"_s);
    set(DeclClass::classDecl, u"usir.class"_s, true);
    return fe;
}

int countLines(const QString& text) {
    // A final line feed opens one more, empty, line.
    return text.isEmpty() ? 0 : 1 + static_cast<int>(text.count(u'\n'));
}

UsirNode lowerJavaDecl(const FrontEnd& fe, const ParsedDecl& d) {
    const DeclLowering& lowering = fe.lowering[static_cast<int>(d.cls)];
    const QString kind = lowering.kind.isEmpty() ? u"usir.other"_s : lowering.kind;
    const int start = d.startLine - 1;
    const int end = d.endLine - 1;
    std::vector<UsirNode> children;
    // An import ends here: its whole text serves as the name, and it gets neither annotations nor
    // rules.
    if (d.cls == DeclClass::import) {
        children.push_back(makeNameNode(d.text, d.startLine));
        if (!d.residue.isEmpty())
            children.push_back(UsirNode(u"usir.text"_s, start, end, d.residue));
        return UsirNode(kind, start, end, std::nullopt, std::move(children));
    }
    if (d.name)
        children.push_back(makeNameNode(*d.name, d.startLine));
    // Annotations stand on the declaration's first line, wherever written.
    for (const QString& annotation : java::annotationsOf(d))
        children.push_back(UsirNode(u"usir.annotation"_s, start, start, annotation));
    if (!d.residue.isEmpty())
        children.push_back(UsirNode(u"usir.text"_s, start, end, d.residue));
    QStringList rules;
    switch (d.cls) {
    case DeclClass::function: {
        if (d.signature) {
            children.push_back(
                UsirNode(u"usir.signature"_s, start, start, normalizeExprText(*d.signature)));
        }
        for (UsirNode& statement : BodyLowering(fe.passes, rules).lowerBody(d.body))
            children.push_back(std::move(statement));
        break;
    }
    case DeclClass::variable:
        // A variable returns early, without a rules attribute; an empty value becomes no value at
        // all, not an empty string.
        return UsirNode(kind, start, end,
                        d.value.isEmpty() ? std::nullopt : std::optional<QString>(d.value),
                        std::move(children));
    case DeclClass::enumeration:
        // A constant is bare text with no line of its own, so its node spans the whole enum.
        for (const QString& constant : d.members)
            children.push_back(UsirNode(u"usir.name"_s, start, end, constant));
        [[fallthrough]];
    case DeclClass::classDecl:
        for (const DeclPtr& member : d.children) {
            UsirNode lowered = lowerJavaDecl(fe, *member);
            // The rules must be merged before the move below, which gives the lowered node away.
            mergeChildNormRules(rules, lowered);
            children.push_back(std::move(lowered));
        }
        break;
    default:
        break;
    }
    return UsirNode(kind, start, end, std::nullopt, std::move(children), normRulesAttribute(rules));
}

} // namespace

const FrontEnd& javaFrontEnd() {
    // Built on the first call, once even with several threads; the reference stays good until the
    // program ends.
    static const FrontEnd frontEnd = makeJavaFrontEnd();
    return frontEnd;
}

std::optional<UsirNode> parseJavaSource(const QString& text) {
    try {
        const std::optional<DeclList> declarations = parseDeclarations(javaFrontEnd(), text);
        if (!declarations)
            return std::nullopt;
        std::vector<UsirNode> children;
        children.reserve(declarations->size());
        for (const DeclPtr& declaration : *declarations)
            children.push_back(lowerJavaDecl(javaFrontEnd(), *declaration));
        const int lineCount = countLines(text);
        // The end is the last line's index: "a\nb" has two lines and ends at 1, and an empty text
        // still gets 0 to 0.
        return UsirNode(u"usir.file"_s, 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                        std::move(children));
    } catch (...) {
        // An exception from parsing or lowering gives the same result as a text that does not
        // parse.
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
