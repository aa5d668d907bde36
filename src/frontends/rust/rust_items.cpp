/*
 * Parses one Rust item at a time from a token cursor, the SourceParser, which every function here
 * shares and moves forward. parseDecl steps over attributes and modifiers, then picks a parser by
 * the keyword it finds. Most of those parsers start on their keyword and leave the cursor after
 * the item. Trait and impl bodies are read member by member in parseItemBlock, while function
 * bodies and inline modules are cut out as token lists and handed to shared helpers.
 */
#include "frontends/rust/rust_front_end.h"

#include "frontends/deferred_bodies.h"
#include "frontends/pooled.h"

// Rust items to declarations. Names, line ranges, a few texts (import paths,
// values, field types, variant names) and function bodies are kept; attributes,
// visibility, generics and where clauses are stepped over. Every scan stops at
// eof, so malformed input gives absent names and empty lists, not failures.

namespace kestrany::frontends::rust {

namespace {

using namespace Qt::StringLiterals;

// The end starts out equal to the start, so a parser that finds no end of its own, such as
// parseMod on a module with neither ";" nor a body, still leaves a valid one-line range.
std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = startLine;
    return d;
}

// The identifier right after the keyword, consumed; absent otherwise.
std::optional<QString> takeName(SourceParser& p) {
    if (!p.is(TokKind::ident))
        return std::nullopt;
    QString name = p.current().text.toString();
    p.advance();
    return name;
}

// Moves nothing when the cursor is not on an opening bracket. The loops that call it test for a
// bracket first; without that test they could spin on the same token.
void skipGroup(SourceParser& p) {
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    else if (p.is(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
}

// Steps over words that may precede an item until one does not fit. In "pub const unsafe fn f" it
// takes pub, const and unsafe and stops on fn, so the callers see the same keyword with or without
// modifiers.
void skipModifiers(SourceParser& p) {
    for (;;) {
        if (p.isKeyword(u"pub")) {
            p.advance();
            // Covers "pub(crate)". Plain pub has no parenthesis after it, so this relies on
            // skipBalanced leaving the cursor alone there.
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (p.isKeyword(u"unsafe") || p.isKeyword(u"async") || p.isKeyword(u"move")) {
            p.advance();
        } else if (p.isKeyword(u"const")) {
            // Here const is either a modifier of a function or the start of a constant. In "const
            // MAX: u32 = 1;" the next token is a name, so const is left in place for parseConst.
            const SourceToken& next = p.peekToken();
            if (next.kind != TokKind::keyword || (next.text != u"fn" && next.text != u"unsafe" &&
                                                  next.text != u"async" && next.text != u"extern"))
                return;
            p.advance();
        } else if (p.isKeyword(u"extern")) {
            // Just the form with an ABI string directly before fn is a modifier. "extern crate"
            // and extern blocks are left for parseExtern.
            const SourceToken& abi = p.peekToken(1);
            const SourceToken& after = p.peekToken(2);
            if (abi.kind != TokKind::string || after.kind != TokKind::keyword ||
                after.text != u"fn")
                return;
            p.advance();
            p.advance();
        } else {
            return;
        }
    }
}

// Steps over a generic list, or does nothing when the cursor is not on "<". In "<T:
// Into<Vec<u8>>>" the depth rises to 3, ">>" lowers it by two to 1 and the last ">" ends the list.
void skipGenerics(SourceParser& p) {
    if (!p.isOp(u"<"))
        return;
    p.advance();
    int depth = 1;
    while (!p.atEof() && depth > 0) {
        if (p.isOp(u"<")) {
            ++depth;
            p.advance();
        } else if (p.isOp(u">")) {
            --depth;
            p.advance();
        } else if (p.isOp(u">>")) {
            depth -= 2;
            p.advance();
        } else if (p.is(TokKind::semi) || p.is(TokKind::lbrace)) {
            // An unclosed "<" must not swallow the body or the next item, so the scan gives up in
            // front of these tokens.
            return;
        } else if (p.is(TokKind::lparen) || p.is(TokKind::lbracket)) {
            skipGroup(p);
        } else {
            p.advance();
        }
    }
}

// Leaves the cursor after one item whose kind is not handled. The item ends with a ";" outside
// braces or with the brace that closes its first group: in "foo! { a; b }" the inner ";" is passed
// at depth 1 and the "}" ends it. A "}" met at depth 0 belongs to the enclosing block and is not
// taken.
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
            if (depth == 1)
                return;
            --depth;
        } else if (p.is(TokKind::semi) && depth == 0) {
            p.advance();
            return;
        } else {
            p.advance();
        }
    }
}

// The tokens up to the first ";" outside brackets, consumed and joined.
QString collectValueText(SourceParser& p) {
    const int start = p.position;
    // Brackets are counted because array types and values contain semicolons: in "[u8; 4] = [0;
    // 4];" the last one ends the value. A stray closing bracket leaves the depth at 0, since a
    // negative depth would hide the final ";".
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
    return joinTokenTexts(p, start, p.position);
}

// Keeps the last identifier before the first "<", which drops both the path and the type
// arguments: "std::fmt::Display" gives Display and "Vec<T>" gives Vec. It is absent when no name
// comes first, as for "()".
std::optional<QString> typeNameOf(const TokenList& tokens) {
    std::optional<QString> name;
    for (const SourceToken& token : tokens) {
        if (token.kind == TokKind::op && textIs(token.text, u"<"))
            break;
        if (token.kind == TokKind::ident ||
            (token.kind == TokKind::keyword && textIs(token.text, u"Self")))
            name = token.text.toString();
    }
    return name;
}

// Stops in front of the comma or brace that ends the field. Commas within brackets or type
// arguments do not count, so "HashMap<K, V>" is passed as a whole.
void skipFieldType(SourceParser& p) {
    while (!p.atEof() && !p.is(TokKind::comma) && !p.is(TokKind::rbrace)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket) || p.is(TokKind::lbrace))
            skipGroup(p);
        else if (p.isOp(u"<"))
            skipGenerics(p);
        else
            p.advance();
    }
}

