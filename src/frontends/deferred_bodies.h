#pragma once

// Function bodies set aside while a file's declarations are parsed, and parsed,
// normalised and lowered apart from them. Between the two sides of a
// comparison most bodies are equal token for token; such a body is then done
// once for all its copies, and the bodies can be run by other threads while
// the declarations are still being parsed.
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

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kestrany::frontends {

struct FrontEnd;

struct DeferredBody {
    const FrontEnd* frontEnd = nullptr;
    // Between the braces, ending in an eof token on the closing line, as
    // collectBodyTokens gives them. Kept as they are: other bodies are
    // compared with them while this one runs.
    TokenList tokens;
    int depth = 0;
    // A hash of all of the above but the absolute lines: equal bodies have
    // equal keys. Taken where the body is set aside, on the thread that parses
    // its side.
    std::uint64_t key = 0;
    // The body equal to this one whose result stands for it; null for a body
    // that runs itself (or whose turn has not come yet). Set by the thread
    // that takes it, read by those that lower declarations meanwhile.
    std::atomic<const DeferredBody*> source = nullptr;
    // The bodies of the same key offered before this one, the candidates it
    // is compared with when its turn comes: the one offered last before it,
    // which links to the one before that. Set where it is offered.
    const DeferredBody* previousSameKey = nullptr;

    // The result of run(): the lowered statements of the normalised body and
    // the rules applied, or the failure the lowering met (it costs the file,
    // as it would have where the body stands).
    // Set once the rest of the result is, by the thread that ran it.
    std::atomic<bool> done = false;
    std::vector<UsirNode> statements;
    QStringList rules;
    std::exception_ptr failure;

    // `summarise`: the statements stand for their subtrees
    // (BodyLowering::summariseBody) rather than being lowered whole.
    void run(bool summarise);
    // The body whose result is this one's.
    const DeferredBody& result() const {
        const DeferredBody* from = source.load(std::memory_order_acquire);
        return from ? *from : *this;
    }
    // Whether the result is there to be read, on any thread.
    bool ready() const { return result().done.load(std::memory_order_acquire); }
};

// Where a parser puts the bodies it sets aside.
class BodySink {
  public:
    virtual ~BodySink() = default;
    virtual void add(std::shared_ptr<DeferredBody> body) = 0;
    // A top-level declaration that holds items of its own (a namespace, a
    // module), as soon as its lines, class and name are known: before its
    // items are parsed, which in a file wrapped in one is most of the parse.
    // Its children and residue are not there yet.
    virtual void outerDeclarationKnown(const ParsedDecl& /*declaration*/) {}
};

// The body of a function declaration: set aside when the parser has a sink,
// else parsed into `declaration.body` where it stands.
void parseFunctionBody(SourceParser& parser, ParsedDecl& declaration, TokenList body);

// The bodies of the parses of one comparison, from their parsers' threads as
// they come: one of each set of equal bodies runs, by any thread in work(),
// and the others take its result. Whether a body equals one offered before it
// is settled in work() too, when its turn comes, so that the parsers only hash
// and hand over.
class BodyPipeline {
  public:
    // `summarise`: the bodies offered give statements that stand for their
    // subtrees (for a tree that is only matched declaration by declaration).
    explicit BodyPipeline(int parsers, bool summarise = false)
        : summarise_(summarise), open_(parsers) {}
    BodyPipeline(const BodyPipeline&) = delete;
    BodyPipeline& operator=(const BodyPipeline&) = delete;

    // From a parser: the body runs, or takes the result of an equal one.
    void offer(DeferredBody* body) { offer(std::span<DeferredBody* const>(&body, 1)); }
    // The same for several bodies at once, in order: a parser hands its
    // bodies over in batches, so that it takes the lock the helpers share
    // once a batch rather than twice a body.
    void offer(std::span<DeferredBody* const> bodies);
    // A parser has offered all its bodies.
    void close();
    // Runs bodies until every parser has closed and none is left to start.
    void work();
    // Runs the next body if there is one.
    bool runOne();
    // Until a body that was running is done; false at once when none is left
    // to run or running, so that nothing more will change.
    bool waitForProgress();
    // Until every body offered has run.
    void waitAllRun();
    // Whether the tree is only matched declaration by declaration: its
    // statements, and its functions below the top level, stand for their
    // subtrees.
    bool summarises() const { return summarise_; }

  private:
    // Takes the front of the queue, under the lock, and runs it (or takes an
    // equal one's result) outside it.
    void takeFront(QMutexLocker<QMutex>& lock);

    QMutex mutex_;
    QWaitCondition workToDo_;
    QWaitCondition allRun_;
    QWaitCondition progress_;
    int progressWaiters_ = 0;
    // The last body offered of each key, by open addressing over a table at
    // most half full: a parser offers its bodies under the lock the helpers
    // take theirs by, and a map's node and list for each new key made that
    // lock cost more than the rest of the offer.
    struct KeySlot {
        std::uint64_t key = 0;
        DeferredBody* last = nullptr; // null: the slot is free
    };
    KeySlot& slotFor(std::uint64_t key);
    std::vector<KeySlot> keys_;
    std::size_t keyCount_ = 0;
    std::deque<DeferredBody*> queue_;
    static constexpr std::size_t kWakeBatch = 8;
    const bool summarise_;
    int open_;
    int pending_ = 0; // offered to run, not run yet
    int waiting_ = 0; // workers waiting for bodies
};

// Declarations lowered ahead, by lowerDecl itself: while a scope of them
// stands, lowerDecl gives those on this thread as they are.
using PreLowered = std::unordered_map<const ParsedDecl*, UsirNode>;
class PreLoweredScope {
  public:
    explicit PreLoweredScope(const PreLowered& nodes);
    ~PreLoweredScope();
    PreLoweredScope(const PreLoweredScope&) = delete;
    PreLoweredScope& operator=(const PreLoweredScope&) = delete;

  private:
    const PreLowered* outer_;
};

// One file parsed in stages: the declarations with their function bodies set
// aside (and offered to `pipeline`), then, once every body has run, the
// tree: the same as parseWithTemplate gives, up to the line numbers of
// statements that another copy's body stands for (and, from a pipeline that
// summarises, with statements that stand for their subtrees).
class StagedParse {
  public:
    // `outerDeclarationKnown`, when given, hears of the file's top-level
    // declarations that hold items, on this thread, as soon as each one's
    // lines, class and name are known (BodySink::outerDeclarationKnown).
    using OuterDeclarationListener = std::function<void(const ParsedDecl&)>;
    StagedParse(const FrontEnd& frontEnd, QString text, BodyPipeline& pipeline,
                OuterDeclarationListener outerDeclarationKnown = {});
    StagedParse(const StagedParse&) = delete;
    StagedParse& operator=(const StagedParse&) = delete;

    // The file gave up (or failed) while its declarations were parsed.
    bool failed() const { return !declarations_; }
    // The top-level declarations, once parsed (null where the file failed).
    // Their lines and names stay as they are while the bodies run.
    const DeclList* declarations() const { return declarations_ ? &*declarations_ : nullptr; }
    // Once the parser has closed: lowers the functions whose bodies are done
    // while the others still run, taking a part in running them whenever no
    // function is ready, until all are lowered. finish() then only puts the
    // tree together.
    void lowerWhileBodiesRun(BodyPipeline& pipeline);
    // The tree, or nullopt where parseWithTemplate gives none.
    std::optional<UsirNode> finish();

  private:
    class Sink : public BodySink {
      public:
        Sink(DeferredBodyList& bodies, BodyPipeline& pipeline, OuterDeclarationListener listener)
            : bodies_(bodies), pipeline_(pipeline), listener_(std::move(listener)) {}
        void add(std::shared_ptr<DeferredBody> body) override;
        void outerDeclarationKnown(const ParsedDecl& declaration) override {
            if (listener_)
                listener_(declaration);
        }
        // Offers the bodies added since the last batch.
        void flush();

      private:
        static constexpr std::size_t kBatch = 8;
        DeferredBodyList& bodies_;
        BodyPipeline& pipeline_;
        OuterDeclarationListener listener_;
        std::size_t offered_ = 0; // bodies_ before this one are offered
    };

    const FrontEnd* frontEnd_;
    QString text_;            // the tokens view it
    DeferredBodyList bodies_; // their owner, before the declarations, which fill it
    Sink sink_;
    std::optional<DeclList> declarations_;
    PreLowered lowered_;
};

} // namespace kestrany::frontends
