/*
 * Builds declaration nodes by recursive descent over one SourceParser, whose position is the state
 * handed from step to step. parseDecl takes one top-level item; a type's body then runs through
 * parseMemberLoop and parseMemberDecl, which return to the type parsers for nested types. For
 * other members scanMemberName finds the name and stops behind it, and the token there decides
 * between a method, whose body becomes statements, and a field. A null result means that no
 * declaration came out, whether or not tokens were consumed, so parseMemberLoop compares positions
 * to keep moving.
 */
#include "frontends/java/java_front_end.h"
#include "frontends/pooled.h"

// Java declarations: imports and types at the top level; fields, methods,
// constructors, nested types and enum constants in their bodies. Modifiers,
// type parameters, clauses, record components, parameter lists, initializer
// blocks and annotation arguments are stepped over. A declaration's
// annotations travel in its `text` field, blank-separated.

namespace kestrany::frontends::java {

namespace {

using namespace Qt::StringLiterals;

bool isModifier(const SourceParser& p) {
    static constexpr QStringView modifiers[] = {
        u"public",   u"private", u"protected",    u"static",     u"final",
        u"abstract", u"native",  u"synchronized", u"transient",  u"volatile",
        u"strictfp", u"default", u"sealed",       u"non-sealed",
    };
    // The token kind is tested before the text, so an identifier or a string with the same
    // spelling is no modifier. "non-sealed" can match only as the text of a single token.
    if (!p.is(TokKind::keyword))
        return false;
    for (const QStringView m : modifiers) {
        if (p.current().text == m)
            return true;
    }
    return false;
}

void skipModifiers(SourceParser& p) {
    while (isModifier(p))
        p.advance();
}

// Looks one token ahead without consuming: "@" opens both an annotation and an annotation type,
// and parseAnnotations has to stop before the latter so that parseClassDecl gets it.
bool isAtInterface(const SourceParser& p) {
    const SourceToken& next = p.peekToken();
    return p.is(kJavaAtToken) && next.kind == TokKind::keyword && next.text == u"interface";
}

// Gives the names in source order without "@" or arguments: `@a.B(1) @C` gives "a.B" and "C". The
// parts of a qualified name are joined without blanks, which the blank-separated `text` field
// depends on.
QStringList parseAnnotations(SourceParser& p) {
    QStringList annotations;
    while (p.is(kJavaAtToken) && !isAtInterface(p)) {
        p.advance();
        QString name;
        while (p.is(TokKind::ident) || p.is(TokKind::dot)) {
            name += p.current().text;
            p.advance();
        }
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        if (!name.isEmpty())
            annotations.append(name);
    }
    return annotations;
}

// Steps over a "<...>" group, counting ">>" and ">>>" as two and three closers. In `Map<K,
// List<V>>` the depth goes 1, 2 and then 0 at the single ">>" token. A ";" or "{" ends the scan
// unconsumed, so a "<" that is never closed cannot swallow the body behind it.
void skipGenerics(SourceParser& p) {
    if (!p.isOp(u"<"))
        return;
    p.advance();
    int depth = 1;
    while (depth > 0 && !p.atEof()) {
        if (p.is(TokKind::semi) || p.is(TokKind::lbrace))
            return;
        if (p.isOp(u"<"))
            ++depth;
        else if (p.isOp(u">"))
            --depth;
        else if (p.isOp(u">>"))
            depth -= 2;
        else if (p.isOp(u">>>"))
            depth -= 3;
        p.advance();
    }
}

// Stops on the "}" that closes the current body and leaves it there: parseMemberLoop ends on it,
// and the type parser reads its line before consuming it.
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

// Drops one member: up to and including a ";" outside braces, or the "}" that ends its block. A
// "}" that the member did not open belongs to the enclosing body and is not consumed.
void skipMember(SourceParser& p) {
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

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine, const QStringList& annotations) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = startLine;
    d->text = annotations.join(u' ');
    return d;
}

// Declared ahead because the calls form a cycle: member loop, member, nested type, and the member
// loop again.
DeclPtr parseMemberDecl(SourceParser& p);

// Members up to the "}" that closes the body; a failing member drops the rest
// as members, never as text.
DeclList parseMemberLoop(SourceParser& p) {
    DeclList members;
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        const int start = p.position;
        try {
            if (DeclPtr member = parseMemberDecl(p))
                members.push_back(std::move(member));
            else if (p.position == start)
                p.advance();
        } catch (const std::exception&) {
            // Nothing stands for the failed member: its text, bodies
            // included, stays in the owner's residue.
            p.keepInResidueFrom(start);
            skipToBlockEnd(p);
        }
    }
    return members;
}

