/*
 * Reads one top-level item per parseDecl call and turns it into a ParsedDecl, or returns null for
 * text that it steps over. parseDecl passes decorators and stray semicolons, then chooses a parser
 * by keyword, trying parseTsDecl before the binding rule in TypeScript. All the functions share
 * one parser position, which tryParseArrowFunction puts back when the text is no arrow function.
 * skipToStatementEnd finds the semicolon outside brackets that ends a statement and gives the
 * statement's last line.
 */
#include "frontends/deferred_bodies.h"
#include "frontends/front_end.h"
#include "frontends/pooled.h"
#include "frontends/tsjs/tsjs_front_end.h"

// The top level of a TypeScript or JavaScript file: imports and exports,
// classes with their members, functions, and var/let/const bindings (a binding
// whose value is a function becomes a function of the binding's name).
// Type annotations, type parameters, decorators and modifiers are stepped over.

namespace kestrany::frontends::tsjs {

namespace {

using namespace Qt::StringLiterals;

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine, int endLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = endLine;
    return d;
}

// Does not move when the parser is not on an opening bracket, so loops test isGroupOpen first and
// advance otherwise.
void skipGroup(SourceParser& p) {
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    else if (p.is(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
}

bool isGroupOpen(const SourceParser& p) {
    return p.is(TokKind::lparen) || p.is(TokKind::lbracket) || p.is(TokKind::lbrace);
}

void skipDecorator(SourceParser& p) {
    p.advance(); // "@"
    while (p.is(TokKind::ident) || p.is(TokKind::dot))
        p.advance();
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    while (p.is(TokKind::semi))
        p.advance();
}

// Passes one item of no known kind, up to a ";" outside braces or the "}" that closes its first
// block. In "if (x) { y(); } z();" it stops after the "}", and z starts the next item. A "}" at
// depth 0 belongs to something around the item and is left in place.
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

void skipRestOfStatement(SourceParser& p) {
    while (!p.atEof() && !p.is(TokKind::semi)) {
        if (isGroupOpen(p))
            skipGroup(p);
        else
            p.advance();
    }
    if (p.is(TokKind::semi))
        p.advance();
}

// Moves to the first unmatched "}" without stepping over it, so that parseClass finds a closing
// brace next and ends its loop in the normal way.
void skipToBlockEnd(SourceParser& p) {
    int depth = 0;
    while (!p.atEof()) {
        if (p.is(TokKind::lbrace)) {
            ++depth;
        } else if (p.is(TokKind::rbrace)) {
            if (depth == 0)
                return;
            --depth;
        }
        p.advance();
    }
}

QString stripQuotes(QStringView text) {
    return text.size() >= 2 ? text.sliced(1, text.size() - 2).toString() : text.toString();
}

// The walk of an import or export list: the module path after "from", or empty.
QString walkToModulePath(SourceParser& p, int& endLine) {
    while (!p.atEof() && !p.is(TokKind::semi)) {
        // The list is skipped as one group, so a binding named "from" inside it is not taken for
        // the keyword.
        if (p.is(TokKind::lbrace)) {
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            endLine = p.lastConsumedLine();
        } else if (p.isKeyword(u"from")) {
            p.advance();
            if (p.is(TokKind::string)) {
                endLine = p.current().line;
                QString text = stripQuotes(p.current().text);
                p.advance();
                return text;
            }
            return QString();
        } else {
            endLine = p.current().line;
            p.advance();
        }
    }
    return QString();
}

std::shared_ptr<ParsedDecl> makeImport(int startLine, int endLine, QString text) {
    auto d = newDecl(DeclClass::import, startLine, endLine);
    d->text = std::move(text);
    return d;
}

DeclPtr parseImport(SourceParser& p, int startLine) {
    p.advance();
    int endLine = startLine;
    QString text;
    if (p.is(TokKind::string)) {
        text = stripQuotes(p.current().text);
        endLine = p.current().line;
        p.advance();
    } else {
        text = walkToModulePath(p, endLine);
    }
    skipRestOfStatement(p);
    return makeImport(startLine, endLine, std::move(text));
}

// A body in braces: its statements, and the line of its "}".
void takeBody(SourceParser& p, ParsedDecl& d) {
    TokenList body = collectBodyTokens(p);
    d.endLine = body.back().line;
    parseFunctionBody(p, d, std::move(body));
}

// Expects to stand on "function"; callers have already stepped over "async". The first annotation
// skip passes type parameters, the second the return type. The signature starts at "(", so it
// holds the parameters and the return type but not the type parameters.
DeclPtr parseFunction(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::function, startLine, startLine);
    p.advance(); // "function"
    if (p.isOp(u"*"))
        p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    skipTypeAnnotation(p);
    const int signatureStart = p.position;
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    skipTypeAnnotation(p);
    d->signature = joinTokenTexts(p, signatureStart, p.position);
    if (p.is(TokKind::lbrace))
        takeBody(p, *d);
    else
        d->endLine = skipToStatementEnd(p);
    return d;
}

std::shared_ptr<ParsedDecl> withName(const DeclPtr& declaration, const QString& name) {
    auto copy = makePooled<ParsedDecl>(*declaration);
    copy->name = name;
    return copy;
}

// Gives null, with the position restored, when no "=>" follows the parameters. In "(a + b) * c"
// the group looks like a parameter list, but "*" comes next, so parseBinding can read the same
// tokens again as a plain value.
DeclPtr tryParseArrowFunction(SourceParser& p, int startLine, const std::optional<QString>& name) {
    const int start = p.position;
    if (p.isKeyword(u"async"))
        p.advance();
    const int signatureStart = p.position;
    if (p.is(TokKind::lparen)) {
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    } else if (p.is(TokKind::ident)) {
        p.advance();
    } else {
        p.position = start;
        return nullptr;
    }
    skipTypeAnnotation(p);
    if (!p.is(TokKind::arrow)) {
        p.position = start;
        return nullptr;
    }
    auto d = newDecl(DeclClass::function, startLine, startLine);
    d->name = name;
    d->signature = joinTokenTexts(p, signatureStart, p.position);
    p.advance(); // "=>"
    if (p.is(TokKind::lbrace)) {
        takeBody(p, *d);
        return d;
    }
    // An expression body is wrapped in a block with one return, so "x => x + 1" is kept as if its
    // body read "{ return x + 1; }".
    const int line = p.current().line;
    ParsedExpr e = parseExprToTerminator(p);
    // Copied first, because e is moved into the return below.
    const int endLine = e.endLine;
    d->endLine = endLine;
    d->body = {makeBlockStmt(line, endLine, {makeReturnStmt(line, endLine, std::move(e))})};
    return d;
}

// A destructuring pattern gives no name, and a binding without "=" gets no value. Commas do not
// end the statement, so "let a = 1, b = 2;" is one declaration named a.
DeclPtr parseBinding(SourceParser& p, int startLine, bool isConst) {
    p.advance(); // var, let or const
    std::optional<QString> name;
    if (p.is(TokKind::ident)) {
        name = p.current().text.toString();
        p.advance();
    } else if (p.is(TokKind::lbrace) || p.is(TokKind::lbracket)) {
        skipGroup(p);
    }
    skipTypeAnnotation(p);
    const DeclClass cls = isConst ? DeclClass::constant : DeclClass::variable;
    if (!p.is(TokKind::eq)) {
        auto d = newDecl(cls, startLine, startLine);
        d->name = name;
        d->endLine = skipToStatementEnd(p);
        return d;
    }
    p.advance(); // "="
    if (p.isKeyword(u"function") ||
        (p.isKeyword(u"async") && p.peekToken().kind == TokKind::keyword &&
         p.peekToken().text == u"function")) {
        if (p.isKeyword(u"async"))
            p.advance();
        const DeclPtr f = parseFunction(p, startLine);
        skipRestOfStatement(p);
        // The binding's name replaces the function's own: "const f = function g() {}" is recorded
        // as f. It is set on a copy, not on the parsed function.
        auto d = makePooled<ParsedDecl>(*f);
        d->name = name;
        return d;
    }
    if (DeclPtr arrow = tryParseArrowFunction(p, startLine, name)) {
        skipRestOfStatement(p);
        return arrow;
    }
    const int from = p.position;
    auto d = newDecl(cls, startLine, startLine);
    d->name = name;
    d->endLine = skipToStatementEnd(p);
    // The position is already past the ";", so the joined range includes it.
    d->value = joinTokenTexts(p, from, p.position);
    return d;
}

bool isAsyncFunction(const SourceParser& p) {
    return p.isKeyword(u"async") && p.peekToken().kind == TokKind::keyword &&
           p.peekToken().text == u"function";
}

// Returns null at the end of the class and for a start that it does not know. Decorators or
// modifiers may have been consumed by then, which is why parseClass compares positions before it
// steps on.
DeclPtr parseClassMember(SourceParser& p) {
    while (p.is(kAtToken))
        skipDecorator(p);
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    const int startLine = p.current().line;
    // Modifiers are passed in whatever order they come: "static async *items()" loses both words
    // here and the star below, which leaves items as the name.
    while (p.isKeyword(u"static") || p.isKeyword(u"async") || p.isKeyword(u"get") ||
           p.isKeyword(u"set")) {
        const TokKind next = p.peekToken().kind;
        if (next == TokKind::lparen || next == TokKind::eq || next == TokKind::semi)
            break;
        p.advance();
    }
    if (p.isOp(u"*"))
        p.advance();
    std::optional<QString> name;
    if (p.is(TokKind::lbracket)) {
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    } else if (p.is(TokKind::ident) || p.is(TokKind::string) || p.is(TokKind::number)) {
        name = p.current().text.toString();
        p.advance();
    } else {
        return nullptr;
    }
    skipTypeAnnotation(p);
    if (p.is(TokKind::lparen)) {
        auto d = newDecl(DeclClass::function, startLine, startLine);
        d->name = name;
        const int signatureStart = p.position;
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        skipTypeAnnotation(p);
        d->signature = joinTokenTexts(p, signatureStart, p.position);
        if (p.is(TokKind::lbrace))
            takeBody(p, *d);
        else
            d->endLine = skipToStatementEnd(p);
        return d;
    }
    // A field keeps its name and lines; its initialiser, even a function, is stepped over.
    auto d = newDecl(DeclClass::variable, startLine, startLine);
    d->name = name;
    d->endLine = skipToStatementEnd(p);
    return d;
}

DeclPtr parseExport(SourceParser& p, int startLine) {
    p.advance(); // "export"
    // Moves a declaration's start to the line of "export". It copies only when the line differs,
    // and lets null through.
    const auto startingHere = [startLine](const DeclPtr& d) -> DeclPtr {
        if (!d || d->startLine == startLine)
            return d;
        auto copy = makePooled<ParsedDecl>(*d);
        copy->startLine = startLine;
        return copy;
    };
    // A default class or function without a name of its own is called "default". Another default
    // value becomes an import entry with that text, its content stepped over.
    if (p.isKeyword(u"default")) {
        p.advance();
        if (p.isKeyword(u"class")) {
            DeclPtr c = parseClass(p, startLine);
            return c->name ? c : withName(c, u"default"_s);
        }
        if (p.isKeyword(u"function") || isAsyncFunction(p)) {
            if (p.isKeyword(u"async"))
                p.advance();
            DeclPtr f = parseFunction(p, startLine);
            return f->name ? f : withName(f, u"default"_s);
        }
        const int endLine = skipToStatementEnd(p);
        return makeImport(startLine, endLine, u"default"_s);
    }
    if (p.is(TokKind::lbrace) || p.isOp(u"*")) {
        int endLine = startLine;
        // A re-export such as "export * from 'm'" is recorded like an import of m. "export { a, b
        // };" has no path and gets the text "export".
        QString text = walkToModulePath(p, endLine);
        skipRestOfStatement(p);
        return makeImport(startLine, endLine, text.isEmpty() ? u"export"_s : text);
    }
    if (p.isKeyword(u"class"))
        return startingHere(parseClass(p, startLine));
    if (isAsyncFunction(p)) {
        p.advance();
        return startingHere(parseFunction(p, startLine));
    }
    if (p.isKeyword(u"function"))
        return startingHere(parseFunction(p, startLine));
    if (p.isKeyword(u"const") || p.isKeyword(u"let") || p.isKeyword(u"var"))
        return startingHere(parseBinding(p, startLine, p.isKeyword(u"const")));
    // Other exported forms are not parsed further; one entry stands for the whole statement.
    const int endLine = skipToStatementEnd(p);
    return makeImport(startLine, endLine, u"export"_s);
}

} // namespace

int skipToStatementEnd(SourceParser& p) {
    int line = p.current().line;
    bool passed = false;
    while (!p.atEof() && !p.is(TokKind::semi)) {
        if (isGroupOpen(p))
            skipGroup(p);
        else
            p.advance();
        line = p.lastConsumedLine();
        passed = true;
    }
    if (!passed)
        line = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return line;
}

// A ">>" token closes two levels: in "Map<string, Set<number>>" the depth goes from 1 to 2 and
// then to 0.
void skipGenerics(SourceParser& p) {
    if (!p.isOp(u"<"))
        return;
    p.advance();
    int depth = 1;
    while (!p.atEof() && depth > 0) {
        // Stopping at ";" or "{" keeps an unclosed "<" from swallowing a body or the statements
        // after it.
        if (p.is(TokKind::semi) || p.is(TokKind::lbrace))
            return;
        if (p.isOp(u"<"))
            ++depth;
        else if (p.isOp(u">"))
            --depth;
        else if (p.isOp(u">>"))
            depth -= 2;
        p.advance();
    }
}

// Passes optional type parameters, then a ":" with its type, and stops in front of the token that
// ends it. In ": Map<string, number[]> = x" the comma is passed inside skipGenerics and the "="
// ends the type. With neither present nothing moves, so callers need no test.
void skipTypeAnnotation(SourceParser& p) {
    if (p.isOp(u"<"))
        skipGenerics(p);
    if (!p.is(TokKind::colon))
        return;
    p.advance();
    while (!p.atEof() && !p.is(TokKind::eq) && !p.is(TokKind::semi) && !p.is(TokKind::lbrace) &&
           !p.is(TokKind::arrow) && !p.is(TokKind::comma) && !p.is(TokKind::rparen)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket))
            skipGroup(p);
        else if (p.isOp(u"<"))
            skipGenerics(p);
        else
            p.advance();
    }
}

