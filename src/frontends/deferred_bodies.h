#pragma once

// Function bodies set aside while a file's declarations are parsed, and parsed,
// normalised and lowered afterwards. Between the two sides of a comparison
// most bodies are equal token for token; such a body is then done once for all
// its copies, and the bodies left can be shared out between two threads.
//
// A body's statements depend only on its front end, the nesting it stands at
// and its tokens: their kinds, texts and lines relative to its first token. Two
// bodies equal in all of these give statements equal in everything but their
// line numbers, which are those of the body that ran. The semantic diff reads
// lines only off the top-level declarations and the file, never off the
// statements inside a function, so a tree that holds another copy's
// statements lays out exactly as one parsed on its own. parseSource never
// shares.

#include "diff/usir/usir_node.h"
#include "frontends/parsed_model.h"
#include "frontends/source_parser.h"
#include "frontends/source_token.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrany::frontends {

struct FrontEnd;

struct DeferredBody {
    const FrontEnd* frontEnd = nullptr;
    // Between the braces, ending in an eof token on the closing line, as
    // collectBodyTokens gives them; released once the body has run.
    TokenList tokens;
    int depth = 0;
    // A hash of all of the above but the absolute lines: equal bodies have
    // equal keys. Taken where the body is set aside, on the thread that parses
    // its side.
    std::uint64_t key = 0;
    // Set by shareEqualBodies: the body equal to this one whose result stands
    // for it. Null for a body that runs itself.
    const DeferredBody* source = nullptr;

    // The result of run(): the lowered statements of the normalised body and
    // the rules applied, or the failure the lowering met (it costs the file,
    // as it would have where the body stands).
    bool done = false;
    std::vector<UsirNode> statements;
    QStringList rules;
    std::exception_ptr failure;

    void run();
    // The body whose result is this one's.
    const DeferredBody& result() const { return source ? *source : *this; }
};

// The body of a function declaration: set aside when the parser has a sink,
// else parsed into `declaration.body` where it stands.
void parseFunctionBody(SourceParser& parser, ParsedDecl& declaration, TokenList body);

// Points every body at the first one, over all the lists in order, that is
// equal to it, and returns the bodies that must run: one of each set of equal
// ones, in order.
std::vector<DeferredBody*> shareEqualBodies(std::span<DeferredBodyList* const> lists);

// One file parsed in stages: the declarations with their function bodies set
// aside, then the bodies (by run() on each, in any order, on any thread), then
// the tree. The same tree as parseWithTemplate gives, up to the line numbers
// of statements that another copy's body stands for.
class StagedParse {
  public:
    StagedParse(const FrontEnd& frontEnd, QString text);
    StagedParse(const StagedParse&) = delete;
    StagedParse& operator=(const StagedParse&) = delete;

    // The file gave up (or failed) while its declarations were parsed.
    bool failed() const { return !declarations_; }
    DeferredBodyList& bodies() { return bodies_; }
    // Once every body has run: the tree, or nullopt where parseWithTemplate
    // gives none.
    std::optional<UsirNode> finish();

  private:
    const FrontEnd* frontEnd_;
    QString text_;            // the tokens view it
    DeferredBodyList bodies_; // before the declarations, which fill it
    std::optional<DeclList> declarations_;
};

} // namespace kestrany::frontends
