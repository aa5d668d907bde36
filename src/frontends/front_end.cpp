#include "frontends/front_end.h"

#include "frontends/deferred_bodies.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrany::frontends {

namespace {

// More than one in this many failed top-level declarations gives no tree.
constexpr int kGiveUpDenominator = 10;

int countLines(const QString& text) {
    if (text.isEmpty())
        return 0;
    // A final line feed opens one more, empty, line.
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    std::uint64_t lines = 1;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight code units a step: a line feed's lane of the comparison is -1,
    // which each lane subtracts, summed before any lane could wrap.
    const __m128i lineFeeds = _mm_set1_epi16(static_cast<short>(u'\n'));
    while (n - i >= 8) {
        qsizetype steps = std::min<qsizetype>((n - i) / 8, 0x7fff);
        __m128i counts = _mm_setzero_si128();
        for (; steps > 0; --steps, i += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            counts = _mm_sub_epi16(counts, _mm_cmpeq_epi16(eight, lineFeeds));
        }
        std::uint16_t lanes[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), counts);
        for (const std::uint16_t lane : lanes)
            lines += lane;
    }
#endif
    for (; i < n; ++i)
        lines += units[i] == u'\n' ? 1 : 0;
    return static_cast<int>(lines);
}

} // namespace

namespace {

void appendWithBlank(QString& text, const QString& piece) {
    if (piece.isEmpty())
        return;
    if (!text.isEmpty())
        text += u' ';
    text += piece;
}

// Created mutable by its parser; completed by the loop before anyone shares it.
ParsedDecl& completing(const DeclPtr& declaration) {
    return *std::const_pointer_cast<ParsedDecl>(declaration);
}

} // namespace

// A ";" alone is no statement: tokenizers insert it at line ends, so keeping
// it would make a line break beside a declaration a change. A token of white
// space alone (a form feed) is layout.
void LooseTokens::add(int from, int to) {
    for (int i = from; i < to; ++i) {
        const SourceToken& token = tokens_[static_cast<std::size_t>(i)];
        if (!token.text.trimmed().isEmpty() && token.kind != TokKind::semi)
            pending_.push_back(i);
    }
}

QString LooseTokens::settle(const DeclPtr& previous, const ParsedDecl* next) {
    QString before;
    QString after;
    for (const int i : pending_) {
        const SourceToken& token = tokens_[static_cast<std::size_t>(i)];
        if (next && token.line >= next->startLine)
            appendWithBlank(before, token.text.toString());
        else if (previous && token.line <= previous->endLine)
            appendWithBlank(after, token.text.toString());
    }
    pending_.clear();
    if (!after.isEmpty())
        appendWithBlank(completing(previous).residue, after);
    return before;
}

DeclList parseTopLevelDecls(SourceParser& parser, QString* looseText) {
    DeclList declarations;
    LooseTokens loose(parser.tokens());
    // Tokens [from, to) that belong to no declaration.
    const auto belongToNone = [&](int from, int to) {
        if (looseText)
            appendWithBlank(*looseText, joinNonEmptyTokenTexts(parser.tokens(), from, to));
        else
            loose.add(from, to);
    };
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
            // Nothing stands for the failed declaration: all its text stays.
            belongToNone(start, parser.position);
            continue;
        }
        if (!declaration) {
            if (parser.position == start)
                parser.advance();
            belongToNone(start, parser.position);
            continue;
        }
        ParsedDecl& completed = completing(declaration);
        QString residue =
            looseText
                ? QString()
                : loose.settle(declarations.empty() ? nullptr : declarations.back(), &completed);
        appendWithBlank(residue, parser.residueText(start, parser.position));
        appendWithBlank(residue, completed.looseText);
        completed.residue = std::move(residue);
        declarations.push_back(std::move(declaration));
        ++parser.parsedCount;
    }
    if (!looseText && !declarations.empty())
        loose.settle(declarations.back(), nullptr);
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
    // Only braces and the end stop the scan: one test passes every other
    // token.
    const TokenList& tokens = parser.tokens();
    const int open = parser.position;
    const SourceToken* const first = tokens.data();
    const SourceToken* p = first + open + 1;
    int depth = 1;
    bool closed = false;
    for (;; ++p) {
        const TokKind kind = p->kind;
        if (kind != TokKind::lbrace && kind != TokKind::rbrace && kind != TokKind::eof)
            continue;
        if (kind == TokKind::eof)
            break;
        if (kind == TokKind::lbrace) {
            ++depth;
        } else if (--depth == 0) {
            closed = true;
            break;
        }
    }
    const int at = static_cast<int>(p - first);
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

namespace {

// The statements of one list as it is parsed. Most lists are short: they
// gather on the stack and go to the heap once, at their final size, rather
// than through the doublings of a vector.
class StatementGathering {
  public:
    void push_back(StmtPtr statement) { pending_.append(std::move(statement)); }
    StmtList take() {
        return StmtList(std::make_move_iterator(pending_.begin()),
                        std::make_move_iterator(pending_.end()));
    }

  private:
    QVarLengthArray<StmtPtr, 16> pending_;
};

// parseStatement until eof, stopping when it gives nothing; a statement that
// consumed no token (a stray closer) is dropped with one step on.
StmtList parseStatementsUntilEof(SourceParser& parser) {
    StatementGathering statements;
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
    return statements.take();
}

// One simple statement of all the token texts of a body that could not be
// parsed, over its lines; nullptr for a body without tokens.
StmtPtr unparsedBodyStmt(const TokenList& tokens) {
    QString text = joinNonEmptyTokenTexts(tokens, 0, static_cast<int>(tokens.size()));
    if (text.isEmpty())
        return nullptr;
    // A collected body ends in an eof token on its closing line.
    return makeSimpleStmt(tokens.front().line, tokens.back().line, std::move(text));
}

} // namespace