// Stops on the "}" that closes the current block without taking it, since parseItemBlock takes it
// after its loop.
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

DeclPtr parseUse(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::import, startLine);
    p.advance();
    const int start = p.position;
    while (!p.atEof() && !p.is(TokKind::semi)) {
        d->text += p.current().text;
        p.advance();
    }
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    } else {
        // Without a ";" the range ends at the last token taken, or at the start line when nothing
        // followed the keyword.
        d->endLine = p.position > start ? p.lastConsumedLine() : startLine;
    }
    return d;
}

DeclPtr parseExtern(SourceParser& p, int startLine) {
    p.advance();
    if (p.isKeyword(u"crate")) {
        p.advance();
        auto d = newDecl(DeclClass::import, startLine);
        // The name is read but not consumed; the loop below passes it along with any "as" part.
        // For "extern crate alloc as a;" the text is alloc.
        d->text = p.is(TokKind::ident) ? p.current().text.toString() : u"crate"_s;
        while (!p.atEof() && !p.is(TokKind::semi)) {
            d->endLine = p.current().line;
            p.advance();
        }
        if (p.is(TokKind::semi)) {
            d->endLine = p.current().line;
            p.advance();
        }
        return d;
    }
    // An extern block is skipped; `extern fn` leaves fn for the next round.
    if (p.is(TokKind::string))
        p.advance();
    p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
    return nullptr;
}

