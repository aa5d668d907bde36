#pragma once

// The state of one parse and the primitives every front end's parsers use.

#include "frontends/parsed_model.h"
#include "frontends/source_token.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrany::frontends {

struct FrontEnd;
struct DeferredBody;
class BodySink;
using DeferredBodyList = std::vector<std::shared_ptr<DeferredBody>>;

// Thrown inside a front end for a construct it gives up on; the framework
// catches it at the boundary that the failure costs (a declaration, a body,
// or the whole file). It never leaves an entry.
class ParseFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How deep the parsers, the normalisation and the lowering may recurse. A
// recursion past it is a parse failure, so a deeply nested input costs its
// declaration (or its file) instead of the stack. Ordinary code stays below 30;
// kSemanticStackBytes (semantic/semantic_diff.h) is sized for this bound.
inline constexpr int kMaxNestingDepth = 1000;

class SourceParser {
  public:
    // `depth` is the nesting the tokens stand at: a parser over the collected
    // tokens of a body starts where its owner stands.
    SourceParser(const FrontEnd& frontEnd, TokenList tokens, int depth = 0);

    const FrontEnd& frontEnd() const { return *frontEnd_; }
    const TokenList& tokens() const { return tokens_; }

    const SourceToken& current() const { return tokens_[static_cast<std::size_t>(position)]; }
    // The token `offset` after the current one, the index clamped into the list.
    const SourceToken& peekToken(int offset = 1) const;
    const SourceToken& tokenAt(int index) const;
    // The line of the token just before the current one (clamped).
    int lastConsumedLine() const { return tokenAt(position - 1).line; }

    // Inline: every scan of every parser steps token by token.
    void advance() {
        if (!atEof())
            ++position;
    }
    bool atEof() const { return current().kind == TokKind::eof; }
    bool is(TokKind kind) const { return current().kind == kind; }
    bool isKeyword(std::u16string_view text) const {
        const SourceToken& token = current();
        return token.kind == TokKind::keyword && textIs(token.text, text);
    }
    // An op, eq or bang token with this text.
    bool isOp(std::u16string_view text) const {
        const SourceToken& token = current();
        return (token.kind == TokKind::op || token.kind == TokKind::eq ||
                token.kind == TokKind::bang) &&
               textIs(token.text, text);
    }
    // On an `open` token: consumes the group through its matching `close`
    // (or to eof). Elsewhere: nothing.
    void skipBalanced(TokKind open, TokKind close);

    int depth() const { return depth_; }

    // Where function bodies go to be parsed later, or nullptr to parse each
    // one where it stands. A parser over nested items takes its owner's.
    BodySink* bodySink() const { return bodySink_; }
    void setBodySink(BodySink* sink) { bodySink_ = sink; }

    // Token spans [from, to) whose texts the current declaration's residue
    // leaves out: the bodies that its children stand for.
    void excludeFromResidue(int from, int to) { excluded_.emplace_back(from, to); }
    void clearResidueExclusions() { excluded_.clear(); }
    // Gives the tokens from `from` on back to the residue: a child that failed
    // after its body was set aside stands for nothing, so its text must stay.
    void keepInResidueFrom(int from) {
        std::erase_if(excluded_,
                      [from](const std::pair<int, int>& span) { return span.second > from; });
    }
    // The token texts of [from, to) outside the excluded spans, blank-joined.
    QString residueText(int from, int to) const;

    int position = 0;
    int parsedCount = 0;
    int skippedCount = 0;

  private:
    friend class NestingGuard;
    const FrontEnd* frontEnd_;
    TokenList tokens_;
    int depth_;
    BodySink* bodySink_ = nullptr;
    std::vector<std::pair<int, int>> excluded_;
};

// One level of recursion in a parser; throws ParseFailure past kMaxNestingDepth.
class NestingGuard {
  public:
    explicit NestingGuard(SourceParser& parser);
    ~NestingGuard() { --parser_.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    SourceParser& parser_;
};

// The texts of tokens [from, to) joined by single blanks.
QString joinTokenTexts(const SourceParser& parser, int from, int to);
// The texts of tokens [from, to), a blank, and those of [from2, to2): the two
// joins put together, without the blank when the first one is empty.
QString joinTokenTexts(const SourceParser& parser, int from, int to, int from2, int to2);
// The texts of tokens [from, to) (clamped into the list) that have one,
// blank-joined: what a part that could not be parsed keeps of its tokens.
QString joinNonEmptyTokenTexts(const TokenList& tokens, int from, int to);
// The expression of tokens [from, to); a leading "!" gives it a negated operand
// when the tokens after it are one operand (`!a.b()`, `!(a && b)`; not
// `!a && b`).
ParsedExpr makeExpr(const SourceParser& parser, int from, int to, int startLine, int endLine);

} // namespace kestrany::frontends