DeclPtr parseClassDecl(SourceParser& p, int startLine, const QStringList& annotations) {
    // Nested types recurse once per level.
    const NestingGuard guard(p);
    auto d = newDecl(DeclClass::classDecl, startLine, annotations);
    // For an annotation type the "@" goes first, so that the next step lands on "interface".
    if (p.is(kJavaAtToken))
        p.advance();
    p.advance(); // class, interface or record
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    // Runs over the rest of the header, such as type parameters, a record's components and the
    // extends or implements clauses. None of it is stored in the node.
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (p.is(TokKind::lbracket))
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        else if (p.isOp(u"<"))
            skipGenerics(p);
        else
            p.advance();
    }
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    } else if (p.is(TokKind::lbrace)) {
        p.advance();
        d->children = parseMemberLoop(p);
        // Read before the "}" is consumed, so it is the line of the closing brace, or that of the
        // eof token when the body is left open.
        d->endLine = p.current().line;
        if (p.is(TokKind::rbrace))
            p.advance();
    }
    return d;
}

DeclPtr parseEnumDecl(SourceParser& p, int startLine, const QStringList& annotations) {
    const NestingGuard guard(p);
    auto d = newDecl(DeclClass::enumeration, startLine, annotations);
    p.advance(); // "enum"
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.isOp(u"<"))
            skipGenerics(p);
        else
            p.advance();
    }
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
        return d;
    }
    if (!p.is(TokKind::lbrace))
        return d;
    p.advance();
    // Reads the constants up to the ";" or "}". For `A(1) { ... }, B;` it stores "A", skips the
    // arguments and the constant's own body, steps over the comma and stores "B". Annotations on
    // constants are read and discarded.
    while (!p.atEof() && !p.is(TokKind::rbrace) && !p.is(TokKind::semi)) {
        parseAnnotations(p);
        if (!p.is(TokKind::ident)) {
            // parseAnnotations may have moved on to the end of the list. That token must survive,
            // because it tells the code below whether members follow.
            if (!p.atEof() && !p.is(TokKind::rbrace) && !p.is(TokKind::semi))
                p.advance();
            continue;
        }
        d->members.append(p.current().text.toString());
        p.advance();
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
    }
    // Ordinary members can follow the constants only after a ";". Without one the enum gets no
    // children.
    if (p.is(TokKind::semi)) {
        p.advance();
        d->children = parseMemberLoop(p);
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return d;
}

// The last identifier before a stopping token wins, as the type comes first: `Map<K, V> names =`
// sees "Map", skips the generics with their comma, sees "names" and stops at "=". The stopping
// token stays current for parseMethodOrField.
std::optional<QString> scanMemberName(SourceParser& p) {
    std::optional<QString> name;
    while (true) {
        const SourceToken& token = p.current();
        switch (token.kind) {
        case TokKind::eof:
        case TokKind::lparen:
        case TokKind::eq:
        case TokKind::semi:
        case TokKind::comma:
        case TokKind::lbrace:
            return name;
        // The body closed before the member was complete, so a name already seen is dropped too.
        // skipMember then stays on this "}" and the member loop ends.
        case TokKind::rbrace:
            return std::nullopt;
        case TokKind::ident:
            name = token.text.toString();
            p.advance();
            break;
        case TokKind::dot:
            p.advance();
            break;
        case TokKind::lbracket:
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
            break;
        case TokKind::keyword:
            if (token.text != u"void" && token.text != u"var")
                return name;
            p.advance();
            break;
        case TokKind::op:
            if (token.text == u"...") {
                p.advance();
            } else if (token.text == u"<") {
                skipGenerics(p);
            } else {
                return name;
            }
            break;
        default:
            return name;
        }
    }
}

