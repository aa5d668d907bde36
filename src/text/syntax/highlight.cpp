/*
 * Colours source text with a grammar's highlight query and stores the result as lines of coloured
 * runs. HighlightSource joins the lines, parses them once and can then colour ranges of them: the
 * query gives nested nodes, which are flattened to coloured pieces and cut back into lines.
 * HighlightedLines holds those lines in blocks that copies of it share until one of them writes.
 * The registry of grammars is filled once per process, and a grammar's query is compiled when it
 * is first asked for.
 */
#include "text/syntax/highlight.h"

#include "text/syntax/grammar_table.h"
#include "text/syntax/highlight_query.h"

#include <QHash>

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
    // Each record has its own allocation because a once_flag can be neither copied nor moved, and
    // because byLanguage holds raw pointers that must stay valid while this vector grows.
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

// Gives null for an unknown language and for a query that did not compile. A null result of
// compile is final, as call_once does not run again, while an exception leaves the flag unset and
// the next call retries. The pointer stays valid for the life of the process, since the registry
// is never destroyed.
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
        // Set last, so that an exception while filling leaves the pointer null and the flag unset,
        // and the next call starts over.
        registry = result;
    });
}

// True means only that the grammar is carried. Its query may still fail to compile, in which case
// parseHighlightTree gives nothing.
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

// Walks the nodes depth first, a node's own text before its children, and appends to out without
// clearing it. A class without a colour keeps the inherited one. In the dark theme a "string" node
// passes 0xFFA5D6FF down to a child without a class, while a "subst" child switches to 0xFFE8E9F0.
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

// ---------------------------------------------------------------------------
// HighlightedLines

namespace {

// Lines per block: small enough that changing a line of a shared block copies
// little, large enough that a copy of a long side's lines copies few pointers.
constexpr qsizetype kBlockLines = 1024;
// Runs a block may hold for lines that were replaced before it is compacted.
constexpr std::size_t kUnusedRunsAllowed = 256;

// Appends the runs of pieces to runs and their texts to text.
void appendPieces(const QList<ColouredPiece>& pieces, QString& text, std::vector<ColourRun>& runs) {
    for (const ColouredPiece& piece : pieces) {
        text += piece.text;
        qsizetype left = piece.text.size();
        // The body runs at least once, so an empty piece still leaves a run of length zero. A
        // piece of kMaxLength + 5 units becomes two runs of the same colour, the second 5 long.
        do {
            const qsizetype length = std::min(left, ColourRun::kMaxLength);
            runs.emplace_back(length, piece.colour);
            left -= length;
        } while (left > 0);
    }
}

} // namespace

// All lines of a block keep their runs in one vector, each line owning the slice of runCount
// entries from firstRun. Slices of replaced lines stay behind as gaps, and unusedRuns must count
// exactly those entries, because compact sizes its result by it.
struct HighlightedLines::Block {
    struct Line {
        QString text;
        std::uint32_t firstRun = 0;
        std::uint32_t runCount = 0;
    };
    std::vector<Line> lines;
    std::vector<ColourRun> runs;
    std::size_t unusedRuns = 0; // held for lines since replaced

    void set(Line& line, const QString& text, std::span<const ColourRun> pieces) {
        unusedRuns += line.runCount;
        // Both limits must be passed: with 600 runs, 300 unused ones are left alone and 301
        // trigger compaction. The line's count is zeroed first so that its old runs, already
        // counted as unused, are not carried over.
        if (unusedRuns > kUnusedRunsAllowed && unusedRuns > runs.size() / 2) {
            line.runCount = 0;
            compact();
        }
        line.text = text;
        line.firstRun = std::uint32_t(runs.size());
        line.runCount = std::uint32_t(pieces.size());
        runs.insert(runs.end(), pieces.begin(), pieces.end());
    }

    void compact() {
        std::vector<ColourRun> kept;
        kept.reserve(runs.size() - unusedRuns);
        // Slices are moved together in line order. If three lines hold two runs each at 0, 2 and 4
        // and the first is being replaced, the other two end up at 0 and 2.
        for (Line& line : lines) {
            const auto first = runs.begin() + line.firstRun;
            line.firstRun = std::uint32_t(kept.size());
            kept.insert(kept.end(), first, first + line.runCount);
        }
        runs = std::move(kept);
        unusedRuns = 0;
    }
};

