/*
 * Recognises a declaration that only TypeScript has at the parser's position and builds one
 * ParsedDecl for it. parseTsDecl picks the form by keyword; the chosen function starts on its
 * keyword, steps over it and moves the shared position past the declaration. A null result means
 * that no token was consumed, so the caller can try another rule at the same place.
 */
#include "frontends/pooled.h"
#include "frontends/tsjs/tsjs_front_end.h"

// The top-level forms that only TypeScript has: ambient declarations,
// abstract classes, interfaces, enumerations, namespaces and type aliases.
// Called before the binding rule, so a "const" that starts no enumeration is
// still a binding.

namespace kestrany::frontends::tsjs {

namespace {

using namespace Qt::StringLiterals;

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = startLine;
    return d;
}

bool nextIsKeyword(const SourceParser& p, QStringView text) {
    const SourceToken& next = p.peekToken();
    return next.kind == TokKind::keyword && next.text == text;
}

std::optional<QString> takeIdent(SourceParser& p) {
    if (!p.is(TokKind::ident))
        return std::nullopt;
    QString name = p.current().text.toString();
    p.advance();
    return name;
}

// Looks ahead without moving the parser; the eof token bounds the scan. Stopping at "(" keeps a
// parameter from being taken for the name: "declare function f(x)" gives f.
std::optional<QString> firstIdentifierText(const SourceParser& p) {
    for (int i = p.position;; ++i) {
        const SourceToken& token = p.tokenAt(i);
        if (token.kind == TokKind::eof || token.kind == TokKind::semi ||
            token.kind == TokKind::lbrace || token.kind == TokKind::lparen)
            return std::nullopt;
        if (token.kind == TokKind::ident)
            return token.text.toString();
    }
}

// Decides between the two shapes of an ambient declaration, one with a body and one that is a
// plain statement, again by looking ahead.
bool braceBeforeSemicolon(const SourceParser& p) {
    for (int i = p.position;; ++i) {
        const TokKind kind = p.tokenAt(i).kind;
        if (kind == TokKind::lbrace)
            return true;
        if (kind == TokKind::eof || kind == TokKind::semi)
            return false;
    }
}

// The end of [from, position) without a ";" that closed it.
int endWithoutSemicolon(const SourceParser& p, int from) {
    int to = p.position;
    if (to > from && p.tokenAt(to - 1).kind == TokKind::semi)
        --to;
    return to;
}

// Keeps the whole ambient declaration as text. "declare const x: number;" becomes a constant named
// x whose value is "declare:" and the tokens from "const" to "number".
DeclPtr parseDeclare(SourceParser& p, int startLine) {
    p.advance(); // "declare"
    const bool isConst = p.isKeyword(u"const");
    const int from = p.position;
    auto d = newDecl(isConst ? DeclClass::constant : DeclClass::variable, startLine);
    d->name = firstIdentifierText(p);
    if (braceBeforeSemicolon(p)) {
        while (!p.atEof() && !p.is(TokKind::lbrace)) {
            d->endLine = p.current().line;
            p.advance();
        }
        const TokenList body = collectBodyTokens(p);
        d->endLine = body.back().line;
        // The body stands for nothing else: its tokens belong to the value
        // and to the residue.
        p.clearResidueExclusions();
    } else {
        d->endLine = skipToStatementEnd(p);
    }
    d->value = u"declare:"_s + joinTokenTexts(p, from, endWithoutSemicolon(p, from));
    return d;
}

DeclPtr parseInterface(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::classDecl, startLine);
    p.advance(); // "interface"
    d->name = takeIdent(p);
    // Steps over type parameters such as "<T>"; the loop below then passes an extends clause up to
    // the body.
    skipTypeAnnotation(p);
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    if (p.is(TokKind::lbrace)) {
        // Members are not modelled: they stay in the residue.
        d->endLine = collectBodyTokens(p).back().line;
        p.clearResidueExclusions();
    } else if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    }
    return d;
}

