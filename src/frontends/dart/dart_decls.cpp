/*
 * Reads declarations from the shared SourceParser and returns them as ParsedDecl trees, one for
 * each parseDecl call. Annotations and modifiers go first, then the leading keyword picks a
 * parser; what has no such keyword goes to parseFieldOrMethod, which class bodies use for their
 * members too. That function finds the name and its token index, and parseMethodOrField decides
 * from what follows whether it is a function or a variable. Braced bodies go to parseFunctionBody,
 * which parses them at once or hands them to a body sink, while arrow bodies are parsed here. A
 * null result means that no declaration was made, though tokens may have been consumed.
 */
#include "frontends/dart/dart_front_end.h"

#include "frontends/deferred_bodies.h"
#include "frontends/pooled.h"

#include <array>

// Dart declarations: directives, type aliases, enums, classes (mixins and
// extensions alike) with their members, and top-level functions and variables.
// Declarations are found by keyword and by the position of the name before a
// parameter list, an initialiser or a terminator; types, type parameters,
// parameter lists and annotations are passed over (their texts stay in the
// residue). Every scan stops at eof.

namespace kestrany::frontends::dart {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 8> kTopLevelModifiers = {
    u"abstract",  u"external", u"static",  u"late",
    u"covariant", u"required", u"factory", u"deferred",
};

// Consumed before parseFieldOrMethod notes its start, so these words count neither in the
// signature nor in startLine: "static int f()" has the signature of "int f()". The top-level list
// has no const or final; there scanMemberName passes over them.
constexpr std::array<QStringView, 9> kMemberModifiers = {
    u"abstract", u"external", u"static", u"late",  u"covariant",
    u"required", u"factory",  u"const",  u"final",
};

template <std::size_t N>
bool isKeywordIn(const SourceParser& p, const std::array<QStringView, N>& words) {
    // Only a keyword token can match, so an identifier or string with the same text is never taken
    // for a modifier.
    if (!p.is(TokKind::keyword))
        return false;
    for (const QStringView w : words) {
        if (p.current().text == w)
            return true;
    }
    return false;
}

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    // Both lines start out equal, so a parser that returns early at eof still leaves a valid
    // one-line range.
    d->startLine = startLine;
    d->endLine = startLine;
    return d;
}

// "@" is a hash token (dart_front_end.h). The annotation's name is one
// identifier or a dotted path ("@a.b"): the identifiers after it are the
// declaration's own ("@override String toString()").
void skipAnnotation(SourceParser& p) {
    p.advance();
    if (p.is(TokKind::ident)) {
        p.advance();
        // A dot is taken only together with the identifier after it: "@a.b(1)" consumes a, then
        // ".b", then the argument list.
        while (p.is(TokKind::dot) && p.peekToken().kind == TokKind::ident) {
            p.advance();
            p.advance();
        }
    }
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
}

// Does nothing unless the current token is "<", so callers need not test first. A ";" or "{" ends
// the skip and stays current, which keeps an unclosed "<" from swallowing a body or the next
// declaration.
void skipTypeArguments(SourceParser& p) {
    if (!p.isOp(u"<"))
        return;
    p.advance();
    int depth = 1;
    while (depth > 0 && !p.atEof()) {
        if (p.is(TokKind::semi) || p.is(TokKind::lbrace))
            return;
        // The lexer delivers ">>" as one token, so it closes two levels: in "Map<String,
        // List<int>>" the depth goes 1, 2, 0.
        if (p.isOp(u"<"))
            ++depth;
        else if (p.isOp(u">"))
            --depth;
        else if (p.isOp(u">>"))
            depth -= 2;
        p.advance();
    }
}