QList<ColouredPiece> LinePieces::toList() const {
    QList<ColouredPiece> pieces;
    pieces.reserve(qsizetype(runs.size()));
    // Runs store only lengths, so a run starts where the lengths before it add up to: runs of 3
    // and 2 over "int x" give "int" and " x".
    qsizetype at = 0;
    for (const ColourRun& run : runs) {
        pieces.append({text.mid(at, run.length()).toString(), run.colour()});
        at += run.length();
    }
    return pieces;
}

// Every block but the last is full, which is what lets a line be found by division: 2500 lines
// make blocks of 1024, 1024 and 452. A negative count is taken as zero.
HighlightedLines::HighlightedLines(qsizetype lineCount) : size_(std::max<qsizetype>(0, lineCount)) {
    for (qsizetype first = 0; first < size_; first += kBlockLines) {
        auto block = std::make_shared<Block>();
        block->lines.resize(size_t(std::min(kBlockLines, size_ - first)));
        blocks_.push_back(std::move(block));
    }
}

HighlightedLines::HighlightedLines(std::initializer_list<QList<ColouredPiece>> lines) {
    for (const QList<ColouredPiece>& pieces : lines)
        append(pieces);
}

// The index is not checked and must be below size(). The result is a view into the block, so it
// must not be used after this object is changed or destroyed.
LinePieces HighlightedLines::line(qsizetype index) const {
    const Block& block = *blocks_[size_t(index / kBlockLines)];
    const Block::Line& line = block.lines[size_t(index % kBlockLines)];
    return {QStringView(line.text),
            std::span<const ColourRun>(block.runs.data() + line.firstRun, line.runCount)};
}

// Looks at runs, not characters: a line made from one empty piece holds a zero-length run and does
// not count as empty.
bool HighlightedLines::lineIsEmpty(qsizetype index) const {
    return blocks_[size_t(index / kBlockLines)]->lines[size_t(index % kBlockLines)].runCount == 0;
}

HighlightedLines::Block& HighlightedLines::writableBlock(qsizetype block) {
    std::shared_ptr<Block>& held = blocks_[size_t(block)];
    // Held by this object alone, nothing else can reach it: changing it in
    // place is safe. Otherwise this object takes a copy of its own.
    if (held.use_count() > 1) {
        auto copy = std::make_shared<Block>(*held);
        // The block is being duplicated anyway, so this is the moment to shed the runs of replaced
        // lines instead of carrying them into the new copy.
        if (copy->unusedRuns > 0)
            copy->compact();
        held = std::move(copy);
    }
    return *held;
}

void HighlightedLines::setLine(qsizetype index, const QString& text,
                               std::span<const ColourRun> runs) {
    // The block must be made writable before the line is looked up in it, because a shared block
    // is swapped for a copy here.
    Block& block = writableBlock(index / kBlockLines);
    block.set(block.lines[size_t(index % kBlockLines)], text, runs);
}

void HighlightedLines::setLine(qsizetype index, const QList<ColouredPiece>& pieces) {
    QString text;
    std::vector<ColourRun> runs;
    appendPieces(pieces, text, runs);
    setLine(index, text, runs);
}

void HighlightedLines::copyLine(qsizetype index, const HighlightedLines& from,
                                qsizetype fromIndex) {
    const Block& block = *from.blocks_[size_t(fromIndex / kBlockLines)];
    const Block::Line& line = block.lines[size_t(fromIndex % kBlockLines)];
    setLine(index, line.text,
            std::span<const ColourRun>(block.runs.data() + line.firstRun, line.runCount));
}

void HighlightedLines::append(const QString& text, std::span<const ColourRun> runs) {
    // A multiple of kBlockLines means that the last block is full or that there is none yet. A
    // partly filled last block, also one made by the constructor, is filled up first.
    if (size_ % kBlockLines == 0) {
        blocks_.push_back(std::make_shared<Block>());
        blocks_.back()->lines.reserve(size_t(kBlockLines));
    }
    Block& block = writableBlock(qsizetype(blocks_.size()) - 1);
    block.lines.emplace_back();
    block.set(block.lines.back(), text, runs);
    ++size_;
}

