#include "frontends/front_end.h"

#include <algorithm>

namespace kestrany::frontends {

namespace {

// More than one in this many failed top-level declarations gives no tree.
constexpr int kGiveUpDenominator = 10;

int countLines(const QString& text) {
    if (text.isEmpty())
        return 0;
    // A final line feed opens one more, empty, line.
    return 1 + static_cast<int>(text.count(u'\n'));
}

} // namespace

DeclList parseTopLevelDecls(SourceParser& parser, QString* looseText) {
    DeclList declarations;
    while (!parser.atEof()) {
        const int start = parser.position;
        parser.clearResidueExclusions();
        DeclPtr declaration;
        try {
            declaration = parser.frontEnd().parseDecl(parser);
        } catch (const std::exception&) {
            ++parser.skippedCount;
            skipToNextDecl(parser);
            // A failure before the declaration's first token was consumed
            // would resynchronise on the same keyword forever.
            if (parser.position == start)
                parser.advance();
            continue;
        }
        if (!declaration) {
            if (parser.position == start)
                parser.advance();
            if (looseText) {
                const QString loose = parser.residueText(start, parser.position);
                if (!loose.isEmpty())
                    *looseText += (looseText->isEmpty() ? QString() : QStringLiteral(" ")) + loose;
            }
            continue;
        }
        // Created mutable by its parser; completed here before anyone shares it.
        const auto completed = std::const_pointer_cast<ParsedDecl>(declaration);
        QString residue = parser.residueText(start, parser.position);
        if (!completed->looseText.isEmpty())
            residue += u' ' + completed->looseText;
        completed->residue = std::move(residue);
        declarations.push_back(std::move(declaration));
        ++parser.parsedCount;
    }
    return declarations;
}

void skipToNextDecl(SourceParser& parser) {
    const auto& keywords = parser.frontEnd().declarationKeywords;
    while (!parser.atEof()) {
        const SourceToken& token = parser.current();
        if (token.kind == TokKind::keyword &&
            std::find(keywords.begin(), keywords.end(), token.text) != keywords.end())
            return;
        if (token.kind == TokKind::rbrace) {
            parser.advance();
            return;
        }
        parser.advance();
    }
}

TokenList collectBodyTokens(SourceParser& parser) {
    TokenList body;
    if (!parser.is(TokKind::lbrace)) {
        body.push_back({TokKind::eof, QStringView(), parser.current().line});
        return body;
    }
    // Find the closing "}" first, then copy the body's tokens in one go.
    const TokenList& tokens = parser.tokens();
    const int open = parser.position;
    int at = open + 1;
    int depth = 1;
    bool closed = false;
    for (;; ++at) {
        const TokKind kind = tokens[static_cast<std::size_t>(at)].kind;
        if (kind == TokKind::eof)
            break;
        if (kind == TokKind::lbrace) {
            ++depth;
        } else if (kind == TokKind::rbrace && --depth == 0) {
            closed = true;
            break;
        }
    }
    body.reserve(static_cast<std::size_t>(at - open));
    body.assign(tokens.begin() + open + 1, tokens.begin() + at);
    int closingLine = 0;
    if (closed) {
        closingLine = tokens[static_cast<std::size_t>(at)].line;
        parser.position = at + 1; // past the "}"
    } else {
        parser.position = at; // the eof token
        closingLine = body.empty() ? parser.current().line : body.back().line;
    }
    // The body stands for children of its own, whose residues hold its texts;
    // its braces stay, so that a body left open still differs.
    parser.excludeFromResidue(open + 1, at);
    body.push_back({TokKind::eof, QStringView(), closingLine});
    return body;
}

StmtList parseStatementList(const SourceParser& owner, TokenList tokens) {
    try {
        SourceParser parser(owner.frontEnd(), std::move(tokens), owner.depth());
        NestingGuard guard(parser);
        StmtList statements;
        while (!parser.atEof()) {
            const int start = parser.position;
            StmtPtr statement = parser.frontEnd().parseStatement(parser);
            if (!statement)
                break;
            if (parser.position == start) {
                // A closing bracket that closes nothing: no statement, one step on.
                parser.advance();
                continue;
            }
            statements.push_back(std::move(statement));
        }
        return statements;
    } catch (const std::exception&) {
        // A broken body costs the body only.
        return {};
    }
}

StmtPtr parseBlock(SourceParser& parser) {
    NestingGuard guard(parser);
    const int startLine = parser.current().line;
    parser.advance(); // "{"
    StmtList statements;
    while (!parser.atEof() && !parser.is(TokKind::rbrace)) {
        const int start = parser.position;
        StmtPtr statement = parser.frontEnd().parseStatement(parser);
        if (!statement)
            break;
        if (parser.position == start) {
            parser.advance();
            continue;
        }
        statements.push_back(std::move(statement));
    }
    const int endLine = parser.current().line;
    if (parser.is(TokKind::rbrace))
        parser.advance();
    return makeBlockStmt(startLine, endLine, std::move(statements));
}

DeclList parseNestedItems(const SourceParser& owner, TokenList tokens, QString* looseText) {
    try {
        SourceParser parser(owner.frontEnd(), std::move(tokens), owner.depth());
        NestingGuard guard(parser);
        return parseTopLevelDecls(parser, looseText);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text) {
    try {
        SourceParser parser(frontEnd, frontEnd.tokenize(text));
        DeclList declarations = parseTopLevelDecls(parser);
        const int total = parser.parsedCount + parser.skippedCount;
        // In integers: exactly one failure in ten keeps the tree.
        if (total >= 1 && parser.skippedCount * kGiveUpDenominator > total)
            return std::nullopt;
        return declarations;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<UsirNode> parseWithTemplate(const FrontEnd& frontEnd, const QString& text) {
    try {
        std::optional<DeclList> declarations = parseDeclarations(frontEnd, text);
        if (!declarations)
            return std::nullopt;
        return lowerFileNode(frontEnd, *declarations, countLines(text));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
