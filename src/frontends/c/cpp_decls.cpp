/*
 * Reads C++ declarations from a token stream by recursive descent. The top-level entry and the
 * class body loop both go through parseCppDecl, which steps over attributes and specifiers, picks
 * a reader by keyword and otherwise looks for a declarator name to hand to finishDeclaration. The
 * parser's position is the state they share, so a helper must be called on the token it expects. A
 * null result means that no node is wanted, not that reading failed; failures travel as
 * exceptions, which a class body catches member by member.
 */
#include "frontends/c/c_front_end.h"

#include <array>

// The C++ reader of declarations: attributes and specifiers are passed over;
// templates, namespaces, using declarations, classes with base clauses and
// access sections, scoped enums, qualified names, destructors and operators are
// known. What it shares with C is in c_decls.cpp.

namespace kestrany::frontends::c {

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<QStringView, 14> kCppSpecifiers = {
    u"extern",   u"static",       u"inline",    u"register",      u"virtual",
    u"explicit", u"friend",       u"constexpr", u"consteval",     u"constinit",
    u"mutable",  u"thread_local", u"noexcept",  u"_Thread_local",
};

// Keywords that may stand before the name without being part of it. Any other keyword except
// "operator" ends the search in cppDeclaratorName with whatever name it has by then.
constexpr std::array<QStringView, 39> kCppDeclaratorWords = {
    u"void",       u"char",         u"int",      u"short",     u"long",      u"float",
    u"double",     u"signed",       u"unsigned", u"const",     u"volatile",  u"struct",
    u"union",      u"enum",         u"class",    u"typename",  u"_Bool",     u"_Complex",
    u"_Imaginary", u"register",     u"static",   u"extern",    u"inline",    u"restrict",
    u"auto",       u"bool",         u"wchar_t",  u"char16_t",  u"char32_t",  u"char8_t",
    u"virtual",    u"explicit",     u"friend",   u"constexpr", u"consteval", u"constinit",
    u"mutable",    u"thread_local", u"decltype",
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

bool isAccessKeyword(const SourceParser& p) {
    return p.isKeyword(u"public") || p.isKeyword(u"private") || p.isKeyword(u"protected");
}

DeclPtr parseCppDecl(SourceParser& p, bool inClass);

void skipAttributes(SourceParser& p) {
    while (p.is(TokKind::lbracket) && p.peekToken().kind == TokKind::lbracket)
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
}

// Does nothing unless the current token is "<". A "{" or ";" ends the skip early and stays
// current, so an unclosed "<" cannot run on through the bodies that follow.
void skipTemplateArgs(SourceParser& p) {
    if (!p.isOp(u"<"))
        return;
    p.advance();
    int depth = 1;
    while (depth > 0 && !p.atEof()) {
        if (p.is(TokKind::lbrace) || p.is(TokKind::semi))
            return;
        if (p.is(TokKind::lparen)) {
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        }
        // Shift tokens count as two brackets: in "vector<vector<int>>" the depth goes 1, 2 and
        // then straight to 0 at the single ">>".
        if (p.isOp(u"<"))
            ++depth;
        else if (p.isOp(u"<<"))
            depth += 2;
        else if (p.isOp(u">"))
            --depth;
        else if (p.isOp(u">>"))
            depth -= 2;
        p.advance();
    }
}

QString parseOperatorName(SourceParser& p) {
    p.advance(); // "operator"
    QString name = u"operator"_s;
    for (;;) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::op || kind == TokKind::bang || kind == TokKind::eq ||
            kind == TokKind::question || kind == TokKind::comma) {
            name += p.current().text;
            p.advance();
        } else if (kind == TokKind::lbracket) {
            name += u'[';
            p.advance();
            if (p.is(TokKind::rbracket)) {
                name += u']';
                p.advance();
            }
        } else {
            return name;
        }
    }
}

// The name and the half-open token range from..to it was read from. Without a name both ends stay
// -1, so callers must test name first.
struct CppName {
    std::optional<QString> name;
    int from = -1;
    int to = -1;
};