void HighlightedLines::append(const QList<ColouredPiece>& pieces) {
    QString text;
    std::vector<ColourRun> runs;
    appendPieces(pieces, text, runs);
    append(text, runs);
}

void HighlightedLines::append(const HighlightedLines& lines) {
    // Appending to itself would move the end of the loop along with every line added. The copy
    // fixes the length and shares the blocks, so the first write to a shared block leaves the
    // copy's version untouched.
    if (&lines == this) {
        const HighlightedLines copy = lines;
        append(copy);
        return;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Block& block = *lines.blocks_[size_t(i / kBlockLines)];
        const Block::Line& line = block.lines[size_t(i % kBlockLines)];
        append(line.text,
               std::span<const ColourRun>(block.runs.data() + line.firstRun, line.runCount));
    }
}

void HighlightedLines::clear() {
    // Only this object's hold on the blocks is dropped; copies that share them keep their lines.
    blocks_.clear();
    size_ = 0;
}

bool operator==(const HighlightedLines& a, const HighlightedLines& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // The same block at the same position needs no comparing. The index jumps to the block's
        // last line and the loop's increment steps into the next: from 0 to 1023, then 1024.
        if (a.blocks_[size_t(i / kBlockLines)] == b.blocks_[size_t(i / kBlockLines)]) {
            i = (i / kBlockLines + 1) * kBlockLines - 1; // a block both share
            continue;
        }
        const LinePieces x = a.line(i);
        const LinePieces y = b.line(i);
        if (x.text != y.text || !std::ranges::equal(x.runs, y.runs))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Colouring

namespace {

// Cuts pieces at LF into lineCount lines: a piece that spans lines colours each
// of them, a line without text gets no piece; missing lines are added empty,
// surplus ones dropped.
HighlightedLines splitIntoLines(const QList<ColouredPiece>& pieces, qsizetype lineCount) {
    HighlightedLines result;
    QString text;
    std::vector<ColourRun> runs;
    const auto closeLine = [&] {
        // The text is copied out by its characters so that the buffer of text stays unshared and
        // resize(0) can reuse it for the next line.
        if (result.size() < lineCount)
            result.append(QString(text.constData(), text.size()), runs);
        text.resize(0);
        runs.clear();
    };
    for (const ColouredPiece& piece : pieces) {
        qsizetype from = 0;
        while (true) {
            const qsizetype newline = piece.text.indexOf(u'\n', from);
            const qsizetype end = newline < 0 ? piece.text.size() : newline;
            // Unlike in appendPieces, an empty stretch adds no run here, so a blank line ends up
            // with none and lineIsEmpty holds for it.
            for (qsizetype at = from; at < end; at += ColourRun::kMaxLength)
                runs.emplace_back(std::min(end - at, ColourRun::kMaxLength), piece.colour);
            text += QStringView(piece.text).sliced(from, end - from);
            if (newline < 0)
                break;
            closeLine();
            from = newline + 1;
        }
    }
    // The last line has no LF to close it. The piece "a\nb" closes "a" inside the loop and "b"
    // here.
    closeLine();
    while (result.size() < lineCount)
        result.append(QString(), {});
    return result;
}

} // namespace

struct HighlightSource::Parsed {
    QString text;                  // the lines joined with LF, as parsed
    // The lines "ab", "" and "c" are joined to "ab\n\nc" and start at 0, 3 and 4.
    std::vector<qsizetype> starts; // code unit where each line starts
    const syntax::HighlightQuery* query = nullptr;
    TSTree* tree = nullptr;

    ~Parsed() {
        if (tree)
            ts_tree_delete(tree);
    }
};

HighlightSource::HighlightSource(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}

// Defined here, where Parsed is a complete type, as the unique_ptr needs that to delete it.
HighlightSource::~HighlightSource() = default;

// Gives null for no lines, a language without a usable query, a failed parse or exhausted memory,
// so a source that exists has at least one line and a tree.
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

// Out-of-range bounds are clamped, and an empty range gives an empty result. No value at all means
// that memory ran out.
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
        // Passing the line count guarantees one result line per requested line, whatever text the
        // pieces hold.
        return splitIntoLines(pieces, end - first);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// No lines give no value here, whereas an empty range in colourLines gives an empty result.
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