// Takes the text only from a string directly after the keyword: "import 'a.dart' as a;" gives
// a.dart, while "library a.b;" leaves it unset. The rest up to the ";" is passed over.
DeclPtr parseImport(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::import, startLine);
    p.advance();
    if (p.is(TokKind::string)) {
        d->text = stripQuotes(p.current().text);
        p.advance();
    }
    while (!p.atEof() && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
    // Read before the ";" is consumed, since afterwards the current token may already stand on a
    // later line.
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseTypedef(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::typeAlias, startLine);
    p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    // Parameter lists and type arguments are skipped as groups; in "typedef F<T> = void
    // Function(T);" only the name F is recorded.
    while (!p.atEof() && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (p.isOp(u"<"))
            skipTypeArguments(p);
        else
            p.advance();
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseEnum(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::enumeration, startLine);
    p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    // Passes over clauses between the name and the values, such as "with" and "implements".
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi))
        p.advance();
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
        return d;
    }
    if (p.atEof())
        return d;
    p.advance(); // "{"
    // Collects the values up to "}" or the ";" that ends them: "{ a, b(1), c.named(2); }" gives a,
    // b and c. Arguments are skipped as a group, or the identifiers inside them would be added as
    // values.
    while (!p.atEof() && !p.is(TokKind::rbrace) && !p.is(TokKind::semi)) {
        if (!p.is(TokKind::ident)) {
            p.advance();
            continue;
        }
        d->members.append(p.current().text.toString());
        p.advance();
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        // The constructor name after a value's dot is consumed here, or the next round would add
        // it as a value of its own.
        if (p.is(TokKind::dot)) {
            p.advance();
            if (p.is(TokKind::ident))
                p.advance();
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        }
    }
    if (p.is(TokKind::semi)) {
        // Members after the values: passed over to the enum's "}".
        while (!p.atEof() && !p.is(TokKind::rbrace)) {
            // A member's body is skipped as one group, so that its "}" is not taken for the
            // enum's.
            if (p.is(TokKind::lbrace))
                p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            else
                p.advance();
        }
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return d;
}

// The name is the last identifier before the token that ends the head, since each identifier
// overwrites the one before: "String foo(" yields String, then foo, and "Foo.named(" yields named.
// The ending token stays current for parseMethodOrField. nameIndex is written only together with a
// name, so the caller must preset it.
std::optional<QString> scanMemberName(SourceParser& p, int* nameIndex) {
    std::optional<QString> name;
    for (;;) {
        const SourceToken& token = p.current();
        switch (token.kind) {
        case TokKind::eof:
        case TokKind::lparen:
        case TokKind::eq:
        case TokKind::arrow:
        case TokKind::semi:
        case TokKind::comma:
        case TokKind::lbrace:
            return name;
        // The enclosing block ended before the declaration did, so a name found so far is dropped
        // and the "}" is left for the block's own parser.
        case TokKind::rbrace:
            return std::nullopt;
        case TokKind::ident:
            name = token.text.toString();
            *nameIndex = p.position;
            p.advance();
            continue;
        case TokKind::keyword:
            if (token.text == u"void" || token.text == u"dynamic" || token.text == u"Function" ||
                token.text == u"var" || token.text == u"final" || token.text == u"const" ||
                token.text == u"this" || token.text == u"super") {
                p.advance();
                continue;
            }
            return name;
        case TokKind::dot:
        case TokKind::question:
        case TokKind::bang:
            p.advance();
            continue;
        case TokKind::op:
            // Type parameters are skipped as a group, or the T of "foo<T>(" would replace foo as
            // the name.
            if (token.text == u"<") {
                skipTypeArguments(p);
                continue;
            }
            return name;
        case TokKind::lbracket:
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        default:
            return name;
        }
    }
}

// Consumes one member up to and including its ";" or the "}" that matches its first "{". A "}" met
// at depth 0 belongs to the enclosing block and is not consumed.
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

// Unlike skipMember, this runs on past ";" and closed brace groups, and stops only at a "}" that
// was not opened since the call, leaving it current.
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

// The tokens from the member's start to its body, the name left out: a
// changed signature (result type, parameters, initialisers) changes the member.
QString signatureText(const SourceParser& p, int from, int nameIndex, int to) {
    // An index of -1 means that no single token is the name, so the whole range is kept.
    // Otherwise, for "int add(int a)", before is "int" and after is the parameter list, so
    // renaming add alone leaves the signature the same.
    if (nameIndex < from)
        return joinTokenTexts(p, from, to);
    const QString before = joinTokenTexts(p, from, nameIndex);
    const QString after = joinTokenTexts(p, nameIndex + 1, to);
    if (before.isEmpty())
        return after;
    return after.isEmpty() ? before : before + u' ' + after;
}

