/*
 * Builds the two tables that tell the shared parser how to read C and C++, and hands the right one
 * to parseWithTemplate together with the source text. Both tables come from makeFrontEnd, which
 * fills the common part the same way and switches only the tokenizer, the declaration reader and
 * the template hooks by language.
 */
#include "frontends/c/c_front_end.h"
#include "frontends/c/template_lowering.h"

#include <array>

namespace kestrany::frontends {

namespace c {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 6> kDeclarationKeywords = {
    u"struct", u"union", u"enum", u"typedef", u"static", u"extern",
};

FrontEnd makeFrontEnd(bool cppMode) {
    FrontEnd fe;
    fe.tokenize = cppMode ? &tokenizeCpp : &tokenizeC;
    fe.parseDecl = cppMode ? &parseCppTopDecl : &parseCDecl;
    fe.parseStatement = &parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes.guardClause = true;
    fe.passes.negatedIfSwap = true;
    fe.passes.returnIfFold = true;
    fe.passes.ternaryToIf = true;
    // The lowering table is indexed by the DeclClass value, so a class that is not set here keeps
    // its default entry. With `gathers` true, as for classDecl alone, a node also takes over the
    // rules of its members.
    const auto set = [&fe](DeclClass cls, QString kind, bool gathers = false) {
        fe.lowering[static_cast<int>(cls)] = {std::move(kind), gathers};
    };
    set(DeclClass::function, u"usir.function"_s);
    set(DeclClass::variable, u"usir.variable"_s);
    set(DeclClass::constant, u"usir.constant"_s);
    set(DeclClass::typeAlias, u"usir.type_alias"_s);
    set(DeclClass::enumeration, u"usir.enum"_s);
    set(DeclClass::structure, u"usir.class"_s);
    set(DeclClass::import, u"usir.import"_s);
    set(DeclClass::classDecl, u"usir.class"_s, true);
    // A namespace does not gather its functions' rules.
    set(kNamespaceClass, u"cpp.namespace"_s);
    set(kPreprocessorBlockClass, u"c.preprocessor_block"_s);
    fe.prototypeKind = u"c.prototype"_s;
    if (cppMode) {
        fe.lowerOwnDecl = &lowerTemplateDecl;
        fe.readsChildNodes = &readsTemplateChildNodes;
    }
    return fe;
}

} // namespace

const FrontEnd& cFrontEnd() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const FrontEnd frontEnd = makeFrontEnd(false);
    return frontEnd;
}

const FrontEnd& cppFrontEnd() {
    static const FrontEnd frontEnd = makeFrontEnd(true);
    return frontEnd;
}

} // namespace c

std::optional<UsirNode> parseCSource(const QString& text) {
    return parseWithTemplate(c::cFrontEnd(), text);
}

std::optional<UsirNode> parseCppSource(const QString& text) {
    return parseWithTemplate(c::cppFrontEnd(), text);
}

} // namespace kestrany::frontends
