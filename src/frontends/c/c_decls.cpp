/*
 * Reads top-level C declarations from a token stream into ParsedDecl nodes. parseCDecl chooses a
 * reader from the leading tokens; ordinary declarations, and structs or enums without a body, find
 * their name with declaratorName and go on to finishDeclaration, where a "(" after the name makes
 * a function and anything else a variable. The readers share one SourceParser and rely on where
 * the previous step left its position. An item without a usable name is skipped and gives nullptr,
 * so a null result does not mean that the input has ended.
 */
#include "frontends/c/c_front_end.h"

#include "frontends/deferred_bodies.h"
#include "frontends/pooled.h"

#include <array>

// The top level of the C parser and what the C++ reader shares with it. The
// parser looks for names, bodies and brace groups and passes over everything
// else; a declaration whose name it cannot find is passed over and counted
// neither way. Every walk stops at eof.

namespace kestrany::frontends::c {

namespace {

using namespace Qt::StringLiterals;

// Passed over before a declaration's text range begins, so they appear in neither signature nor
// value: `static int f(void)` and `int f(void)` get the same signature. Skipping them also lets
// `static struct s {` reach the struct reader.
constexpr std::array<QStringView, 9> kCModifiers = {
    u"extern", u"static",   u"inline",   u"register",      u"auto",
    u"const",  u"volatile", u"restrict", u"_Thread_local",
};

// Keywords that may stand before or around a declared name; the name walk steps over them where
// another keyword would stop it.
constexpr std::array<QStringView, 23> kCDeclaratorWords = {
    u"void",   u"char",   u"int",      u"short",    u"long",       u"float",
    u"double", u"signed", u"unsigned", u"const",    u"volatile",   u"struct",
    u"union",  u"enum",   u"_Bool",    u"_Complex", u"_Imaginary", u"register",
    u"static", u"extern", u"inline",   u"restrict", u"auto",
};

template <std::size_t N>
bool isKeywordIn(const SourceParser& p, const std::array<QStringView, N>& words) {
    if (!p.is(TokKind::keyword))
        return false;
    for (const QStringView w : words) {
        if (textIs(p.current().text, {w.utf16(), static_cast<std::size_t>(w.size())}))
            return true;
    }
    return false;
}

bool endsNameWalk(TokKind kind) {
    return kind == TokKind::lparen || kind == TokKind::eq || kind == TokKind::semi ||
           kind == TokKind::comma || kind == TokKind::lbracket || kind == TokKind::lbrace;
}

// The name and its token range [from, to). Both ends stay -1 when no name was found, which
// finishDeclaration takes as a sign that there is no name to cut out of the signature.
struct DeclaratorName {
    std::optional<QString> name;
    int from = -1;
    int to = -1;
};

// The last identifier before a stopping token wins. In `size_t count = 3` the name is first
// `size_t`, then `count` replaces it with the range [1, 2), and "=" stops the walk. The position
// is left on the stopping token, which finishDeclaration needs.
DeclaratorName declaratorName(SourceParser& p) {
    DeclaratorName result;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (endsNameWalk(kind))
            return result;
        // The enclosing scope ends before the declaration did, so a name found so far is dropped.
        if (kind == TokKind::rbrace)
            return {};
        if (kind == TokKind::ident) {
            result.name = p.current().text.toString();
            result.from = p.position;
            result.to = p.position + 1;
            p.advance();
        } else if (isKeywordIn(p, kCDeclaratorWords) || p.isOp(u"*") || p.isOp(u"&") ||
                   kind == TokKind::dot) {
            p.advance();
        } else {
            return result;
        }
    }
    return result;
}

// To ";", "}" or eof, a "(" group whole; the line there, a ";" consumed.
int finishAfterBody(SourceParser& p) {
    // Declarators after the body, such as `a` in `struct s { int x; } a;`, are passed over and not
    // recorded.
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    const int endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return endLine;
}

// The name is the last identifier outside brackets before the first ":", "," or opening bracket.
// So `foo_t buf[N];` is named `buf`, and `int a, b;` gives one field named `a` with the value `int
// a , b`.
DeclPtr parseStructField(SourceParser& p, int startLine) {
    int depth = 0;
    bool nameAllowed = true;
    std::optional<QString> name;
    QString text;
    int endLine = startLine;
    while (!p.atEof()) {
        const SourceToken& token = p.current();
        const TokKind kind = token.kind;
        if (depth == 0 && kind == TokKind::semi) {
            endLine = token.line;
            p.advance();
            break;
        }
        // Left for parseStructFields, whose loop ends on it; this also closes a last field that
        // has no ";".
        if (depth == 0 && kind == TokKind::rbrace)
            break;
        if (kind == TokKind::lparen || kind == TokKind::lbrace || kind == TokKind::lbracket) {
            ++depth;
            nameAllowed = false;
        } else if (kind == TokKind::rparen || kind == TokKind::rbrace ||
                   kind == TokKind::rbracket) {
            if (depth > 0)
                --depth;
        } else if (depth == 0 && (kind == TokKind::colon || kind == TokKind::comma)) {
            nameAllowed = false;
        } else if (depth == 0 && kind == TokKind::ident && nameAllowed) {
            name = token.text.toString();
        }
        text += token.text;
        text += u' ';
        endLine = token.line;
        p.advance();
    }
    // The tokens are consumed even though no field comes back, so the caller goes on with the next
    // one.
    if (!name)
        return nullptr;
    auto field = newDecl(DeclClass::variable, startLine, endLine);
    field->name = std::move(name);
    field->value = text.trimmed();
    return field;
}

DeclList parseStructFields(SourceParser& p) {
    DeclList fields;
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        const int start = p.position;
        if (DeclPtr field = parseStructField(p, p.current().line))
            fields.push_back(std::move(field));
        // Keeps the loop finite if a field took no token.
        if (p.position == start)
            p.advance();
    }
    if (p.is(TokKind::rbrace))
        p.advance();
    return fields;
}