DeclPtr parseClass(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::classDecl, startLine, startLine);
    p.advance(); // "class"
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        // Skipping parentheses whole keeps the "{" in "extends mix({})" from being taken for the
        // class body.
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    if (!p.is(TokKind::lbrace))
        return d;
    p.advance();
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::semi)) {
            p.advance();
            continue;
        }
        // Marks where the member begins, for two uses: to force a step when nothing was consumed,
        // without which the loop would not end, and to give the text of a failed member back to
        // the residue.
        const int start = p.position;
        try {
            if (DeclPtr member = parseClassMember(p))
                d->children.push_back(std::move(member));
            else if (p.position == start)
                p.advance();
        } catch (const std::exception&) {
            // Nothing stands for the failed member: its text, bodies
            // included, stays in the class's residue.
            p.keepInResidueFrom(start);
            skipToBlockEnd(p);
        }
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return d;
}

DeclPtr parseDecl(SourceParser& p) {
    while (p.is(TokKind::semi) || p.is(kAtToken)) {
        if (p.is(TokKind::semi))
            p.advance();
        else
            skipDecorator(p);
    }
    if (p.atEof())
        return nullptr;
    // Taken after the decorators, so their lines do not belong to the declaration.
    const int startLine = p.current().line;
    if (p.isKeyword(u"import"))
        return parseImport(p, startLine);
    if (p.isKeyword(u"export"))
        return parseExport(p, startLine);
    if (p.isKeyword(u"class"))
        return parseClass(p, startLine);
    if (isAsyncFunction(p)) {
        p.advance();
        return parseFunction(p, startLine);
    }
    if (p.isKeyword(u"function"))
        return parseFunction(p, startLine);
    if (isTypeScript(p)) {
        if (DeclPtr declaration = parseTsDecl(p, startLine))
            return declaration;
    }
    if (p.isKeyword(u"const") || p.isKeyword(u"let") || p.isKeyword(u"var"))
        return parseBinding(p, startLine, p.isKeyword(u"const"));
    // Here null can follow consumed tokens, unlike in parseTsDecl.
    skipUnknownItem(p);
    return nullptr;
}

} // namespace kestrany::frontends::tsjs