// Walks from the type towards the name. A plain identifier replaces the one before it, so the last
// one before a stopping token wins: "Foo bar(" holds "Foo", then "bar". A "::" part is appended
// instead: "void Foo::bar(" gives "Foo::bar", with from still on "Foo".
CppName cppDeclaratorName(SourceParser& p) {
    CppName result;
    const auto set = [&](QString name, int from) {
        result.name = std::move(name);
        result.from = from;
        result.to = p.position;
    };
    // With no name yet, the piece starts at the global scope: "int ::foo" is named "foo", while
    // from still points at the "::".
    const auto extend = [&](const QString& piece, int from) {
        if (result.name) {
            result.name = *result.name + piece;
            result.to = p.position;
        } else {
            set(piece.startsWith(u"::"_s) ? piece.sliced(2) : piece, from);
        }
    };
    while (!p.atEof()) {
        const TokKind kind = p.current().kind;
        const int at = p.position;
        // Stopping at "=" keeps the initializer out: in "int x = y;" the name stays "x". The
        // stopping token is left current for the caller.
        if (kind == TokKind::lparen || kind == TokKind::eq || kind == TokKind::semi ||
            kind == TokKind::comma || kind == TokKind::lbracket || kind == TokKind::lbrace)
            return result;
        if (kind == TokKind::rbrace)
            return {};
        if (kind == TokKind::ident) {
            const QString text = p.current().text.toString();
            p.advance();
            set(text, at);
        } else if (kind == TokKind::coloncolon) {
            p.advance();
            if (p.is(TokKind::ident)) {
                const QString text = p.current().text.toString();
                p.advance();
                extend(u"::"_s + text, at);
            } else if (p.isOp(u"~") && p.peekToken().kind == TokKind::ident) {
                p.advance();
                const QString text = p.current().text.toString();
                p.advance();
                extend(u"::~"_s + text, at);
            } else if (p.isKeyword(u"operator")) {
                extend(u"::"_s + parseOperatorName(p), at);
            }
        } else if (p.isKeyword(u"operator")) {
            set(parseOperatorName(p), at);
        } else if (p.isOp(u"~") && p.peekToken().kind == TokKind::ident) {
            p.advance();
            const QString text = p.current().text.toString();
            p.advance();
            set(u'~' + text, at);
        } else if (isKeywordIn(p, kCppDeclaratorWords)) {
            p.advance();
        } else if (p.isOp(u"<")) {
            // Arguments leave no trace in the name: "Foo<T>::bar" becomes "Foo::bar", though
            // from..to then covers the "<T>" tokens as well.
            skipTemplateArgs(p);
        } else if (p.isOp(u"*") || p.isOp(u"&") || p.isOp(u"&&") || kind == TokKind::dot) {
            p.advance();
        } else {
            return result;
        }
    }
    return result;
}

DeclList parseClassMembers(SourceParser& p) {
    DeclList members;
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        const int start = p.position;
        // Catching here limits a failure to the innermost class body around it, and the members
        // already read are kept.
        try {
            if (DeclPtr member = parseCppDecl(p, true))
                members.push_back(std::move(member));
        } catch (const std::exception&) {
            // Nothing stands for the failed member: its text, bodies
            // included, stays in the class's residue.
            p.keepInResidueFrom(start);
            skipToNextDecl(p);
        }
        // Forces progress when neither the reader nor the recovery has moved; without it the same
        // token would be tried forever.
        if (p.position == start && !p.atEof() && !p.is(TokKind::rbrace))
            p.advance();
    }
    if (p.is(TokKind::rbrace))
        p.advance();
    return members;
}

DeclPtr parseCppClass(SourceParser& p, int startLine) {
    // A class nested in a class recurses once per level.
    const NestingGuard guard(p);
    auto d = newDecl(DeclClass::classDecl, startLine, startLine);
    p.advance(); // "class", "struct" or "union"
    skipAttributes(p);
    if (p.isKeyword(u"final"))
        p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    if (p.isKeyword(u"final"))
        p.advance();
    // The base clause is stepped over and not stored. Parentheses are skipped as a unit so that
    // the brace in "decltype(T{})" is not taken for the start of the class body.
    if (p.is(TokKind::colon)) {
        while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
            if (p.isOp(u"<"))
                skipTemplateArgs(p);
            else if (p.is(TokKind::lparen))
                p.skipBalanced(TokKind::lparen, TokKind::rparen);
            else
                p.advance();
        }
    }
    if (p.is(TokKind::lbrace)) {
        d->children = parseClassMembers(p);
        d->endLine = p.lastConsumedLine();
        // Declarators after the body, as in "} a, b;", are passed over. Stopping at "}" keeps a
        // missing ";" from costing the enclosing body its closing brace.
        while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rbrace)) {
            if (p.is(TokKind::lparen))
                p.skipBalanced(TokKind::lparen, TokKind::rparen);
            else
                p.advance();
        }
        if (p.is(TokKind::semi)) {
            d->endLine = p.current().line;
            p.advance();
        }
        return d;
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseCppEnum(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::enumeration, startLine, startLine);
    p.advance(); // "enum"
    if (p.isKeyword(u"class") || p.isKeyword(u"struct"))
        p.advance();
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    if (p.is(TokKind::colon)) {
        while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi))
            p.advance();
    }
    if (p.is(TokKind::lbrace)) {
        parseEnumBody(p, d->members);
        while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rbrace))
            p.advance();
    }
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

// The token texts up to ";" or eof, unseparated; the end line, a ";" consumed.
QString concatenateToSemicolon(SourceParser& p, int& endLine) {
    QString text;
    const int start = p.position;
    while (!p.atEof() && !p.is(TokKind::semi)) {
        text += p.current().text;
        p.advance();
    }
    if (p.is(TokKind::semi)) {
        endLine = p.current().line;
        p.advance();
    } else if (p.position > start) {
        endLine = p.lastConsumedLine();
    }
    return text;
}