// A name in the first parenthesised group goes before a plain one. In `typedef foo_t
// (*cb)(bar_t);` the plain name is `foo_t`, but the first group gives `cb`, and `bar_t` in the
// second group no longer replaces it. The ";" is left to the caller, which needs its line.
std::optional<QString> typedefName(SourceParser& p) {
    std::optional<QString> parenthesised;
    std::optional<QString> plain;
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::lparen)) {
            p.advance();
            while (p.isOp(u"*"))
                p.advance();
            if (p.is(TokKind::ident) && !parenthesised)
                parenthesised = p.current().text.toString();
            // Starts at 1 for the "(" already passed, so nested groups such as parameter lists are
            // walked to the matching ")".
            int depth = 1;
            while (!p.atEof() && depth > 0) {
                if (p.is(TokKind::lparen))
                    ++depth;
                else if (p.is(TokKind::rparen))
                    --depth;
                p.advance();
            }
        } else if (p.is(TokKind::lbracket)) {
            // Skipped whole so that an identifier used as an array size is not mistaken for the
            // alias.
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        } else {
            if (p.is(TokKind::ident))
                plain = p.current().text.toString();
            p.advance();
        }
    }
    return parenthesised ? parenthesised : plain;
}

DeclPtr parseStruct(SourceParser& p, int startLine) {
    p.advance(); // "struct" or "union"
    std::optional<QString> tag;
    if (p.is(TokKind::ident)) {
        tag = p.current().text.toString();
        p.advance();
    }
    const int from = p.position;
    // Without a body this is a use or a forward declaration. `struct s *p;` is named `p`; `struct
    // s;` has no declarator, so the tag names it and the name range stays -1.
    if (!p.is(TokKind::lbrace)) {
        const DeclaratorName declarator = declaratorName(p);
        const std::optional<QString> name = declarator.name ? declarator.name : tag;
        if (!name) {
            skipUnknownItem(p);
            return nullptr;
        }
        return finishDeclaration(p, startLine, *name, from, declarator.from, declarator.to);
    }
    auto d = newDecl(DeclClass::structure, startLine, startLine);
    d->name = tag;
    d->children = parseStructFields(p);
    // The end line set at creation is a placeholder until the body and whatever follows it have
    // been passed.
    d->endLine = finishAfterBody(p);
    return d;
}

