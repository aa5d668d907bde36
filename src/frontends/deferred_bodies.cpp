#include "frontends/deferred_bodies.h"

#include "frontends/front_end.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace kestrany::frontends {

namespace {
std::uint64_t bodyKey(const DeferredBody& body);
} // namespace

void DeferredBody::run() {
    try {
        const StmtList body = parseStatementList(*frontEnd, std::move(tokens), depth);
        statements = BodyLowering(frontEnd->passes, rules).lowerBody(body);
    } catch (...) {
        statements.clear();
        failure = std::current_exception();
    }
    tokens = {};
    done = true;
}

void parseFunctionBody(SourceParser& parser, ParsedDecl& declaration, TokenList body) {
    DeferredBodyList* sink = parser.bodySink();
    if (!sink) {
        declaration.body = parseStatementList(parser, std::move(body));
        return;
    }
    auto deferred = std::make_shared<DeferredBody>();
    deferred->frontEnd = &parser.frontEnd();
    deferred->tokens = std::move(body);
    deferred->depth = parser.depth();
    deferred->key = bodyKey(*deferred);
    sink->push_back(deferred);
    declaration.deferredBody = std::move(deferred);
}

namespace {

// Lines relative to the body's first token: a body moved elsewhere unchanged
// keeps its key.
int baseLine(const DeferredBody& body) {
    return body.tokens.empty() ? 0 : body.tokens.front().line;
}

std::uint64_t bodyKey(const DeferredBody& body) {
    // Per token its kind, relative line, length and first, middle and last
    // code units, folded in by multiply-xorshift steps: a few instructions a
    // token. Bodies that agree in all of it but differ elsewhere share a key
    // and are told apart by equalBodies.
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    const auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    };
    mix(reinterpret_cast<std::uintptr_t>(body.frontEnd));
    mix(static_cast<std::uint64_t>(body.depth));
    mix(body.tokens.size());
    const int base = baseLine(body);
    for (const SourceToken& token : body.tokens) {
        const qsizetype n = token.text.size();
        mix(static_cast<std::uint64_t>(token.kind) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(token.line - base)) << 8) |
            (static_cast<std::uint64_t>(n) << 40));
        if (n > 0) {
            const char16_t* u = token.text.utf16();
            mix(static_cast<std::uint64_t>(u[0]) | (static_cast<std::uint64_t>(u[n / 2]) << 16) |
                (static_cast<std::uint64_t>(u[n - 1]) << 32));
        }
    }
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
        if (x.kind != y.kind || x.line - baseA != y.line - baseB ||
            x.text.size() != y.text.size() ||
            !std::equal(x.text.begin(), x.text.end(), y.text.begin()))
            return false;
    }
    return true;
}

} // namespace

std::vector<DeferredBody*> shareEqualBodies(std::span<DeferredBodyList* const> lists) {
    std::vector<DeferredBody*> toRun;
    std::unordered_map<std::uint64_t, std::vector<DeferredBody*>> byKey;
    for (DeferredBodyList* list : lists) {
        for (const std::shared_ptr<DeferredBody>& body : *list) {
            std::vector<DeferredBody*>& same = byKey[body->key];
            DeferredBody* source = nullptr;
            for (DeferredBody* candidate : same) {
                if (equalBodies(*candidate, *body)) {
                    source = candidate;
                    break;
                }
            }
            if (source) {
                // Its tokens stay until its side goes, on the thread that
                // made them.
                body->source = source;
            } else {
                same.push_back(body.get());
                toRun.push_back(body.get());
            }
        }
    }
    return toRun;
}

} // namespace kestrany::frontends