// Expects the cursor just behind the name. Type parameters, parameters, initialisers and the async
// marker are passed in the order Dart writes them, and the token then reached picks the result:
// "{" or "=>" makes a function, "=" a variable with a value. Getters pass hasParameters as false.
DeclPtr parseMethodOrField(SourceParser& p, int startLine, int from, std::optional<QString> name,
                           int nameIndex, bool hasParameters = true) {
    skipTypeArguments(p);
    if (hasParameters)
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    // A constructor's initialiser list. Parentheses are skipped as groups so that an arrow inside
    // them does not end it: in ": b = g(() => 1);" the scan runs on to the ";".
    if (p.is(TokKind::colon)) {
        while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi) &&
               !p.is(TokKind::arrow)) {
            if (p.is(TokKind::lparen))
                p.skipBalanced(TokKind::lparen, TokKind::rparen);
            else
                p.advance();
        }
    }
    // The star of "async*" and "sync*" is a separate operator token.
    while (p.isKeyword(u"async") || p.isKeyword(u"sync")) {
        p.advance();
        if (p.isOp(u"*"))
            p.advance();
    }
    if (p.is(TokKind::lbrace)) {
        auto d = newDecl(DeclClass::function, startLine);
        d->name = std::move(name);
        // Built while the position still marks the "{", so that the body stays out of the
        // signature.
        d->signature = signatureText(p, from, nameIndex, p.position);
        TokenList body = collectBodyTokens(p);
        // Must come before body is moved into parseFunctionBody; back() needs at least one token
        // in the list.
        d->endLine = body.back().line;
        parseFunctionBody(p, *d, std::move(body));
        return d;
    }
    if (p.is(TokKind::arrow)) {
        auto d = newDecl(DeclClass::function, startLine);
        d->name = std::move(name);
        d->signature = signatureText(p, from, nameIndex, p.position);
        p.advance();
        // An arrow body takes the shape of a block with one return, so "f() => x;" matches "f() {
        // return x; }" in structure. Its lines start at the value, not at the arrow.
        const int valueLine = p.current().line;
        ParsedExpr value = parseExprToTerminator(p);
        int endLine = valueLine;
        if (p.is(TokKind::semi)) {
            endLine = p.current().line;
            p.advance();
        }
        d->endLine = endLine;
        d->body = {makeBlockStmt(valueLine, endLine,
                                 {makeReturnStmt(valueLine, endLine, std::move(value))})};
        return d;
    }
    if (p.is(TokKind::eq)) {
        auto d = newDecl(DeclClass::variable, startLine);
        d->name = std::move(name);
        // The value's text starts at the "=" itself and ends before the closing ";".
        const int start = p.position;
        int depth = 0;
        while (!p.atEof()) {
            const TokKind kind = p.current().kind;
            // Only a ";" outside brackets ends the value: in "f = () { a(); };" the first one lies
            // at depth 1. An unmatched closing bracket leaves the depth at 0.
            if (kind == TokKind::semi && depth == 0)
                break;
            if (kind == TokKind::lparen || kind == TokKind::lbracket || kind == TokKind::lbrace)
                ++depth;
            else if ((kind == TokKind::rparen || kind == TokKind::rbracket ||
                      kind == TokKind::rbrace) &&
                     depth > 0)
                --depth;
            p.advance();
        }
        d->value = joinTokenTexts(p, start, p.position).trimmed();
        d->endLine = p.current().line;
        if (p.is(TokKind::semi))
            p.advance();
        return d;
    }
    if (p.is(TokKind::semi)) {
        auto d = newDecl(DeclClass::variable, startLine);
        d->name = std::move(name);
        d->endLine = p.current().line;
        p.advance();
        return d;
    }
    auto d = newDecl(DeclClass::function, startLine);
    d->name = std::move(name);
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rbrace))
        p.advance();
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseFieldOrMethod(SourceParser& p, int startLine) {
    const int from = p.position;
    if (p.isKeyword(u"get") || p.isKeyword(u"set")) {
        const bool getter = p.isKeyword(u"get");
        p.advance();
        std::optional<QString> name;
        int nameIndex = -1;
        if (p.is(TokKind::ident)) {
            name = p.current().text.toString();
            nameIndex = p.position;
            p.advance();
        }
        return parseMethodOrField(p, startLine, from, std::move(name), nameIndex, !getter);
    }
    if (p.isKeyword(u"operator")) {
        p.advance();
        const int nameIndex = p.position;
        if (p.is(TokKind::op) || p.is(TokKind::eq) || p.is(TokKind::bang)) {
            QString name = p.current().text.toString();
            p.advance();
            return parseMethodOrField(p, startLine, from, std::move(name), nameIndex);
        }
        // Both "[]" and "[]=" are named "[]"; the index -1 keeps the whole head in the signature,
        // where the "=" tells them apart. That "=" has to be consumed here, or parseMethodOrField
        // would read it as an initialiser.
        if (p.is(TokKind::lbracket)) {
            p.advance();
            if (p.is(TokKind::rbracket))
                p.advance();
            if (p.is(TokKind::eq))
                p.advance();
            return parseMethodOrField(p, startLine, from, u"[]"_s, -1);
        }
        return parseMethodOrField(p, startLine, from, std::nullopt, -1);
    }
    int nameIndex = -1;
    std::optional<QString> name = scanMemberName(p, &nameIndex);
    // Without a name there is nothing to record, but the tokens are still consumed so that the
    // caller moves on.
    if (!name) {
        skipMember(p);
        return nullptr;
    }
    return parseMethodOrField(p, startLine, from, std::move(name), nameIndex);
}

