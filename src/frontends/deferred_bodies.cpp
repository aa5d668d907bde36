#include "frontends/deferred_bodies.h"

#include "frontends/front_end.h"
#include "frontends/pooled.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstdint>

namespace kestrany::frontends {

namespace {
std::uint64_t bodyKey(const DeferredBody& body);
} // namespace

void DeferredBody::run(bool summarise) {
    try {
        const StmtList body = parseStatementList(*frontEnd, tokens, depth);
        BodyLowering lowering(frontEnd->passes, rules);
        statements = summarise ? lowering.summariseBody(body) : lowering.lowerBody(body);
    } catch (...) {
        statements.clear();
        failure = std::current_exception();
    }
    done.store(true, std::memory_order_release);
}

void parseFunctionBody(SourceParser& parser, ParsedDecl& declaration, TokenList body) {
    BodySink* sink = parser.bodySink();
    if (!sink) {
        declaration.body = parseStatementList(parser, std::move(body));
        return;
    }
    auto deferred = makePooled<DeferredBody>();
    deferred->frontEnd = &parser.frontEnd();
    deferred->tokens = std::move(body);
    deferred->depth = parser.depth();
    deferred->key = bodyKey(*deferred);
    declaration.deferredBody = deferred;
    sink->add(std::move(deferred));
}

namespace {

// Lines relative to the body's first token: a body moved elsewhere unchanged
// keeps its key.
int baseLine(const DeferredBody& body) {
    return body.tokens.empty() ? 0 : body.tokens.front().line;
}

std::uint64_t bodyKey(const DeferredBody& body) {
    // Per token its kind, relative line, length and first, middle and last
    // code units, in two multiply steps: the multiplier is odd, so a step
    // never loses a difference, and the bits are spread once at the end.
    // Bodies that agree in all of it but differ elsewhere share a key and are
    // told apart by equalBodies.
    constexpr std::uint64_t kOdd1 = 0xff51afd7ed558ccdull;
    constexpr std::uint64_t kOdd2 = 0xc4ceb9fe1a85ec53ull;
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    const auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * kOdd1;
        h ^= h >> 32;
    };
    mix(reinterpret_cast<std::uintptr_t>(body.frontEnd));
    mix(static_cast<std::uint64_t>(body.depth));
    mix(body.tokens.size());
    const int base = baseLine(body);
    for (const SourceToken& token : body.tokens) {
        const qsizetype n = token.text.size();
        std::uint64_t units = 0;
        if (n > 0) {
            const char16_t* u = token.text.utf16();
            units = static_cast<std::uint64_t>(u[0]) |
                    (static_cast<std::uint64_t>(u[n / 2]) << 16) |
                    (static_cast<std::uint64_t>(u[n - 1]) << 32);
        }
        h = (h ^ (static_cast<std::uint64_t>(token.kind) |
                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(token.line - base)) << 8) |
                  (static_cast<std::uint64_t>(n) << 40))) *
            kOdd1;
        h = (h ^ units) * kOdd2;
    }
    h ^= h >> 33;
    h *= kOdd1;
    h ^= h >> 33;
    return h;
}

bool equalBodies(const DeferredBody& a, const DeferredBody& b) {
    if (a.key != b.key || a.frontEnd != b.frontEnd || a.depth != b.depth ||
        a.tokens.size() != b.tokens.size())
        return false;
    const int baseA = baseLine(a);
    const int baseB = baseLine(b);
    for (std::size_t i = 0; i < a.tokens.size(); ++i) {
        const SourceToken& x = a.tokens[i];
        const SourceToken& y = b.tokens[i];
        const qsizetype n = x.text.size();
        if (x.kind != y.kind || x.line - baseA != y.line - baseB || n != y.text.size())
            return false;
        // Tokens are short: a loop of code units rather than a call to memcmp
        // for each.
        const char16_t* const u = x.text.utf16();
        const char16_t* const v = y.text.utf16();
        for (qsizetype k = 0; k < n; ++k) {
            if (u[k] != v[k])
                return false;
        }
    }
    return true;
}

} // namespace

