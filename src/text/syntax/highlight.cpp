#include "text/syntax/highlight.h"

#include "text/syntax/grammar_table.h"
#include "text/syntax/highlight_query.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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

namespace {

// Pieces up to this long are kept once per call: keywords, operators,
// indentation and common names recur on most lines, and a long file would
// otherwise hold one string for each of them.
constexpr qsizetype kSharedPieceLength = 24;

// Cuts pieces at LF into lineCount lines: a piece that spans lines colours each
// of them, a line without text gets no piece; missing lines are added empty,
// surplus ones dropped. Each line's list holds no spare room.
HighlightedLines splitIntoLines(const QList<ColouredPiece>& pieces, qsizetype lineCount) {
    HighlightedLines result;
    result.reserve(lineCount);
    QSet<QString> shared;
    const auto textOf = [&shared](QString text) {
        if (text.size() > kSharedPieceLength)
            return text;
        const auto known = shared.constFind(text);
        if (known != shared.constEnd())
            return *known;
        shared.insert(text);
        return text;
    };
    QList<ColouredPiece> current;
    const auto closeLine = [&] {
        current.squeeze();
        result.append(std::move(current));
        current = {};
    };
    for (const ColouredPiece& piece : pieces) {
        qsizetype from = 0;
        while (true) {
            const qsizetype newline = piece.text.indexOf(u'\n', from);
            const qsizetype end = newline < 0 ? piece.text.size() : newline;
            if (end > from)
                current.append({textOf(piece.text.mid(from, end - from)), piece.colour});
            if (newline < 0)
                break;
            closeLine();
            from = newline + 1;
        }
    }
    closeLine();
    while (result.size() < lineCount)
        result.emplaceBack();
    if (result.size() > lineCount)
        result.resize(lineCount);
    return result;
}

} // namespace

struct HighlightSource::Parsed {
    QString text;                  // the lines joined with LF, as parsed
    std::vector<qsizetype> starts; // code unit where each line starts
    const syntax::HighlightQuery* query = nullptr;
    TSTree* tree = nullptr;

    ~Parsed() {
        if (tree)
            ts_tree_delete(tree);
    }
};

HighlightSource::HighlightSource(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}

HighlightSource::~HighlightSource() = default;

std::shared_ptr<const HighlightSource> HighlightSource::parse(const QStringList& lines,
                                                              const QString& language) {
    if (lines.isEmpty())
        return nullptr;
    try {
        const syntax::HighlightQuery* query = queryFor(language);
        if (!query)
            return nullptr;
        auto parsed = std::make_unique<Parsed>();
        parsed->query = query;
        parsed->text = lines.join(u'\n');
        parsed->starts.reserve(size_t(lines.size()));
        qsizetype start = 0;
        for (const QString& line : lines) {
            parsed->starts.push_back(start);
            start += line.size() + 1;
        }
        parsed->tree = syntax::parseForHighlight(parsed->text, *query);
        if (!parsed->tree)
            return nullptr;
        return std::shared_ptr<const HighlightSource>(new HighlightSource(std::move(parsed)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int HighlightSource::lineCount() const {
    return int(parsed_->starts.size());
}

std::optional<HighlightedLines> HighlightSource::colourLines(int first, int end, bool dark) const {
    const int count = lineCount();
    first = std::clamp(first, 0, count);
    end = std::clamp(end, first, count);
    if (first == end)
        return HighlightedLines{};
    try {
        const Parsed& parsed = *parsed_;
        const auto from = std::uint32_t(parsed.starts[size_t(first)]);
        // Up to the LF that ends the range's last line, which belongs to no line.
        const auto to =
            std::uint32_t(end < count ? parsed.starts[size_t(end)] - 1 : parsed.text.size());
        // A tree is read by one thread at a time; a copy is cheap.
        std::unique_ptr<TSTree, void (*)(TSTree*)> tree(ts_tree_copy(parsed.tree), ts_tree_delete);
        const QList<HighlightNode> nodes =
            parsed.query->highlightRange(ts_tree_root_node(tree.get()), parsed.text, from, to);
        QList<ColouredPiece> pieces;
        flattenHighlightTree(nodes, pieces, std::nullopt, dark);
        return splitIntoLines(pieces, end - first);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<HighlightedLines> highlightLines(const QStringList& lines, const QString& language,
                                               bool dark) {
    if (lines.isEmpty())
        return std::nullopt;
    registerHighlightLanguages();
    const std::shared_ptr<const HighlightSource> source = HighlightSource::parse(lines, language);
    if (!source)
        return std::nullopt;
    return source->colourLines(0, source->lineCount(), dark);
}

std::optional<HighlightedLines> highlightLines(const HighlightRequest& request) {
    return highlightLines(request.lines, request.language, request.dark);
}

} // namespace kestrany