DeclPtr parseMemberDecl(SourceParser& p) {
    while (p.is(TokKind::hash))
        skipAnnotation(p);
    while (isKeywordIn(p, kMemberModifiers))
        p.advance();
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    return parseFieldOrMethod(p, p.current().line);
}

DeclPtr parseClassDecl(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::classDecl, startLine);
    p.advance();
    // "mixin class M" has two keywords before its name.
    if (p.isKeyword(u"class"))
        p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    // Groups in the header are skipped whole, so that a "{" inside parentheses is not taken for
    // the start of the class body.
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (p.is(TokKind::lbracket))
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        else if (p.isOp(u"<"))
            skipTypeArguments(p);
        else
            p.advance();
    }
    // A form such as "class A = B with C;" has no body and so no children.
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
        return d;
    }
    if (p.atEof())
        return d;
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        const int start = p.position;
        DeclPtr member;
        try {
            member = parseMemberDecl(p);
        } catch (const std::exception&) {
            // Nothing stands for the failed member: its text, bodies
            // included, stays in the class's residue.
            p.keepInResidueFrom(start);
            // The members after the failed one are passed over as well: the loop then meets "}" or
            // eof and ends. Those parsed before it stay in children.
            skipToBlockEnd(p);
            continue;
        }
        // A null member that consumed nothing would come round again without end, so one token is
        // stepped over.
        if (member)
            d->children.push_back(std::move(member));
        else if (p.position == start)
            p.advance();
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return d;
}

} // namespace

// The prefix decides how much to cut: "r'a'" loses two units in front and one behind, a
// triple-quoted text three on each side. Triple quotes are tested before single ones, which they
// also start with. A text too short for its quotes gives an empty string, and escapes stay as
// written.
QString stripQuotes(QStringView literal) {
    const qsizetype n = literal.size();
    if (literal.startsWith(u'r'))
        return n >= 3 ? literal.sliced(2, n - 3).toString() : QString();
    if (literal.startsWith(u"'''") || literal.startsWith(u"\"\"\""))
        return n >= 6 ? literal.sliced(3, n - 6).toString() : QString();
    return n >= 2 ? literal.sliced(1, n - 2).toString() : QString();
}

// The start line is taken after annotations and modifiers. Exceptions are not caught here, unlike
// in parseClassDecl, so a failure outside a class body reaches the caller.
DeclPtr parseDecl(SourceParser& p) {
    while (p.is(TokKind::hash))
        skipAnnotation(p);
    while (isKeywordIn(p, kTopLevelModifiers))
        p.advance();
    if (p.atEof())
        return nullptr;
    const int startLine = p.current().line;
    if (p.is(TokKind::keyword)) {
        const QStringView k = p.current().text;
        if (k == u"import" || k == u"export" || k == u"library" || k == u"part")
            return parseImport(p, startLine);
        if (k == u"class" || k == u"mixin" || k == u"extension")
            return parseClassDecl(p, startLine);
        if (k == u"enum")
            return parseEnum(p, startLine);
        if (k == u"typedef")
            return parseTypedef(p, startLine);
    }
    // Also reached by keywords that open no declaration form above, such as void, final or get.
    return parseFieldOrMethod(p, startLine);
}

} // namespace kestrany::frontends::dart
