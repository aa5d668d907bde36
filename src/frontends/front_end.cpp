#include "frontends/front_end.h"

#include "frontends/deferred_bodies.h"

#include <QSemaphore>
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>

namespace kestrany::frontends {

namespace {

// More than one in this many failed top-level declarations gives no tree.
constexpr int kGiveUpDenominator = 10;

int countLines(const QString& text) {
    if (text.isEmpty())
        return 0;
    // A final line feed opens one more, empty, line. indexOf finds a character
    // many code units at a time; count goes one by one.
    int lines = 1;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        ++lines;
    return lines;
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

namespace {

// The top-level loop, resumable: run() parses on from the parser's position
// until it reaches `stop` (or eof), so that one file's loop may be run in
// pieces. What it carries from one declaration to the next is the loose
// tokens still pending and the last declaration made (the back of `out`).
class TopLevelLoop {
  public:
    TopLevelLoop(SourceParser& parser, QString* looseText, DeclList& out)
        : parser_(parser), looseText_(looseText), loose_(parser.tokens()), out_(&out) {}

    void run(int stop);
    // The end of the file: the tokens still pending go to the last declaration.
    void finish() {
        if (!looseText_ && !out_->empty())
            loose_.settle(out_->back(), nullptr);
    }
    bool nothingPending() const { return loose_.empty(); }
    void setOut(DeclList& out) { out_ = &out; }
    void setLooseText(QString* looseText) { looseText_ = looseText; }
    SourceParser& parser() { return parser_; }

  private:
    // Tokens [from, to) that belong to no declaration.
    void belongToNone(int from, int to) {
        if (looseText_)
            appendWithBlank(*looseText_, joinNonEmptyTokenTexts(parser_.tokens(), from, to));
        else
            loose_.add(from, to);
    }

    SourceParser& parser_;
    QString* looseText_;
    LooseTokens loose_;
    DeclList* out_;
};

void TopLevelLoop::run(int stop) {
    SourceParser& parser = parser_;
    DeclList& declarations = *out_;
    while (!parser.atEof() && parser.position < stop) {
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
            looseText_
                ? QString()
                : loose_.settle(declarations.empty() ? nullptr : declarations.back(), &completed);
        appendWithBlank(residue, parser.residueText(start, parser.position));
        appendWithBlank(residue, completed.looseText);
        completed.residue = std::move(residue);
        declarations.push_back(std::move(declaration));
        ++parser.parsedCount;
    }
}

} // namespace

DeclList parseTopLevelDecls(SourceParser& parser, QString* looseText) {
    DeclList declarations;
    TopLevelLoop loop(parser, looseText, declarations);
    loop.run(std::numeric_limits<int>::max());
    loop.finish();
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

namespace {

// parseStatement until eof, stopping when it gives nothing; a statement that
// consumed no token (a stray closer) is dropped with one step on.
StmtList parseStatementsUntilEof(SourceParser& parser) {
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

namespace {

// A piece of the text and the tokens it gave as a text of its own.
struct TokenPiece {
    qsizetype start = 0;
    qsizetype end = 0;
    TokenList tokens;
    std::exception_ptr failure;
};

// Whether the whole text's lexer stood at the piece's end as at the start of
// a text: the piece (which began so, and ends just after the line feed of a
// line holding only "}") ended on that "}" as a token of its own. The lexer
// carries nothing else past a line feed (FrontEnd::tokenizePiece), and no
// literal, comment or directive that the piece left open would have let the
// "}" be a token.
bool endsClean(QStringView text, const TokenPiece& piece) {
    const qsizetype brace = text[piece.end - 2] == u'}' ? piece.end - 2 : piece.end - 3;
    if (piece.tokens.size() < 2)
        return false;
    const SourceToken& last = piece.tokens[piece.tokens.size() - 2];
    return last.kind == TokKind::rbrace && last.text.size() == 1 &&
           last.text.utf16() == text.utf16() + brace;
}

// The whole text's tokens from its pieces; from the first piece that did
// not end clean on, the rest lexed as one.
TokenList tokenizeInPieces(const FrontEnd& frontEnd, QStringView text,
                           const std::vector<qsizetype>& boundaries, const PieceWorkers& workers) {
    std::vector<TokenPiece> pieces(boundaries.size() + 1);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].start = i == 0 ? 0 : boundaries[i - 1];
        pieces[i].end = i < boundaries.size() ? boundaries[i] : text.size();
    }
    runOnPieceWorkers(workers, static_cast<int>(pieces.size()), [&](int i) {
        TokenPiece& piece = pieces[static_cast<std::size_t>(i)];
        try {
            piece.tokens =
                frontEnd.tokenizePiece(text.sliced(piece.start, piece.end - piece.start), 1);
        } catch (...) {
            piece.failure = std::current_exception();
        }
    });
    std::size_t total = 0;
    for (const TokenPiece& piece : pieces)
        total += piece.tokens.size();
    TokenList tokens;
    tokens.reserve(total);
    int lineOffset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        TokenPiece& piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (piece.failure || (!last && !endsClean(text, piece))) {
            // The whole text's lexer stands here as at a start, on this line:
            // the rest is lexed as one.
            TokenList rest = frontEnd.tokenizePiece(text.sliced(piece.start), lineOffset + 1);
            tokens.insert(tokens.end(), rest.begin(), rest.end());
            return tokens;
        }
        // Without the piece's eof token, but for the last piece's.
        const std::size_t keep = last ? piece.tokens.size() : piece.tokens.size() - 1;
        const std::size_t from = tokens.size();
        tokens.insert(tokens.end(), piece.tokens.begin(),
                      piece.tokens.begin() + static_cast<std::ptrdiff_t>(keep));
        if (lineOffset != 0) {
            for (std::size_t t = from; t < tokens.size(); ++t)
                tokens[t].line += lineOffset;
        }
        // The piece's eof token stands on its last line: the lines it took
        // are the lines the whole text's lexer counted over it.
        lineOffset += piece.tokens.back().line - 1;
    }
    return tokens;
}

// One piece of the top-level loop, on a parser of its own over the file's
// tokens, from the piece's first token to the first declaration that starts
// at or past the next piece's.
struct DeclPiece {
    std::unique_ptr<SourceParser> parser;
    DeclList declarations;
    QString looseText;
    std::unique_ptr<TopLevelLoop> loop;
    std::exception_ptr failure;
};

// The file's declarations from loops run over pieces of its tokens beside
// each other. A piece's loop began as the whole file's would have at that
// token only when the loop before it ended exactly there, with no loose token
// pending and the last declaration's lines all before the piece's first
// token (so that no loose token of the piece joins that declaration); where
// not, the loop before it parses on over the piece. `parsed` and `skipped`
// get the counts of the loops that stand.
DeclList parseDeclsInPieces(const FrontEnd& frontEnd, const TokenList& tokens,
                            const std::vector<int>& pieceStarts, const SourceParser& settings,
                            QString* looseText, int& parsed, int& skipped) {
    const std::size_t count = pieceStarts.size();
    const auto stopOf = [&](std::size_t i) {
        return i + 1 < count ? pieceStarts[i + 1] : std::numeric_limits<int>::max();
    };
    std::vector<DeclPiece> pieces(count);
    runOnPieceWorkers(*settings.pieceWorkers(), static_cast<int>(count), [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        DeclPiece& piece = pieces[i];
        try {
            piece.parser =
                std::make_unique<SourceParser>(frontEnd, tokens, settings.depth(), nullptr);
            piece.parser->position = pieceStarts[i];
            piece.parser->setBodySink(settings.bodySink());
            piece.parser->setPieceWorkers(settings.pieceWorkers());
            piece.loop = std::make_unique<TopLevelLoop>(
                *piece.parser, i == 0 || !looseText ? looseText : &piece.looseText,
                piece.declarations);
            piece.loop->run(stopOf(i));
        } catch (...) {
            piece.failure = std::current_exception();
        }
    });
    if (pieces[0].failure)
        std::rethrow_exception(pieces[0].failure);
    DeclList declarations = std::move(pieces[0].declarations);
    TopLevelLoop* live = pieces[0].loop.get();
    live->setOut(declarations);
    std::vector<const SourceParser*> standing{pieces[0].parser.get()};
    for (std::size_t i = 1; i < count; ++i) {
        const int start = pieceStarts[i];
        const bool fresh =
            live->parser().position == start && live->nothingPending() &&
            (looseText || declarations.empty() ||
             declarations.back()->endLine < tokens[static_cast<std::size_t>(start)].line);
        if (!fresh) {
            live->run(stopOf(i));
            continue;
        }
        DeclPiece& piece = pieces[i];
        if (piece.failure)
            std::rethrow_exception(piece.failure);
        declarations.insert(declarations.end(), piece.declarations.begin(),
                            piece.declarations.end());
        live = piece.loop.get();
        live->setOut(declarations);
        if (looseText) {
            // Texts blank-joined one by one join as the joins of runs of them.
            appendWithBlank(*looseText, piece.looseText);
            live->setLooseText(looseText);
        }
        standing.push_back(piece.parser.get());
    }
    live->finish();
    parsed = 0;
    skipped = 0;
    for (const SourceParser* parser : standing) {
        parsed += parser->parsedCount;
        skipped += parser->skippedCount;
    }
    return declarations;
}

// Where a loop over tokens [0, eof) may be cut into pieces of at least
// `pieceTokens`: after a "}" that closes every brace before it, when the next
// token is on a later line. Only a choice of places to try: each is checked
// where the pieces are put together.
std::vector<int> declPieceStarts(const TokenList& tokens, int pieceTokens) {
    std::vector<int> starts{0};
    const int last = static_cast<int>(tokens.size()) - 1; // the eof token
    int depth = 0;
    for (int k = 0; k < last; ++k) {
        const TokKind kind = tokens[static_cast<std::size_t>(k)].kind;
        if (kind == TokKind::lbrace) {
            ++depth;
        } else if (kind == TokKind::rbrace && depth > 0 && --depth == 0 &&
                   k + 1 - starts.back() >= pieceTokens && last - (k + 1) >= pieceTokens / 2 &&
                   tokens[static_cast<std::size_t>(k + 1)].line >
                       tokens[static_cast<std::size_t>(k)].line) {
            starts.push_back(k + 1);
        }
    }
    return starts;
}

bool givesUp(int parsed, int skipped) {
    const int total = parsed + skipped;
    // In integers: exactly one failure in ten keeps the tree.
    return total >= 1 && skipped * kGiveUpDenominator > total;
}

std::optional<DeclList> parseDeclarationsInto(const FrontEnd& frontEnd, const QString& text,
                                              BodySink* bodySink,
                                              const PieceWorkers* workers = nullptr) {
    try {
        if (workers && frontEnd.tokenizePiece && text.size() >= workers->minChars) {
            const std::vector<qsizetype> boundaries = pieceBoundaries(text, workers->pieceChars);
            if (!boundaries.empty()) {
                const TokenList tokens = tokenizeInPieces(frontEnd, text, boundaries, *workers);
                const std::vector<int> pieceStarts = declPieceStarts(
                    tokens, static_cast<int>(tokens.size() / (boundaries.size() + 1)));
                int parsed = 0;
                int skipped = 0;
                SourceParser settings(frontEnd, TokenList{});
                settings.setBodySink(bodySink);
                settings.setPieceWorkers(workers);
                DeclList declarations = parseDeclsInPieces(frontEnd, tokens, pieceStarts, settings,
                                                           nullptr, parsed, skipped);
                if (givesUp(parsed, skipped))
                    return std::nullopt;
                return declarations;
            }
        }
        SourceParser parser(frontEnd, frontEnd.tokenize(text));
        parser.setBodySink(bodySink);
        if (workers && frontEnd.tokenizePiece)
            parser.setPieceWorkers(workers);
        DeclList declarations = parseTopLevelDecls(parser);
        if (givesUp(parser.parsedCount, parser.skippedCount))
            return std::nullopt;
        return declarations;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void runOnPieceWorkers(const PieceWorkers& workers, int count,
                       const std::function<void(int)>& work) {
    struct Shared {
        std::function<void(int)> work;
        int count = 0;
        std::atomic<int> next{0};
        QSemaphore done;

        void drain() {
            for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                work(i);
                done.release();
            }
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->work = work;
    shared->count = count;
    if (workers.tryStart) {
        for (int helper = 1; helper < count; ++helper) {
            if (!workers.tryStart([shared] { shared->drain(); }))
                break;
        }
    }
    shared->drain();
    // A worker that starts late finds no index left and touches nothing of
    // this call's but `shared`.
    shared->done.acquire(count);
}

DeclList parseNestedItems(const SourceParser& owner, TokenList tokens, QString* looseText) {
    const PieceWorkers* workers = owner.pieceWorkers();
    if (workers && looseText && static_cast<int>(tokens.size()) >= 2 * workers->pieceTokens &&
        owner.depth() + 1 < kMaxNestingDepth) {
        if (tokens.back().kind != TokKind::eof)
            tokens.push_back({TokKind::eof, QStringView(), tokens.back().line});
        const std::vector<int> starts = declPieceStarts(tokens, workers->pieceTokens);
        if (starts.size() > 1) {
            // As parsed below, one level deeper.
            SourceParser settings(owner.frontEnd(), TokenList{}, owner.depth() + 1);
            settings.setBodySink(owner.bodySink());
            settings.setPieceWorkers(workers);
            int parsed = 0;
            int skipped = 0;
            try {
                return parseDeclsInPieces(owner.frontEnd(), tokens, starts, settings, looseText,
                                          parsed, skipped);
            } catch (const std::exception&) {
                *looseText = joinNonEmptyTokenTexts(tokens, 0, static_cast<int>(tokens.size()));
                return {};
            }
        }
    }
    SourceParser parser(owner.frontEnd(), std::move(tokens), owner.depth());
    parser.setBodySink(owner.bodySink());
    parser.setPieceWorkers(workers);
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

std::vector<qsizetype> pieceBoundaries(QStringView text, qsizetype pieceChars) {
    std::vector<qsizetype> boundaries;
    const qsizetype n = text.size();
    qsizetype from = std::max<qsizetype>(pieceChars, 1) - 1;
    while (from < n) {
        // A "}" that begins a line …
        const qsizetype brace = text.indexOf(u"\n}", from);
        if (brace < 0)
            break;
        qsizetype end = brace + 2;
        // … and ends it.
        if (end < n && text[end] == u'\r')
            ++end;
        if (end < n && text[end] == u'\n' && end + 1 < n) {
            boundaries.push_back(end + 1);
            from = end + 1 + pieceChars;
        } else {
            from = brace + 1;
        }
    }
    return boundaries;
}

std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text) {
    return parseDeclarationsInto(frontEnd, text, nullptr);
}

std::optional<DeclList> parseDeclarations(const FrontEnd& frontEnd, const QString& text,
                                          const PieceWorkers& workers) {
    return parseDeclarationsInto(frontEnd, text, nullptr, &workers);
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
                         const PieceWorkers* workers)
    : frontEnd_(&frontEnd), workers_(workers), text_(std::move(text)),
      sink_(bodies_, pipeline, workers != nullptr),
      declarations_(parseDeclarationsInto(frontEnd, text_, &sink_, workers)) {}

std::optional<UsirNode> StagedParse::finish() {
    if (!declarations_)
        return std::nullopt;
    try {
        return lowerFileNode(*frontEnd_, *declarations_, countLines(text_), workers_);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kestrany::frontends
