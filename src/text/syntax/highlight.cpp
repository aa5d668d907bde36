#include "text/syntax/highlight.h"

#include "text/syntax/grammar_table.h"
#include "text/syntax/highlight_query.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace kestrany {

namespace {

// A carried grammar. Its query is compiled on first use, once for all threads,
// and is read-only from then on.
struct LanguageRecord {
    const syntax::GrammarEntry* entry = nullptr;
    std::once_flag compiled;
    std::unique_ptr<syntax::HighlightQuery> query; // null when it does not compile
};

struct Registry {
    std::vector<std::unique_ptr<LanguageRecord>> records;
    QHash<QString, LanguageRecord*> byLanguage;
};

std::once_flag registryOnce;
// Never destroyed: workers may still colour while the program exits.
Registry* registry = nullptr;

const Registry& theRegistry() {
    registerHighlightLanguages();
    return *registry;
}

const syntax::HighlightQuery* queryFor(const QString& language) {
    LanguageRecord* record = theRegistry().byLanguage.value(language);
    if (!record)
        return nullptr;
    std::call_once(record->compiled, [record] {
        const syntax::GrammarEntry& entry = *record->entry;
        record->query =
            syntax::HighlightQuery::compile(entry.grammar(), entry.query, entry.queryLength);
    });
    return record->query.get();
}

} // namespace

void registerHighlightLanguages() {
    std::call_once(registryOnce, [] {
        auto* result = new Registry;
        for (std::size_t i = 0; i < syntax::grammarCount; ++i) {
            auto record = std::make_unique<LanguageRecord>();
            record->entry = &syntax::grammarTable[i];
            result->byLanguage.insert(QString::fromLatin1(record->entry->language), record.get());
            result->records.push_back(std::move(record));
        }
        registry = result;
    });
}

bool hasHighlightLanguage(const QString& language) {
    return theRegistry().byLanguage.contains(language);
}

std::optional<QList<HighlightNode>> parseHighlightTree(const QString& text,
                                                       const QString& language) {
    const syntax::HighlightQuery* query = queryFor(language);
    if (!query)
        return std::nullopt;
    return syntax::highlightWithQuery(text, *query);
}

void flattenHighlightTree(const QList<HighlightNode>& nodes, QList<ColouredPiece>& out,
                          std::optional<std::uint32_t> inherited, bool dark) {
    for (const HighlightNode& node : nodes) {
        std::optional<std::uint32_t> colour = inherited;
        if (node.className) {
            if (const auto own = highlightColour(*node.className, dark))
                colour = own;
        }
        if (node.value)
            out.append({*node.value, colour});
        if (!node.children.isEmpty())
            flattenHighlightTree(node.children, out, colour, dark);
    }
}

std::optional<HighlightedLines> highlightLines(const QStringList& lines, const QString& language,
                                               bool dark) {
    if (lines.isEmpty())
        return std::nullopt;
    try {
        registerHighlightLanguages();
        const auto nodes = parseHighlightTree(lines.join(u'\n'), language);
        if (!nodes)
            return std::nullopt;
        QList<ColouredPiece> pieces;
        flattenHighlightTree(*nodes, pieces, std::nullopt, dark);

        HighlightedLines result;
        result.reserve(lines.size());
        QList<ColouredPiece> current;
        for (const ColouredPiece& piece : pieces) {
            qsizetype from = 0;
            while (true) {
                const qsizetype newline = piece.text.indexOf(u'\n', from);
                const qsizetype end = newline < 0 ? piece.text.size() : newline;
                if (end > from)
                    current.append({piece.text.mid(from, end - from), piece.colour});
                if (newline < 0)
                    break;
                result.append(std::move(current));
                current = {};
                from = newline + 1;
            }
        }
        result.append(std::move(current));
        while (result.size() < lines.size())
            result.emplaceBack();
        if (result.size() > lines.size())
            result.resize(lines.size());
        return result;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<HighlightedLines> highlightLines(const HighlightRequest& request) {
    return highlightLines(request.lines, request.language, request.dark);
}

} // namespace kestrany