// The signature starts after the name and generics, so it holds the parameters, the return type
// and, unlike in the other items, the where clause. A function that ends without a body is marked
// as a prototype, as with a required trait method.
DeclPtr parseFn(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::function, startLine);
    p.advance();
    d->name = takeName(p);
    skipGenerics(p);
    const int signatureStart = p.position;
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        // Groups are passed whole because a return type such as "[u8; 4]" contains a ";" that
        // would otherwise end the signature early.
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket))
            skipGroup(p);
        else
            p.advance();
    }
    d->signature = joinTokenTexts(p, signatureStart, p.position);
    if (p.is(TokKind::lbrace)) {
        TokenList body = collectBodyTokens(p);
        // The last line must be read before the tokens are moved into parseFunctionBody. The same
        // order holds in parseMod.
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

// Expects the cursor on "{" and returns with the matching "}" consumed. Each named field becomes a
// variable whose value is the text of its type: "pub x: Vec<u8>," gives the name x and a value
// made from the tokens of Vec<u8>.
DeclList parseStructFields(SourceParser& p) {
    DeclList fields;
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        skipAttributes(p);
        if (p.isKeyword(u"pub")) {
            p.advance();
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        }
        if (p.is(TokKind::rbrace))
            break;
        if (p.is(TokKind::ident) && p.peekToken().kind == TokKind::colon) {
            auto field = newDecl(DeclClass::variable, p.current().line);
            field->name = p.current().text.toString();
            p.advance();
            p.advance();
            const int typeStart = p.position;
            skipFieldType(p);
            field->value = joinTokenTexts(p, typeStart, p.position);
            fields.push_back(std::move(field));
        } else {
            // Anything that is not "name:" is passed up to the next comma or "}". When the cursor
            // already stands on a comma, the step below takes it, so every round makes progress.
            skipFieldType(p);
        }
        if (p.is(TokKind::comma))
            p.advance();
    }
    if (p.is(TokKind::rbrace))
        p.advance();
    return fields;
}

// Also serves unions. The token that follows the name and generics decides the form: ";" for a
// unit struct, "(" for a tuple struct, "{" for named fields. Just the last form gives children.
DeclPtr parseStruct(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::structure, startLine);
    p.advance();
    d->name = takeName(p);
    skipGenerics(p);
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::lparen) && !p.is(TokKind::lbrace))
        p.advance();
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    } else if (p.is(TokKind::lparen)) {
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        // A first guess for input that ends here; the loop and the final ";" move the end further
        // down.
        d->endLine = p.current().line;
        while (!p.atEof() && !p.is(TokKind::semi)) {
            d->endLine = p.current().line;
            p.advance();
        }
        if (p.is(TokKind::semi)) {
            d->endLine = p.current().line;
            p.advance();
        }
    } else if (p.is(TokKind::lbrace)) {
        d->children = parseStructFields(p);
        d->endLine = p.lastConsumedLine();
    }
    return d;
}

// Records variant names alone, without payloads or values. An enum with no "{" returns early with
// an empty member list.
DeclPtr parseEnum(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::enumeration, startLine);
    p.advance();
    d->name = takeName(p);
    skipGenerics(p);
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi))
        p.advance();
    if (!p.is(TokKind::lbrace)) {
        d->endLine = p.current().line;
        if (p.is(TokKind::semi))
            p.advance();
        return d;
    }
    p.advance();
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        skipAttributes(p);
        if (p.is(TokKind::rbrace))
            break;
        // Commas between variants are passed here too.
        if (!p.is(TokKind::ident)) {
            p.advance();
            continue;
        }
        d->members.append(p.current().text.toString());
        p.advance();
        // Payloads and values are stepped over so that names inside them are not taken for
        // variants: in "A(Foo), B = C," the members are A and B.
        if (p.is(TokKind::lparen) || p.is(TokKind::lbrace))
            skipGroup(p);
        if (p.is(TokKind::eq)) {
            while (!p.atEof() && !p.is(TokKind::comma) && !p.is(TokKind::rbrace))
                p.advance();
        }
    }
    // Read while the cursor is still on "}", so this is the line of the closing brace.
    d->endLine = p.current().line;
    if (p.is(TokKind::rbrace))
        p.advance();
    return d;
}

