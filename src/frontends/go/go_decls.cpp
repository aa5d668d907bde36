#include "frontends/go/go_front_end.h"
#include "frontends/pooled.h"

#include <algorithm>

// Go declarations: the package clause, imports, functions and methods,
// constant and variable declarations, and type declarations with their struct fields and
// interface methods as member lines. One keyword may open a parenthesised
// group, so one call gives a list. Every scan stops at eof.

namespace kestrany::frontends::go {

namespace {

using namespace Qt::StringLiterals;

// More than one in this many failed top-level declarations gives no tree.
constexpr int kGiveUpDenominator = 10;

std::shared_ptr<ParsedDecl> newDecl(DeclClass cls, int startLine) {
    auto d = makePooled<ParsedDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = startLine;
    return d;
}

void skipGroup(SourceParser& p) {
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    else if (p.is(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
}

void skipSemis(SourceParser& p) {
    while (p.is(TokKind::semi))
        p.advance();
}

// Unlike the framework's resynchronisation, a "}" is stepped over like any
// other token: Go's top level has no braces of its own.
void skipToNextGoDecl(SourceParser& p) {
    const auto& words = p.frontEnd().declarationKeywords;
    while (!p.atEof()) {
        const SourceToken& token = p.current();
        if (token.kind == TokKind::keyword &&
            std::find(words.begin(), words.end(), token.text) != words.end())
            return;
        p.advance();
    }
}

void skipUnknownItem(SourceParser& p) {
    while (!p.atEof()) {
        if (p.is(TokKind::semi)) {
            p.advance();
            return;
        }
        if (p.is(TokKind::lbrace) || p.is(TokKind::lparen))
            skipGroup(p);
        else
            p.advance();
    }
}

QString stripQuotes(QStringView text) {
    return text.size() >= 2 ? text.sliced(1, text.size() - 2).toString() : text.toString();
}

// Every token of the declaration that the tree does not model (aliases,
// receivers, parameters, type parameters) is still compared through it.
void setResidue(const SourceParser& p, ParsedDecl& d, int from) {
    d.residue = p.residueText(from, p.position);
}

DeclPtr parseImportEntry(SourceParser& p, int residueFrom) {
    const int startLine = p.current().line;
    if (p.is(TokKind::ident) || p.is(TokKind::dot))
        p.advance();
    if (!p.is(TokKind::string))
        return nullptr;
    auto d = newDecl(DeclClass::import, startLine);
    d->endLine = p.current().line;
    d->text = stripQuotes(p.current().text);
    p.advance();
    setResidue(p, *d, residueFrom);
    return d;
}

DeclPtr parseFunc(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::function, startLine);
    const int from = p.position;
    p.advance(); // func
    const int signatureStart = p.position;
    std::optional<QString> receiver;
    if (p.is(TokKind::lparen)) {
        p.advance();
        while (!p.atEof() && !p.is(TokKind::rparen) && !p.is(TokKind::lbracket)) {
            if (p.is(TokKind::ident))
                receiver = p.current().text.toString();
            p.advance();
        }
        while (!p.atEof() && !p.is(TokKind::rparen)) {
            if (p.is(TokKind::lbracket))
                p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
            else
                p.advance();
        }
        if (p.is(TokKind::rparen))
            p.advance();
    }
    const int receiverEnd = p.position;
    if (p.is(TokKind::ident)) {
        d->name = p.current().text.toString();
        p.advance();
    }
    if (receiver && d->name)
        d->name = *receiver + u'.' + *d->name;
    const int parametersStart = p.position;
    if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    // The results. A struct or interface type literal among them
    // (`Done() <-chan struct{}`) brings a "{" of its own that opens no body.
    while (!p.atEof() && !p.is(TokKind::lbrace) && !p.is(TokKind::semi)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbracket)) {
            skipGroup(p);
        } else if ((p.isKeyword(u"struct") || p.isKeyword(u"interface")) &&
                   p.peekToken().kind == TokKind::lbrace) {
            p.advance();
            skipGroup(p);
        } else {
            p.advance();
        }
    }
    // The receiver, the type parameters, the parameters and the results.
    QString signature = joinTokenTexts(p, signatureStart, receiverEnd);
    const QString rest = joinTokenTexts(p, parametersStart, p.position);
    if (!signature.isEmpty() && !rest.isEmpty())
        signature += u' ';
    d->signature = signature + rest;
    if (p.is(TokKind::lbrace)) {
        TokenList body = collectBodyTokens(p);
        d->endLine = body.back().line;
        d->body = parseGoStatementList(p, std::move(body));
    } else {
        d->endLine = p.current().line;
        if (p.is(TokKind::semi))
            p.advance();
    }
    setResidue(p, *d, from);
    return d;
}

DeclPtr parseBindingEntry(SourceParser& p, bool isConst, int residueFrom) {
    const int startLine = p.current().line;
    const int from = p.position;
    std::optional<QString> name;
    if (p.is(TokKind::ident))
        name = p.current().text.toString();
    int endLine = startLine;
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rparen)) {
        if (p.is(TokKind::lparen) || p.is(TokKind::lbrace) || p.is(TokKind::lbracket)) {
            skipGroup(p);
        } else {
            endLine = p.current().line;
            p.advance();
        }
    }
    if (!name)
        return nullptr;
    auto d = newDecl(isConst ? DeclClass::constant : DeclClass::variable, startLine);
    d->endLine = endLine;
    d->name = name;
    // Raw strings keep their line feeds: the value is compared normalised.
    d->value = normalizeExprText(joinTokenTexts(p, from, p.position));
    setResidue(p, *d, residueFrom);
    return d;
}