void BodyPipeline::offer(std::span<DeferredBody* const> bodies) {
    const QMutexLocker lock(&mutex_);
    for (DeferredBody* body : bodies) {
        KeySlot& slot = slotFor(body->key);
        if (!slot.last) {
            slot.key = body->key;
            ++keyCount_;
        }
        body->previousSameKey = slot.last;
        slot.last = body;
        queue_.push_back(body);
        ++pending_;
    }
    // A waiting worker is woken for a batch, not for each small body.
    if (waiting_ > 0 && queue_.size() >= kWakeBatch)
        workToDo_.wakeOne();
}

void BodyPipeline::close() {
    const QMutexLocker lock(&mutex_);
    if (--open_ > 0)
        return;
    workToDo_.wakeAll();
    if (pending_ == 0)
        allRun_.wakeAll();
}

BodyPipeline::KeySlot& BodyPipeline::slotFor(std::uint64_t key) {
    if (2 * (keyCount_ + 1) > keys_.size()) {
        std::vector<KeySlot> old(std::max<std::size_t>(256, 2 * keys_.size()));
        old.swap(keys_);
        keyCount_ = 0;
        for (const KeySlot& slot : old) {
            if (slot.last) {
                slotFor(slot.key) = slot;
                ++keyCount_;
            }
        }
    }
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        if (!keys_[i].last || keys_[i].key == key)
            return keys_[i];
    }
}

void BodyPipeline::takeFront(QMutexLocker<QMutex>& lock) {
    DeferredBody* body = queue_.front();
    queue_.pop_front();
    lock.unlock();
    // The bodies of the same key offered before this one (nearly every key
    // has one or two), in the order offered, compared outside the lock:
    // offered bodies never change their tokens or their links.
    QVarLengthArray<const DeferredBody*, 8> earlier;
    for (const DeferredBody* same = body->previousSameKey; same; same = same->previousSameKey)
        earlier.append(same);
    std::reverse(earlier.begin(), earlier.end());
    // The first equal one in the order offered runs itself: it is the first
    // of its set, whatever the others are still being compared.
    const auto source =
        std::find_if(earlier.begin(), earlier.end(), [body](const DeferredBody* candidate) {
            return equalBodies(*candidate, *body);
        });
    if (source != earlier.end())
        body->source.store(*source, std::memory_order_release);
    else
        body->run(summarise_);
    lock.relock();
    if (--pending_ == 0 && open_ == 0)
        allRun_.wakeAll();
    if (progressWaiters_ > 0)
        progress_.wakeAll();
}

void BodyPipeline::work() {
    QMutexLocker lock(&mutex_);
    for (;;) {
        if (!queue_.empty()) {
            takeFront(lock);
            continue;
        }
        if (open_ == 0)
            return;
        ++waiting_;
        workToDo_.wait(&mutex_);
        --waiting_;
    }
}

bool BodyPipeline::runOne() {
    QMutexLocker lock(&mutex_);
    if (queue_.empty())
        return false;
    takeFront(lock);
    return true;
}

bool BodyPipeline::waitForProgress() {
    QMutexLocker lock(&mutex_);
    if (pending_ == 0)
        return false;
    if (!queue_.empty())
        return true;
    ++progressWaiters_;
    progress_.wait(&mutex_);
    --progressWaiters_;
    return true;
}

void BodyPipeline::waitAllRun() {
    const QMutexLocker lock(&mutex_);
    while (open_ > 0 || pending_ > 0)
        allRun_.wait(&mutex_);
}

void StagedParse::Sink::add(std::shared_ptr<DeferredBody> body) {
    // Owned before offered: the pipeline may run it until waitAllRun.
    bodies_.push_back(std::move(body));
    if (bodies_.size() - offered_ >= kBatch)
        flush();
}

void StagedParse::Sink::flush() {
    QVarLengthArray<DeferredBody*, kBatch> batch;
    for (std::size_t i = offered_; i < bodies_.size(); ++i)
        batch.append(bodies_[i].get());
    offered_ = bodies_.size();
    if (!batch.isEmpty())
        pipeline_.offer({batch.data(), static_cast<std::size_t>(batch.size())});
}

} // namespace kestrany::frontends
