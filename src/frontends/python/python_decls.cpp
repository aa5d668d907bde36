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

// The body after a def's colon that failed to parse, stepped over by its
// layout alone, as one simple statement of its text (nullptr when it has
// none). The layout is part of the text: "<indent>" and "<dedent>" (words no
// Python token reads) where blocks open and close, ";" where a logical line
// ends, so that bodies indented differently never read the same.
PyStmtPtr skipUnparsedBody(SourceParser& p) {
    const int from = p.position;
    if (p.is(kNewline)) {
        p.advance();
        if (p.is(kIndent)) {
            p.advance();
            int depth = 1;
            while (depth > 0 && !p.atEof()) {
                if (p.is(kIndent))
                    ++depth;
                else if (p.is(kDedent))
                    --depth;
                p.advance();
            }
        }
    } else {
        while (!p.atEof() && !p.is(kNewline))
            p.advance();
        if (p.is(kNewline))
            p.advance();
    }
    QString text;
    int startLine = 0;
    int endLine = 0;
    for (int i = from; i < p.position; ++i) {
        const SourceToken& token = p.tokenAt(i);
        QStringView piece = token.text;
        if (token.kind == kIndent)
            piece = u"<indent>";
        else if (token.kind == kDedent)
            piece = u"<dedent>";
        else if (token.kind == kNewline)
            piece = u";";
        if (piece.isEmpty())
            continue;
        if (!token.text.isEmpty()) {
            if (startLine == 0)
                startLine = token.line;
            endLine = token.line;
        }
        if (!text.isEmpty())
            text += u' ';
        text += piece;
    }
    if (startLine == 0)
        return nullptr;
    return makeSimple(startLine, endLine, std::move(text));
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
        try {
            auto [endLine, body] = parsePyStatementList(p);
            d->endLine = endLine;
            d->body = std::move(body);
        } catch (const std::exception&) {
            // A broken body costs its structure only, never its text.
            p.position = bodyFrom;
            PyStmtPtr whole = skipUnparsedBody(p);
            d->endLine = whole ? whole->endLine : startLine;
            d->body = whole ? PyStmtList{std::move(whole)} : PyStmtList{};
        }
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
                // A broken member drops the rest of the body from the members;
                // its text stays in the class's residue.
                p.keepInResidueFrom(start);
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
    // Tokens that belong to no declaration (a class header's type parameters
    // left behind, say): on a line that a declaration's node covers they join
    // its residue, since the line diff of the gaps never compares that line.
    std::vector<int> loose;
    const auto settleLoose = [&](const PyDecl* next) {
        QString before;
        for (const int i : loose) {
            const SourceToken& token = p.tokenAt(i);
            QString* target = nullptr;
            if (next && token.line >= next->startLine)
                target = &before;
            else if (!declarations.empty() && token.line <= declarations.back()->endLine)
                target = &std::const_pointer_cast<PyDecl>(declarations.back())->residue;
            if (!target)
                continue;
            if (!target->isEmpty())
                *target += u' ';
            *target += token.text;
        }
        loose.clear();
        return before;
    };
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
            for (int i = start; i < p.position; ++i) {
                const SourceToken& token = p.tokenAt(i);
                if (!token.text.trimmed().isEmpty() && token.kind != TokKind::semi)
                    loose.push_back(i);
            }
            continue;
        }
        // Created mutable by its parser; completed before anyone shares it.
        PyDecl& completed = *std::const_pointer_cast<PyDecl>(declaration);
        QString residue = settleLoose(&completed);
        if (declaration->cls != DeclClass::import) {
            const QString own = p.residueText(declFrom, p.position);
            if (!residue.isEmpty() && !own.isEmpty())
                residue += u' ';
            residue += own;
        }
        completed.residue = std::move(residue);
        declarations.push_back(std::move(declaration));
        ++p.parsedCount;
    }
    settleLoose(nullptr);
    const int total = p.parsedCount + p.skippedCount;
    // In integers: exactly one failure in ten keeps the tree.
    if (total >= 1 && p.skippedCount * kGiveUpDenominator > total)
        return std::nullopt;
    return declarations;
}

} // namespace kestrany::frontends::python