// Works like parseStruct, with enumerator names in place of fields: `enum e { A, B } x;` gives `e`
// with the members A and B, and `enum e f(void);` a function named `f`.
DeclPtr parseEnum(SourceParser& p, int startLine) {
    p.advance(); // "enum"
    std::optional<QString> tag;
    if (p.is(TokKind::ident)) {
        tag = p.current().text.toString();
        p.advance();
    }
    const int from = p.position;
    if (!p.is(TokKind::lbrace)) {
        const DeclaratorName declarator = declaratorName(p);
        const std::optional<QString> name = declarator.name ? declarator.name : tag;
        if (!name) {
            skipUnknownItem(p);
            return nullptr;
        }
        return finishDeclaration(p, startLine, *name, from, declarator.from, declarator.to);
    }
    auto d = newDecl(DeclClass::enumeration, startLine, startLine);
    d->name = tag;
    parseEnumBody(p, d->members);
    d->endLine = finishAfterBody(p);
    return d;
}

DeclPtr parseOrdinaryDecl(SourceParser& p, int startLine) {
    const int from = p.position;
    const DeclaratorName declarator = declaratorName(p);
    if (!declarator.name) {
        skipUnknownItem(p);
        return nullptr;
    }
    return finishDeclaration(p, startLine, *declarator.name, from, declarator.from, declarator.to);
}

} // namespace

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine, int endLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = endLine;
    return d;
}

// The directive is one token and is consumed whatever the result, so a caller can go on after a
// nullptr without stepping itself.
DeclPtr preprocessorDecl(SourceParser& p) {
    const PreprocessorToken pp = readPreprocessorToken(p.current());
    p.advance();
    switch (pp.kind) {
    case PreprocessorKind::include: {
        auto d = newDecl(DeclClass::import, pp.line, pp.endLine);
        d->text = pp.name;
        return d;
    }
    case PreprocessorKind::define: {
        auto d = newDecl(DeclClass::constant, pp.line, pp.endLine);
        if (!pp.name.isEmpty())
            d->name = pp.name;
        // A define without a value gets an empty string.
        d->value = pp.defineValue.value_or(QString());
        return d;
    }
    case PreprocessorKind::other:
        // No declaration: its text joins what holds it (a class's or a
        // namespace's residue, a declaration sharing its line), and on a line
        // of its own at the top level the line diff of the gaps compares it.
        return nullptr;
    case PreprocessorKind::block:
    case PreprocessorKind::none:
        break;
    }
    // The block's whole text is its token's text, which the residue keeps.
    return newDecl(kPreprocessorBlockClass, pp.line, pp.endLine);
}

// Must be called with the position just past the name, since the current token decides between
// function and variable. `from` is where the recorded text begins, and [nameFrom, nameTo) is the
// name's token range, or -1 and -1 if the name came from a tag.
DeclPtr finishDeclaration(SourceParser& p, int startLine, const QString& name, int from,
                          int nameFrom, int nameTo) {
    if (p.is(TokKind::lparen)) {
        auto d = newDecl(DeclClass::function, startLine, startLine);
        d->name = name;
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        // Groups after the parameters, such as those of an attribute, are passed whole, so that a
        // "{" or ";" inside them is not taken for the body or the end.
        while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
            if (p.is(TokKind::lparen))
                p.skipBalanced(TokKind::lparen, TokKind::rparen);
            else
                p.advance();
        }
        // The result type before the name and the parameters and qualifiers
        // after it: a changed signature changes the function.
        if (nameFrom >= from && nameTo > nameFrom) {
            // Joins the two ranges around the name, so a rename leaves the signature as it was.
            // For `int f(int a) {` at tokens 0 to 6 these are [0, 1) and [2, 6).
            d->signature = joinTokenTexts(p, from, nameFrom, nameTo, p.position);
        } else {
            d->signature = joinTokenTexts(p, from, p.position);
        }
        if (p.is(TokKind::lbrace)) {
            TokenList body = collectBodyTokens(p);
            // Has to be read before the body is moved into the next call.
            d->endLine = body.back().line;
            parseFunctionBody(p, *d, std::move(body));
        } else {
            d->endLine = p.current().line;
            if (p.is(TokKind::semi))
                p.advance();
            d->isPrototype = true;
        }
        return d;
    }
    auto d = newDecl(DeclClass::variable, startLine, startLine);
    d->name = name;
    // A ";" within brackets is part of the initialiser. An unmatched closer leaves the depth at 0,
    // because below 0 no later ";" would end the variable.
    int depth = 0;
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::semi && depth == 0)
            break;
        if (kind == TokKind::lparen || kind == TokKind::lbrace || kind == TokKind::lbracket)
            ++depth;
        else if ((kind == TokKind::rparen || kind == TokKind::rbrace ||
                  kind == TokKind::rbracket) &&
                 depth > 0)
            --depth;
        p.advance();
    }
    // The text runs from `from` and so holds type, name and initialiser, without the ";".
    d->value = joinTokenTexts(p, from, p.position);
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