// The member lines of a struct or interface body: cut at every ";" whatever
// the nesting.
DeclList parseTypeBody(SourceParser& p, int& endLine) {
    DeclList members;
    if (!p.is(TokKind::lbrace)) {
        endLine = p.current().line;
        return members;
    }
    const int open = p.position;
    const TokenList tokens = collectBodyTokens(p);
    endLine = tokens.back().line;
    SourceParser body(p.frontEnd(), tokens, p.depth());
    bool foldsText = false;
    int segment = 0;
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        const TokKind kind = tokens[static_cast<std::size_t>(i)].kind;
        if (kind != TokKind::semi && kind != TokKind::eof)
            continue;
        if (i > segment) {
            QString text = joinTokenTexts(body, segment, i);
            if (!text.isEmpty()) {
                auto member = newDecl(DeclClass::variable, body.tokenAt(segment).line);
                member->endLine = body.tokenAt(i - 1).line;
                member->text = normalizeExprText(text);
                // Folding white space is only layout between tokens; inside
                // one (a raw string tag) it is content.
                foldsText = foldsText || member->text != text;
                members.push_back(std::move(member));
            }
        }
        segment = i + 1;
    }
    // The member texts then hide a difference: the body's tokens stay in the
    // residue as they are.
    if (foldsText)
        p.keepInResidueFrom(open);
    return members;
}

