/*
 * Describes Dart to the shared parsing template in one FrontEnd table: the tokeniser, the
 * declaration and statement parsers, the passes to run and the node kind for each declaration
 * class. parseDartSource passes that table and the text to parseWithTemplate and returns its
 * result as it is.
 */
#include "frontends/dart/dart_front_end.h"

#include <array>

namespace kestrany::frontends {

namespace dart {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 9> kDeclarationKeywords = {
    u"class",  u"mixin",  u"extension", u"enum", u"typedef",
    u"import", u"export", u"library",   u"part",
};

FrontEnd makeDartFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizeDart;
    fe.parseDecl = &parseDecl;
    fe.parseStatement = &parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    // Dart has no guard-clause pass and no loop rewrite; the parser swaps
    // negated ifs itself.
    fe.passes.returnIfFold = true;
    fe.passes.ternaryToIf = true;
    const auto set = [&fe](DeclClass cls, QString kind, bool gathers = false) {
        fe.lowering[static_cast<int>(cls)] = {std::move(kind), gathers};
    };
    set(DeclClass::function, u"usir.function"_s);
    set(DeclClass::variable, u"usir.variable"_s);
    set(DeclClass::typeAlias, u"usir.type_alias"_s);
    set(DeclClass::enumeration, u"usir.enum"_s);
    set(DeclClass::classDecl, u"usir.class"_s, true);
    set(DeclClass::import, u"usir.import"_s);
    fe.prototypeKind = u"dart.prototype"_s;
    return fe;
}

} // namespace

const FrontEnd& dartFrontEnd() {
    // Has to stay a single object that outlives the parse: deferred bodies hold a pointer to it,
    // and bodyKey and equalBodies tell front ends apart by address.
    static const FrontEnd frontEnd = makeDartFrontEnd();
    return frontEnd;
}

} // namespace dart

std::optional<UsirNode> parseDartSource(const QString& text) {
    return parseWithTemplate(dart::dartFrontEnd(), text);
}

} // namespace kestrany::frontends