// Stops in front of the "," or "}" that ends an enumeration member. Brackets are skipped whole, so
// in "A = f(1, 2), B" the comma between 1 and 2 does not end A.
void skipInitialiser(SourceParser& p) {
    while (!p.atEof() && !p.is(TokKind::comma) && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (p.is(TokKind::lbracket))
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        else if (p.is(TokKind::lbrace))
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        else
            p.advance();
    }
}

DeclPtr parseTsEnum(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::enumeration, startLine);
    p.advance(); // "enum"
    d->name = takeIdent(p);
    if (!p.is(TokKind::lbrace)) {
        d->endLine = skipToStatementEnd(p);
        return d;
    }
    p.advance();
    // Names count as members at depth 1 only. For "{ A = 1, B }", A is added, its value and the
    // comma are passed, B is added, and the "}" met at depth 1 sets the end line and leaves the
    // loop. The values are not kept.
    int depth = 1;
    while (!p.atEof() && depth >= 1) {
        if (p.is(TokKind::lbrace)) {
            p.advance();
            ++depth;
        } else if (p.is(TokKind::rbrace)) {
            d->endLine = p.current().line;
            p.advance();
            if (depth == 1)
                break;
            --depth;
        } else if (depth == 1 && (p.is(TokKind::ident) || p.is(TokKind::string))) {
            // The text is taken as written, so a member named by a string keeps its quotes.
            d->members.append(p.current().text.toString());
            p.advance();
            if (p.is(TokKind::eq)) {
                p.advance();
                skipInitialiser(p);
            }
            if (p.is(TokKind::comma))
                p.advance();
        } else {
            p.advance();
        }
    }
    return d;
}

DeclPtr parseTsNamespace(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::module, startLine);
    p.advance(); // "namespace"
    QString name;
    // Dotted names are joined without spaces, so "a.b.c" is one name on one declaration.
    while (p.is(TokKind::ident) || p.is(TokKind::dot) || p.is(TokKind::string)) {
        name += p.current().text;
        p.advance();
    }
    if (!name.isEmpty())
        d->name = name;
    if (p.is(TokKind::lbrace)) {
        TokenList body = collectBodyTokens(p);
        // The line has to be read before the list is moved away.
        d->endLine = body.back().line;
        parseItemsOf(p, *d, std::move(body));
    } else if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    }
    return d;
}

DeclPtr parseTsTypeAlias(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::typeAlias, startLine);
    p.advance(); // "type"
    d->name = takeIdent(p);
    skipTypeAnnotation(p);
    if (p.is(TokKind::eq)) {
        p.advance();
        const int from = p.position;
        d->endLine = skipToStatementEnd(p);
        // skipToStatementEnd has gone past the ";", so the end is taken back by one to keep it out
        // of the value.
        d->value = normalizeExprText(joinTokenTexts(p, from, endWithoutSemicolon(p, from)));
    } else {
        d->endLine = skipToStatementEnd(p);
    }
    return d;
}

} // namespace

DeclPtr parseTsDecl(SourceParser& p, int startLine) {
    if (p.isKeyword(u"declare"))
        return parseDeclare(p, startLine);
    if (p.isKeyword(u"abstract")) {
        // Tested before any advance, since the position must stay put when this rule gives up.
        if (!nextIsKeyword(p, u"class"))
            return nullptr;
        p.advance();
        return parseClass(p, startLine);
    }
    if (p.isKeyword(u"interface"))
        return parseInterface(p, startLine);
    if (p.isKeyword(u"enum"))
        return parseTsEnum(p, startLine);
    // The "const" is stepped over because parseTsEnum expects to stand on "enum"; the start line
    // remains that of "const".
    if (p.isKeyword(u"const") && nextIsKeyword(p, u"enum")) {
        p.advance();
        return parseTsEnum(p, startLine);
    }
    if (p.isKeyword(u"namespace"))
        return parseTsNamespace(p, startLine);
    // An identifier must follow: in "type = 5" the word is an ordinary name, not the start of an
    // alias.
    if (p.isKeyword(u"type") && p.peekToken().kind == TokKind::ident)
        return parseTsTypeAlias(p, startLine);
    return nullptr;
}

} // namespace kestrany::frontends::tsjs
