#include "frontends/python/python_front_end.h"

// Python declarations: functions (decorated, async), classes with their member
// declarations, imports and module- or class-level assignments. Everything
// else at the top level is skipped one logical line at a time, so the
// declarations inside a top-level if or try are found as if they stood alone.

namespace kestrany::frontends::python {

namespace {

using namespace Qt::StringLiterals;

// More than one in this many failed top-level declarations gives no tree.
constexpr int kGiveUpDenominator = 10;

std::shared_ptr<PyDecl> newDecl(DeclClass cls, int startLine) {
    auto d = std::make_shared<PyDecl>();
    d->cls = cls;
    d->startLine = startLine;
    d->endLine = startLine;
    return d;
}

bool endsLine(const SourceParser& p) {
    return p.is(kNewline) || p.atEof() || p.is(kDedent);
}

QStringList parseDecorators(SourceParser& p) {
    QStringList decorators;
    while (p.is(kAt)) {
        p.advance();
        QString name;
        while (!p.atEof() && !p.is(kNewline) && !p.is(TokKind::lparen)) {
            name += p.current().text;
            p.advance();
        }
        if (p.is(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        decorators.append(name);
        skipLayoutTokens(p);
    }
    return decorators;
}

void takeName(SourceParser& p, PyDecl& d) {
    if (p.is(TokKind::ident)) {
        d.name = p.current().text.toString();
        p.advance();
    }
}

PyDeclPtr parseDef(SourceParser& p, int startLine, QStringList decorators) {
    auto d = newDecl(DeclClass::function, startLine);
    d->decorators = std::move(decorators);
    p.advance(); // def
    takeName(p, *d);
    const int signatureFrom = p.position;
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    while (!p.atEof() && !p.is(TokKind::colon) && !p.is(kNewline))
        p.advance();
    d->signature = joinTokenTexts(p, signatureFrom, p.position);
    if (p.is(TokKind::colon)) {
        p.advance();
        const int bodyFrom = p.position;
        auto [endLine, body] = parsePyStatementList(p);
        d->endLine = endLine;
        d->body = std::move(body);
        // The statements stand for the body's tokens.
        p.excludeFromResidue(bodyFrom, p.position);
    }
    return d;
}

PyDeclPtr parseDecl(SourceParser& p, bool member, int* declFrom);

std::pair<PyDeclList, int> parseClassBody(SourceParser& p) {
    PyDeclList members;
    const int headerLine = p.current().line;
    int endLine = headerLine;
    if (p.is(kNewline) && p.peekToken().kind == kIndent) {
        p.advance();
        p.advance();
        while (!p.atEof() && !p.is(kDedent)) {
            if (p.is(kNewline)) {
                p.advance();
                continue;
            }
            const int start = p.position;
            try {
                if (PyDeclPtr member = parseDecl(p, true, nullptr)) {
                    endLine = member->endLine;
                    members.push_back(std::move(member));
                } else if (p.position == start && !p.atEof()) {
                    p.advance();
                }
            } catch (const std::exception&) {
                // A broken member drops the rest of the body.
                skipToBlockEnd(p);
            }
        }
        if (p.is(kDedent))
            p.advance();
    } else if (p.is(kNewline)) {
        p.advance();
    } else {
        endLine = skipLine(p);
    }
    return {std::move(members), endLine};
}

PyDeclPtr parseClass(SourceParser& p, int startLine, QStringList decorators) {
    auto d = newDecl(DeclClass::classDecl, startLine);
    d->decorators = std::move(decorators);
    p.advance(); // class
    takeName(p, *d);
    if (p.is(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    if (p.is(TokKind::colon)) {
        p.advance();
        auto [members, endLine] = parseClassBody(p);
        d->members = std::move(members);
        d->endLine = endLine;
    }
    return d;
}

PyDeclPtr parseImport(SourceParser& p, int startLine) {
    auto d = newDecl(DeclClass::import, startLine);
    QString text;
    d->endLine = collectLineText(p, text);
    d->text = text.trimmed();
    return d;
}

PyDeclPtr parseAssignment(SourceParser& p, int startLine) {
    const int back = p.position;
    QString name = p.current().text.toString();
    p.advance();
    while (true) {
        const TokKind kind = p.current().kind;
        if (kind == TokKind::eq || kind == TokKind::colon) {
            auto d = newDecl(DeclClass::variable, startLine);
            d->name = std::move(name);
            QString value;
            d->endLine = collectLineText(p, value);
            d->value = value.trimmed();
            return d;
        }
        if (kind == TokKind::dot) {
            p.advance();
            if (p.is(TokKind::ident))
                p.advance();
        } else if (kind == TokKind::lbracket) {
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        } else if (kind == TokKind::comma || kind == TokKind::ident) {
            p.advance();
        } else {
            break; // newline, eof, an operator, a call: no assignment
        }
    }
    p.position = back;
    return nullptr;
}

// One declaration at the position (a class member when `member`); `declFrom`
// receives the index of its first token after the decorators.
PyDeclPtr parseDecl(SourceParser& p, bool member, int* declFrom) {
    QStringList decorators = parseDecorators(p);
    if (p.atEof())
        return nullptr;
    if (member && p.is(kDedent))
        return nullptr;
    const int startLine = p.current().line;
    if (declFrom)
        *declFrom = p.position;
    if (p.isKeyword(u"async"))
        p.advance();
    if (p.isKeyword(u"def"))
        return parseDef(p, startLine, std::move(decorators));
    if (p.isKeyword(u"class"))
        return parseClass(p, startLine, std::move(decorators));
    if (!member && (p.isKeyword(u"import") || p.isKeyword(u"from")))
        return parseImport(p, startLine);
    if (p.is(TokKind::ident)) {
        if (PyDeclPtr assignment = parseAssignment(p, startLine))
            return assignment;
    }
    skipLine(p);
    return nullptr;
}

void skipToNextLine(SourceParser& p) {
    while (!p.atEof() && !p.is(kNewline))
        p.advance();
    if (p.is(kNewline))
        p.advance();
}

} // namespace

void skipLayoutTokens(SourceParser& p) {
    while (p.is(kNewline) || p.is(kIndent) || p.is(kDedent))
        p.advance();
}

void skipNewlines(SourceParser& p) {
    while (p.is(kNewline))
        p.advance();
}

int skipLine(SourceParser& p) {
    int line = p.current().line;
    while (!endsLine(p)) {
        line = p.current().line;
        p.advance();
    }
    if (p.is(kNewline))
        p.advance();
    return line;
}

int collectLineText(SourceParser& p, QString& buffer) {
    int line = p.current().line;
    bool first = true;
    while (!endsLine(p)) {
        if (!first)
            buffer += u' ';
        first = false;
        buffer += p.current().text;
        line = p.current().line;
        p.advance();
    }
    if (p.is(kNewline))
        p.advance();
    return line;
}

void skipToBlockEnd(SourceParser& p) {
    int depth = 0;
    while (!p.atEof()) {
        if (p.is(kIndent)) {
            ++depth;
        } else if (p.is(kDedent)) {
            if (depth == 0)
                return;
            --depth;
        }
        p.advance();
    }
}

std::optional<PyDeclList> parsePythonDeclarations(const QString& text) {
    SourceParser p(pythonFrontEnd(), tokenizePython(text));
    PyDeclList declarations;
    while (!p.atEof()) {
        const int start = p.position;
        skipLayoutTokens(p);
        if (p.atEof())
            break;
        p.clearResidueExclusions();
        int declFrom = p.position;
        PyDeclPtr declaration;
        try {
            declaration = parseDecl(p, false, &declFrom);
        } catch (const std::exception&) {
            ++p.skippedCount;
            skipToNextLine(p);
            continue;
        }
        if (!declaration) {
            if (p.position == start)
                p.advance();
            continue;
        }
        if (declaration->cls != DeclClass::import) {
            // Created mutable by its parser; completed before anyone shares it.
            std::const_pointer_cast<PyDecl>(declaration)->residue =
                p.residueText(declFrom, p.position);
        }
        declarations.push_back(std::move(declaration));
        ++p.parsedCount;
    }
    const int total = p.parsedCount + p.skippedCount;
    // In integers: exactly one failure in ten keeps the tree.
    if (total >= 1 && p.skippedCount * kGiveUpDenominator > total)
        return std::nullopt;
    return declarations;
}

} // namespace kestrany::frontends::python