DeclPtr parseTypeAlias(SourceParser& p, int startLine);
DeclPtr parseConst(SourceParser& p, int startLine);

// Reads one member of a trait or impl body. Null means either that the end of the block was
// reached or that an unhandled member was skipped; parseItemBlock treats both alike and goes by
// the cursor.
DeclPtr parseMemberItem(SourceParser& p) {
    skipAttributes(p);
    skipModifiers(p);
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    const int line = p.current().line;
    if (p.isKeyword(u"fn"))
        return parseFn(p, line);
    if (p.isKeyword(u"type"))
        return parseTypeAlias(p, line);
    if (p.isKeyword(u"const"))
        return parseConst(p, line);
    skipUnknownItem(p);
    return nullptr;
}

// Expects the cursor on "{" and takes the matching "}" if there is one. Members read before a
// failure are kept.
DeclList parseItemBlock(SourceParser& p) {
    DeclList members;
    p.advance(); // "{"
    while (!p.atEof() && !p.is(TokKind::rbrace)) {
        const int start = p.position;
        try {
            if (DeclPtr member = parseMemberItem(p))
                members.push_back(std::move(member));
        } catch (const std::exception&) {
            // Nothing stands for the broken member: its text, and that of the
            // rest of the block, stays in the owner's residue.
            p.keepInResidueFrom(start);
            skipToBlockEnd(p);
        }
        // A round that consumed nothing would repeat forever, so one token is dropped.
        if (p.position == start && !p.atEof())
            p.advance();
    }
    if (p.is(TokKind::rbrace))
        p.advance();
    return members;
}

// Supertraits and where clauses between the name and the body are passed without being kept. A
// trait that ends in ";" has no children.
DeclPtr parseTrait(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::trait, startLine);
    p.advance();
    d->name = takeName(p);
    skipGenerics(p);
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.isOp(u"<"))
            skipGenerics(p);
        else
            p.advance();
    }
    if (p.is(TokKind::lbrace)) {
        d->children = parseItemBlock(p);
        d->endLine = p.lastConsumedLine();
    } else {
        d->endLine = p.current().line;
        if (p.is(TokKind::semi))
            p.advance();
    }
    return d;
}

// An impl has no name of its own, so one is built from its header. "impl<T> Display for
// Wrapper<T>" collects Display, then Wrapper<T>, and becomes "impl:Display:Wrapper"; "impl Foo"
// becomes "impl:Foo". A part with no usable name shows as "?".
DeclPtr parseImpl(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::impl, startLine);
    p.advance();
    skipGenerics(p);
    TokenList first;
    TokenList second;
    bool sawFor = false;
    // Stopping at where keeps a "for<'a>" in its bounds from being read as the for between trait
    // and type.
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.isKeyword(u"where")) {
        if (p.isKeyword(u"for")) {
            sawFor = true;
            p.advance();
            continue;
        }
        (sawFor ? second : first).push_back(p.current());
        p.advance();
    }
    if (p.isKeyword(u"where")) {
        while (!p.atEof() && !p.is(TokKind::lbrace)) {
            if (p.isOp(u"<"))
                skipGenerics(p);
            else
                p.advance();
        }
    }
    const QString unknown = u"?"_s;
    QString name = u"impl:"_s + typeNameOf(first).value_or(unknown);
    if (sawFor)
        name += u':' + typeNameOf(second).value_or(unknown);
    d->name = name;
    if (p.is(TokKind::lbrace)) {
        d->children = parseItemBlock(p);
        d->endLine = p.lastConsumedLine();
    }
    return d;
}

// "mod a;" gives a name and a range but no items. An inline module has its tokens cut out and
// passed to parseItemsOf with this declaration as the owner.
DeclPtr parseMod(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::module, startLine);
    p.advance();
    d->name = takeName(p);
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    } else if (p.is(TokKind::lbrace)) {
        TokenList items = collectBodyTokens(p);
        d->endLine = items.back().line;
        parseItemsOf(p, *d, std::move(items));
    }
    return d;
}