// Collects names and passes over values. In `{ A = F(1, 2), B }` the walk after "=" skips the
// group `(1, 2)` with its comma and stops at the next one, so `F` is not taken for a member and
// `B` is.
void parseEnumBody(SourceParser& p, QStringList& members) {
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        if (!p.is(TokKind::ident)) {
            p.advance();
            continue;
        }
        members.append(p.current().text.toString());
        p.advance();
        if (p.is(TokKind::eq)) {
            while (!p.atEof() && !p.is(TokKind::comma) && !p.is(TokKind::rbrace)) {
                if (p.is(TokKind::lparen))
                    p.skipBalanced(TokKind::lparen, TokKind::rparen);
                else
                    p.advance();
            }
        }
    }
    if (p.is(TokKind::rbrace))
        p.advance();
}

DeclPtr parseTypedef(SourceParser& p, int startLine) {
    p.advance(); // "typedef"
    std::shared_ptr<ParsedDecl> d;
    std::optional<QString> tag;
    // Steps over the keyword and an optional tag, leaving the position on the "{" if there is a
    // body.
    const auto takeTag = [&] {
        p.advance();
        if (p.is(TokKind::ident)) {
            tag = p.current().text.toString();
            p.advance();
        }
    };
    if (p.isKeyword(u"struct") || p.isKeyword(u"union")) {
        takeTag();
        if (p.is(TokKind::lbrace)) {
            d = newDecl(DeclClass::structure, startLine, startLine);
            d->children = parseStructFields(p);
        }
    } else if (p.isKeyword(u"enum")) {
        takeTag();
        if (p.is(TokKind::lbrace)) {
            d = newDecl(DeclClass::enumeration, startLine, startLine);
            parseEnumBody(p, d->members);
        }
    }
    // No body was read, so the typedef gives another name to an existing type, as in `typedef
    // struct s t;`.
    if (!d)
        d = newDecl(DeclClass::typeAlias, startLine, startLine);
    const std::optional<QString> alias = typedefName(p);
    // The alias goes before the tag: `typedef struct s { int x; } t;` is named `t`, and `s` is
    // used if no alias follows.
    d->name = alias ? alias : tag;
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

// Ends after a ";" at depth 0 or after the first complete brace group, so in `x { a; } b;` the
// `b;` is left for the next item. A "}" at depth 0 is not consumed, and a caller that loops has to
// handle it itself.
void skipUnknownItem(SourceParser& p) {
    int depth = 0;
    while (!p.atEof()) {
        if (p.is(TokKind::lbrace)) {
            ++depth;
            p.advance();
        } else if (p.is(TokKind::rbrace)) {
            if (depth == 0)
                return;
            p.advance();
            if (--depth == 0)
                return;
        } else if (p.is(TokKind::semi) && depth == 0) {
            p.advance();
            return;
        } else {
            p.advance();
        }
    }
}

DeclPtr parseCDecl(SourceParser& p) {
    if (p.atEof())
        return nullptr;
    if (p.is(TokKind::hash))
        return preprocessorDecl(p);
    // Taken before the modifiers are skipped, so a declaration with `static` on a line of its own
    // begins on that line.
    const int startLine = p.current().line;
    if (p.isKeyword(u"typedef"))
        return parseTypedef(p, startLine);
    while (isKeywordIn(p, kCModifiers))
        p.advance();
    if (p.isKeyword(u"struct") || p.isKeyword(u"union"))
        return parseStruct(p, startLine);
    if (p.isKeyword(u"enum"))
        return parseEnum(p, startLine);
    return parseOrdinaryDecl(p, startLine);
}

} // namespace kestrany::frontends::c