// Tells three forms apart: "using namespace std;" and "using Base::f;" become imports with the
// texts "std" and "Base::f", while "using V = int;" becomes an alias named "V".
DeclPtr parseUsing(SourceParser& p, int startLine) {
    p.advance(); // "using"
    int endLine = startLine;
    if (p.isKeyword(u"namespace")) {
        p.advance();
        const QString text = concatenateToSemicolon(p, endLine);
        auto d = newDecl(DeclClass::import, startLine, endLine);
        d->text = text;
        return d;
    }
    std::optional<QString> name;
    if (p.is(TokKind::ident))
        name = p.current().text.toString();
    bool alias = false;
    // Looks ahead by index for "=" before the ";" and leaves the position alone, since the text
    // collected below has to begin at the first token.
    for (int i = p.position; i < static_cast<int>(p.tokens().size()); ++i) {
        const TokKind kind = p.tokenAt(i).kind;
        if (kind == TokKind::semi || kind == TokKind::eof)
            break;
        if (kind == TokKind::eq) {
            alias = true;
            break;
        }
    }
    // An alias discards the text but still needs this call, which moves past the declaration and
    // sets endLine.
    const QString text = concatenateToSemicolon(p, endLine);
    if (alias) {
        auto d = newDecl(DeclClass::typeAlias, startLine, endLine);
        d->name = name;
        return d;
    }
    auto d = newDecl(DeclClass::import, startLine, endLine);
    d->text = text;
    return d;
}

DeclPtr parseNamespace(SourceParser& p, int startLine) {
    auto d = newDecl(kNamespaceClass, startLine, startLine);
    p.advance(); // "namespace"
    QString name;
    while (p.is(TokKind::ident) || p.is(TokKind::coloncolon)) {
        name += p.current().text;
        p.advance();
    }
    if (!name.isEmpty())
        d->name = name;
    if (p.is(TokKind::lbrace)) {
        TokenList items = collectBodyTokens(p);
        // Has to come before the next line, which moves the tokens away.
        d->endLine = items.back().line;
        parseItemsOf(p, *d, std::move(items));
        return d;
    }
    // No body, as in "namespace fs = std::filesystem;": the node is named "fs", has no children
    // and ends on the line of the token after the name.
    d->endLine = p.current().line;
    while (!p.atEof() && !p.is(TokKind::semi))
        p.advance();
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseTemplate(SourceParser& p, int startLine, bool inClass) {
    // "template template …" recurses once per header.
    const NestingGuard guard(p);
    p.advance(); // "template"
    skipTemplateArgs(p);
    const int headerEndLine = p.lastConsumedLine();
    DeclPtr inner = parseCppDecl(p, inClass);
    if (!inner)
        return nullptr;
    auto d = newDecl(kTemplateClass, startLine, headerEndLine);
    d->children.push_back(std::move(inner));
    return d;
}

DeclPtr parseCppDecl(SourceParser& p, bool inClass) {
    if (p.atEof())
        return nullptr;
    if (p.is(TokKind::hash))
        return preprocessorDecl(p);
    if (inClass && isAccessKeyword(p) && p.peekToken().kind == TokKind::colon) {
        p.advance();
        p.advance();
        return nullptr;
    }
    if (p.is(TokKind::semi)) {
        p.advance();
        return nullptr;
    }
    skipAttributes(p);
    while (isKeywordIn(p, kCppSpecifiers))
        p.advance();
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    const int startLine = p.current().line;
    if (p.is(TokKind::keyword)) {
        const QStringView k = p.current().text;
        if (textIs(k, u"template"))
            return parseTemplate(p, startLine, inClass);
        // Inside a class the word falls through to the name search, which stops on it at once
        // without a name, and the item is skipped as unknown.
        if (textIs(k, u"namespace") && !inClass)
            return parseNamespace(p, startLine);
        if (textIs(k, u"using"))
            return parseUsing(p, startLine);
        if (textIs(k, u"typedef"))
            return parseTypedef(p, startLine);
        if (textIs(k, u"class") || textIs(k, u"struct") || textIs(k, u"union"))
            return parseCppClass(p, startLine);
        if (textIs(k, u"enum"))
            return parseCppEnum(p, startLine);
    }
    const int from = p.position;
    const CppName declarator = cppDeclaratorName(p);
    if (!declarator.name) {
        skipUnknownItem(p);
        return nullptr;
    }
    return finishDeclaration(p, startLine, *declarator.name, from, declarator.from, declarator.to);
}

} // namespace

DeclPtr parseCppTopDecl(SourceParser& p) {
    return parseCppDecl(p, false);
}

} // namespace kestrany::frontends::c