// Keeps the name and the line range, not the aliased type. It also reads associated types, for
// parseMemberItem.
DeclPtr parseTypeAlias(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::typeAlias, startLine);
    p.advance();
    d->name = takeName(p);
    skipGenerics(p);
    d->endLine = p.current().line;
    while (!p.atEof() && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lbrace)) {
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        } else if (p.isOp(u"<")) {
            skipGenerics(p);
        } else {
            d->endLine = p.current().line;
            p.advance();
        }
    }
    if (p.is(TokKind::semi)) {
        d->endLine = p.current().line;
        p.advance();
    }
    return d;
}

// Expects the keyword, and mut after static, to be consumed already. The value text starts right
// after the name, so for "MAX: u32 = 5;" it covers the type as well as the 5.
DeclPtr parseValued(SourceParser& p, int startLine, DeclClass cls) {
    auto d = newDecl(cls, startLine);
    d->name = takeName(p);
    d->value = collectValueText(p);
    d->endLine = p.current().line;
    if (p.is(TokKind::semi))
        p.advance();
    return d;
}

DeclPtr parseConst(SourceParser& p, int startLine) {
    p.advance();
    return parseValued(p, startLine, DeclClass::constant);
}

DeclPtr parseStatic(SourceParser& p, int startLine) {
    p.advance();
    if (p.isKeyword(u"mut"))
        p.advance();
    return parseValued(p, startLine, DeclClass::variable);
}

DeclPtr parseMacroRules(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::macroRules, startLine);
    p.advance(); // macro_rules
    p.advance(); // !
    d->name = takeName(p);
    if (p.is(TokKind::lbrace)) {
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        // The line is taken right after the closing bracket. The round and square forms may be
        // followed by a ";", which is consumed but does not move the end.
        d->endLine = p.lastConsumedLine();
    } else if (p.is(TokKind::lparen) || p.is(TokKind::lbracket)) {
        skipGroup(p);
        d->endLine = p.lastConsumedLine();
        if (p.is(TokKind::semi))
            p.advance();
    } else {
        d->endLine = p.current().line;
    }
    return d;
}

} // namespace

// Returns null at the end of input, in front of a "}" and after an item that yields no
// declaration, such as an extern block. A caller therefore has to look at the cursor, not just the
// result, to know whether anything was consumed.
DeclPtr parseDecl(SourceParser& p) {
    if (p.atEof())
        return nullptr;
    skipAttributes(p);
    skipModifiers(p);
    if (p.atEof() || p.is(TokKind::rbrace))
        return nullptr;
    const SourceToken& token = p.current();
    // Taken after attributes and modifiers are passed, so an item starts at its keyword's line
    // even when attributes stand on the lines above.
    const int line = token.line;
    if (token.kind == TokKind::keyword) {
        const QStringView k = token.text;
        if (textIs(k, u"use"))
            return parseUse(p, line);
        if (textIs(k, u"extern"))
            return parseExtern(p, line);
        if (textIs(k, u"fn"))
            return parseFn(p, line);
        if (textIs(k, u"struct") || textIs(k, u"union"))
            return parseStruct(p, line);
        if (textIs(k, u"enum"))
            return parseEnum(p, line);
        if (textIs(k, u"trait"))
            return parseTrait(p, line);
        if (textIs(k, u"impl"))
            return parseImpl(p, line);
        if (textIs(k, u"mod"))
            return parseMod(p, line);
        if (textIs(k, u"type"))
            return parseTypeAlias(p, line);
        if (textIs(k, u"const"))
            return parseConst(p, line);
        if (textIs(k, u"static"))
            return parseStatic(p, line);
    } else if (token.kind == TokKind::ident && textIs(token.text, u"macro_rules") &&
               p.peekToken().kind == TokKind::bang) {
        return parseMacroRules(p, line);
    }
    skipUnknownItem(p);
    return nullptr;
}

} // namespace kestrany::frontends::rust