StmtList parseStatementList(const SourceParser& owner, TokenList tokens) {
    return parseStatementList(owner.frontEnd(), std::move(tokens), owner.depth());
}

StmtList parseStatementList(const FrontEnd& frontEnd, TokenList tokens, int depth) {
    SourceParser parser(frontEnd, std::move(tokens), depth);
    try {
        NestingGuard guard(parser);
        return parseStatementsUntilEof(parser);
    } catch (const std::exception&) {
        // A broken body costs the body's structure only, never its text.
        StmtPtr whole = unparsedBodyStmt(parser.tokens());
        return whole ? StmtList{std::move(whole)} : StmtList{};
    }
}

StmtPtr parseBlock(SourceParser& parser) {
    NestingGuard guard(parser);
    const int startLine = parser.current().line;
    parser.advance(); // "{"
    StatementGathering statements;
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
    return makeBlockStmt(startLine, endLine, statements.take());
}

DeclList parseNestedItems(const SourceParser& owner, TokenList tokens, QString* looseText) {
    SourceParser parser(owner.frontEnd(), std::move(tokens), owner.depth());
    parser.setBodySink(owner.bodySink());
    try {
        NestingGuard guard(parser);
        return parseTopLevelDecls(parser, looseText);
    } catch (const std::exception&) {
        // Nothing stands for the items: their whole text is the owner's, or,
        // with no place for it, the owner fails as a whole.
        if (!looseText)
            throw;
        *looseText =
            joinNonEmptyTokenTexts(parser.tokens(), 0, static_cast<int>(parser.tokens().size()));
        return {};
    }
}

void parseItemsOf(const SourceParser& owner, ParsedDecl& declaration, TokenList items) {
    if (owner.depth() == 0 && owner.bodySink())
        owner.bodySink()->outerDeclarationKnown(declaration);
    declaration.children = parseNestedItems(owner, std::move(items), &declaration.looseText);
}

namespace {

std::optional<DeclList> parseDeclarationsInto(const FrontEnd& frontEnd, const QString& text,
                                              BodySink* bodySink) {
    try {
        SourceParser parser(frontEnd, frontEnd.tokenize(text));
        parser.setBodySink(bodySink);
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

} // namespace

std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text) {
    return parseDeclarationsInto(frontEnd, text, nullptr);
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

StagedParse::StagedParse(const FrontEnd& frontEnd, QString text, BodyPipeline& pipeline,
                         OuterDeclarationListener outerDeclarationKnown)
    : frontEnd_(&frontEnd), text_(std::move(text)),
      sink_(bodies_, pipeline, std::move(outerDeclarationKnown)),
      declarations_(parseDeclarationsInto(frontEnd, text_, &sink_)) {
    // The last batch, also of a file that gave up: the pipeline counts on
    // every body a parser added. Should offering fail, the file fails; what
    // was offered stays owned here until the pipeline has run it.
    try {
        sink_.flush();
    } catch (...) {
        declarations_.reset();
    }
}

namespace {

struct SetAside {
    const ParsedDecl* declaration;
    // Below the top level, in a declaration that reads only its children's
    // hashes: nothing reads its node but for its hash, size and rules.
    bool summarisable;
};

// The declarations with a body set aside, at any depth, in order.
void collectSetAside(const FrontEnd& frontEnd, const DeclList& declarations, bool summarisable,
                     std::vector<SetAside>& out) {
    for (const DeclPtr& declaration : declarations) {
        if (declaration->deferredBody)
            out.push_back({declaration.get(), summarisable});
        const bool readsChildNodes =
            frontEnd.readsChildNodes && frontEnd.readsChildNodes(*declaration);
        collectSetAside(frontEnd, declaration->children, !readsChildNodes, out);
    }
}

} // namespace

void StagedParse::lowerWhileBodiesRun(BodyPipeline& pipeline) {
    std::vector<SetAside> waiting;
    if (declarations_)
        collectSetAside(*frontEnd_, *declarations_, false, waiting);
    lowered_.reserve(waiting.size());
    // The matching reads a top-level declaration's own node and its name, and
    // of everything below only what that node takes of it.
    const bool summarise = pipeline.summarises();
    while (!waiting.empty()) {
        // Bodies are mostly done in the order they were offered: the ones
        // still waiting keep theirs.
        const auto stillWaiting =
            std::remove_if(waiting.begin(), waiting.end(), [this, summarise](const SetAside& item) {
                const ParsedDecl& declaration = *item.declaration;
                if (!declaration.deferredBody->ready())
                    return false;
                // A declaration whose lowering fails is left to finish(),
                // which meets the same failure.
                try {
                    lowered_.emplace(&declaration, summarise && item.summarisable
                                                       ? summariseDecl(*frontEnd_, declaration)
                                                       : lowerDecl(*frontEnd_, declaration));
                } catch (...) {
                }
                return true;
            });
        const bool lowered = stillWaiting != waiting.end();
        waiting.erase(stillWaiting, waiting.end());
        // With every body run and one still not done (never offered), the
        // rest is left to finish(), which fails the file as it always did.
        if (!lowered && !waiting.empty() && !pipeline.runOne() && !pipeline.waitForProgress())
            break;
    }
    pipeline.work();
}

std::optional<UsirNode> StagedParse::finish() {
    if (!declarations_)
        return std::nullopt;
    try {
        const PreLoweredScope scope(lowered_);
        return lowerFileNode(*frontEnd_, *declarations_, countLines(text_));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
