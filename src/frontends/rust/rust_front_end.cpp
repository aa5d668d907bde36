/*
 * Describes Rust to the shared front end template: which functions tokenize and parse, which
 * keywords begin a declaration, and which node kind each declaration class becomes. The
 * description is built once, on first use, and parseRustSource hands it to parseWithTemplate along
 * with the text.
 */
#include "frontends/rust/rust_front_end.h"

#include <array>

namespace kestrany::frontends {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 12> kDeclarationKeywords = {
    u"use",  u"fn",  u"struct", u"union", u"enum",   u"trait",
    u"impl", u"mod", u"type",   u"const", u"static", u"pub",
};

FrontEnd makeRustFrontEnd() {
    FrontEnd fe;
    fe.tokenize = &tokenizeRust;
    fe.parseDecl = &rust::parseDecl;
    fe.parseStatement = &rust::parseStatement;
    fe.declarationKeywords = kDeclarationKeywords;
    fe.passes = {true, true, true};
    // Fills the slot that the class's enum value indexes. Structures, impls and traits share the
    // kind "usir.class", but impls and traits also set the gathers flag. A class not listed below
    // keeps the default entry.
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
    set(DeclClass::impl, u"usir.class"_s, true);
    set(DeclClass::trait, u"usir.class"_s, true);
    set(DeclClass::module, u"rust.module"_s);
    set(DeclClass::macroRules, u"rust.macro"_s);
    fe.prototypeKind = u"rust.prototype"_s;
    return fe;
}

} // namespace

const FrontEnd& rustFrontEnd() {
    static const FrontEnd frontEnd = makeRustFrontEnd();
    return frontEnd;
}

std::optional<UsirNode> parseRustSource(const QString& text) {
    return parseWithTemplate(rustFrontEnd(), text);
}

} // namespace kestrany::frontends