DeclPtr parseMethodOrField(SourceParser& p, int startLine, const QString& name,
                           const QStringList& annotations) {
    if (p.is(TokKind::lparen)) {
        auto d = newDecl(DeclClass::function, startLine, annotations);
        d->name = name;
        const int signatureStart = p.position;
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        while (p.is(TokKind::lbracket))
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        if (p.isKeyword(u"throws")) {
            while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi))
                p.advance();
        }
        // Holds the parameter list, any brackets after it and the throws clause, but not the
        // return type or type parameters, which were passed before the "(".
        d->signature = joinTokenTexts(p, signatureStart, p.position);
        if (p.is(TokKind::lbrace)) {
            TokenList body = collectBodyTokens(p);
            d->endLine = body.back().line;
            d->body = parseStatementList(p, std::move(body));
        } else {
            d->endLine = p.current().line;
            if (p.is(TokKind::semi))
                p.advance();
        }
        return d;
    }
    auto d = newDecl(DeclClass::variable, startLine, annotations);
    d->name = name;
    QString value;
    int depth = 0;
    // A ";" ends the field only outside brackets, so those inside a lambda or anonymous class body
    // stay in the value. A closer at depth 0 is not counted, since a negative depth would keep the
    // final ";" from matching.
    while (!p.atEof() && !(p.is(TokKind::semi) && depth == 0)) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace)
            ++depth;
        else if ((kind == TokKind::rparen || kind == TokKind::rbracket ||
                  kind == TokKind::rbrace) &&
                 depth > 0)
            --depth;
        value += p.current().text;
        value += u' ';
        p.advance();
    }
    // The value starts at the token after the name: `x = 5;` gives "= 5", and `x;` gives an empty
    // string. Further declarators stay in it as well: `a, b;` is one variable "a" with the value
    // ", b".
    d->value = value.trimmed();
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseFieldOrMethod(SourceParser& p, int startLine, const QStringList& annotations) {
    // Passes the type parameters of a generic method, as in `<T> T first()`.
    skipGenerics(p);
    const std::optional<QString> name = scanMemberName(p);
    if (!name) {
        skipMember(p);
        return nullptr;
    }
    return parseMethodOrField(p, startLine, *name, annotations);
}

DeclPtr parseMemberDecl(SourceParser& p) {
    const QStringList annotations = parseAnnotations(p);
    skipModifiers(p);
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    const int startLine = p.current().line;
    // An initializer block. A `static` before it has already gone with the modifiers.
    if (p.is(TokKind::lbrace)) {
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        return nullptr;
    }
    if (isAtInterface(p) || p.isKeyword(u"class") || p.isKeyword(u"interface") ||
        p.isKeyword(u"record"))
        return parseClassDecl(p, startLine, annotations);
    if (p.isKeyword(u"enum"))
        return parseEnumDecl(p, startLine, annotations);
    return parseFieldOrMethod(p, startLine, annotations);
}

DeclPtr parseImport(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::import, startLine, {});
    p.advance(); // "import"
    if (p.isKeyword(u"static"))
        p.advance();
    // The tokens are joined without blanks and `static` is left out, so `import static a.B.*;`
    // gives "a.B.*".
    while (!p.atEof() && !p.is(TokKind::semi)) {
        d->text += p.current().text;
        p.advance();
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

} // namespace

// Undoes the join in newDecl; skipping empty parts turns an empty `text` into an empty list. An
// import keeps its path in the same field, so the result has meaning only for other declarations.
QStringList annotationsOf(const ParsedDecl& declaration) {
    return declaration.text.split(u' ', Qt::SkipEmptyParts);
}

DeclPtr parseDecl(SourceParser& p) {
    const QStringList annotations = parseAnnotations(p);
    skipModifiers(p);
    if (p.atEof())
        return nullptr;
    const int startLine = p.current().line;
    if (p.isKeyword(u"package")) {
        while (!p.atEof() && !p.is(TokKind::semi))
            p.advance();
        if (p.is(TokKind::semi))
            p.advance();
        return nullptr;
    }
    if (p.isKeyword(u"import"))
        return parseImport(p, startLine);
    if (isAtInterface(p) || p.isKeyword(u"class") || p.isKeyword(u"interface") ||
        p.isKeyword(u"record"))
        return parseClassDecl(p, startLine, annotations);
    if (p.isKeyword(u"enum"))
        return parseEnumDecl(p, startLine, annotations);
    // Nothing recognised: apart from annotations and modifiers no token was consumed, so the
    // caller has to advance by itself or it would meet the same token again.
    return nullptr;
}

} // namespace kestrany::frontends::java