DeclPtr parseTypeEntry(SourceParser& p, int residueFrom) {
    const int startLine = p.current().line;
    std::optional<QString> name;
    if (p.is(TokKind::ident)) {
        name = p.current().text.toString();
        p.advance();
    }
    if (p.is(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    if (p.is(TokKind::eq))
        p.advance();
    if (p.isKeyword(u"struct") || p.isKeyword(u"interface")) {
        auto d = newDecl(DeclClass::structure, startLine);
        d->name = name;
        d->text = p.current().text.toString();
        p.advance();
        int endLine = startLine;
        d->children = parseTypeBody(p, endLine);
        d->endLine = endLine;
        setResidue(p, *d, residueFrom);
        return d;
    }
    auto d = newDecl(DeclClass::typeAlias, startLine);
    d->name = name;
    const int from = p.position;
    while (!p.atEof() && !p.is(TokKind::semi) && !p.is(TokKind::rparen)) {
        if (p.is(TokKind::lbrace) || p.is(TokKind::lparen) || p.is(TokKind::lbracket)) {
            skipGroup(p);
        } else {
            d->endLine = p.current().line;
            p.advance();
        }
    }
    d->value = normalizeExprText(joinTokenTexts(p, from, p.position));
    setResidue(p, *d, residueFrom);
    return d;
}

enum class GroupKind { import, constant, variable, type };

DeclPtr parseGroupEntry(SourceParser& p, GroupKind kind, int residueFrom) {
    switch (kind) {
    case GroupKind::import:
        return parseImportEntry(p, residueFrom);
    case GroupKind::constant:
        return parseBindingEntry(p, true, residueFrom);
    case GroupKind::variable:
        return parseBindingEntry(p, false, residueFrom);
    case GroupKind::type:
        return parseTypeEntry(p, residueFrom);
    }
    return nullptr;
}

// The tokens of a group entry that gives nothing, and those after a lone
// import entry, belong to no declaration: `loose` takes them.
DeclList parseGroup(SourceParser& p, GroupKind kind, LooseTokens& loose) {
    DeclList declarations;
    const int keyword = p.position;
    p.advance();
    if (!p.is(TokKind::lparen)) {
        if (DeclPtr d = parseGroupEntry(p, kind, keyword))
            declarations.push_back(std::move(d));
        if (kind == GroupKind::import) {
            const int rest = p.position;
            skipUnknownItem(p);
            loose.add(rest, p.position);
        }
        return declarations;
    }
    p.advance(); // "("
    while (!p.atEof() && !p.is(TokKind::rparen)) {
        skipSemis(p);
        if (p.atEof() || p.is(TokKind::rparen))
            break;
        const int start = p.position;
        if (DeclPtr d = parseGroupEntry(p, kind, start)) {
            declarations.push_back(std::move(d));
        } else {
            if (p.position == start)
                p.advance(); // an import group left open must not stall
            loose.add(start, p.position);
        }
        skipSemis(p);
    }
    if (p.is(TokKind::rparen))
        p.advance();
    return declarations;
}

} // namespace

DeclList parseDecl(SourceParser& p, std::optional<QString>& packageName, LooseTokens& loose) {
    const SourceToken& token = p.current();
    if (token.kind == TokKind::keyword) {
        const QStringView k = token.text;
        if (k == u"package") {
            p.advance();
            if (p.is(TokKind::ident)) {
                packageName = p.current().text.toString();
                p.advance();
            }
            skipUnknownItem(p);
            return {};
        }
        if (k == u"import")
            return parseGroup(p, GroupKind::import, loose);
        if (k == u"func")
            return {parseFunc(p, token.line)};
        if (k == u"type")
            return parseGroup(p, GroupKind::type, loose);
        if (k == u"const")
            return parseGroup(p, GroupKind::constant, loose);
        if (k == u"var")
            return parseGroup(p, GroupKind::variable, loose);
    }
    skipUnknownItem(p);
    return {};
}

std::optional<GoParse> parseGoDeclarations(const QString& text) {
    SourceParser p(goFrontEnd(), tokenizeGo(text));
    GoParse result;
    LooseTokens loose(p.tokens());
    while (!p.atEof()) {
        skipSemis(p);
        if (p.atEof())
            break;
        const int start = p.position;
        p.clearResidueExclusions();
        DeclList declarations;
        try {
            declarations = parseDecl(p, result.packageName, loose);
        } catch (const std::exception&) {
            ++p.skippedCount;
            skipToNextGoDecl(p);
            // A failure before the keyword was consumed would stop on it again.
            if (p.position == start)
                p.advance();
            // Nothing stands for the failed declaration: all its text stays.
            loose.add(start, p.position);
            continue;
        }
        if (declarations.empty()) {
            if (p.position == start)
                p.advance();
            loose.add(start, p.position);
            continue;
        }
        const QString before =
            loose.settle(result.declarations.empty() ? nullptr : result.declarations.back(),
                         declarations.front().get());
        if (!before.isEmpty()) {
            // Created by this parse and not shared yet.
            QString& residue = std::const_pointer_cast<ParsedDecl>(declarations.front())->residue;
            residue = residue.isEmpty() ? before : before + u' ' + residue;
        }
        p.parsedCount += static_cast<int>(declarations.size());
        for (DeclPtr& d : declarations)
            result.declarations.push_back(std::move(d));
    }
    if (!result.declarations.empty())
        loose.settle(result.declarations.back(), nullptr);
    const int total = p.parsedCount + p.skippedCount;
    // In integers: exactly one failure in ten keeps the tree.
    if (total >= 1 && p.skippedCount * kGiveUpDenominator > total)
        return std::nullopt;
    return result;
}

} // namespace kestrany::frontends::go
