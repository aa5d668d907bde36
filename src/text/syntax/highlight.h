#pragma once

// Syntax colouring of one side of a text comparison.
//
// The text is parsed with a tree-sitter grammar for its language and the
// grammar's highlight query; the captures become a tree of nodes whose class
// names are those of the program's two colour tables, and that tree is cut into
// one list of coloured pieces per line. QtCore only: colours are plain ARGB
// values (0xAARRGGBB, always opaque), which the view turns into QColor.
//
// Thread-safety: every function here may be called from several threads at once.
// Grammars and compiled queries are shared read-only; each call has its own
// parser and query cursor.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrany {

// The message to a colouring worker: one side's lines, its language name (as
// languageForPath gives it) and whether to colour for the dark theme.
struct HighlightRequest {
    QStringList lines;
    QString language;
    bool dark = false;
};

// A piece of one line. Without a colour the view's normal text colour applies.
struct ColouredPiece {
    QString text;
    std::optional<std::uint32_t> colour; // 0xAARRGGBB

    friend bool operator==(const ColouredPiece&, const ColouredPiece&) = default;
};

// The highlighter's node tree: joining every node's value in a depth-first
// walk gives back the parsed text. A node has a value or children (or neither).
struct HighlightNode {
    std::optional<QString> className; // one of the colour tables' names, or none
    std::optional<QString> value;
    QList<HighlightNode> children;
};

// A piece as a stretch of its line's text: how many code units, and its colour
// if it has one.
class ColourRun {
  public:
    ColourRun() = default;
    ColourRun(qsizetype length, std::optional<std::uint32_t> colour)
        : bits_(std::uint32_t(length) | (colour ? kColoured : 0u)), colour_(colour.value_or(0)) {}

    // At most kMaxLength: a longer piece is cut into several runs.
    static constexpr qsizetype kMaxLength = 0x7FFFFFFF;

    qsizetype length() const { return qsizetype(bits_ & ~kColoured); }
    std::optional<std::uint32_t> colour() const {
        return bits_ & kColoured ? std::optional<std::uint32_t>(colour_) : std::nullopt;
    }

    friend bool operator==(const ColourRun&, const ColourRun&) = default;

  private:
    static constexpr std::uint32_t kColoured = 0x80000000u;
    std::uint32_t bits_ = 0;
    std::uint32_t colour_ = 0;
};

// One line's pieces, read in place: the line's text and the runs that cut it,
// in reading order. Valid while the lines it was read from live unchanged.
struct LinePieces {
    QStringView text;
    std::span<const ColourRun> runs;

    bool isEmpty() const { return runs.empty(); }
    QList<ColouredPiece> toList() const;
};

// One side's pieces, one entry per line, held compactly: each line keeps its
// text (sharing the caller's string where it is the same) and a (length,
// colour) run per piece, so a long file holds no string and no list per piece.
// Lines are kept in blocks that copies share until one of them changes a line
// of the block; a copy is cheap, and a const one may be read from any thread.
// Indexing gives the pieces as a list (a copy); line() reads them in place.
class HighlightedLines {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QList<ColouredPiece>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QList<ColouredPiece>;

        const_iterator() = default;
        const_iterator(const HighlightedLines* lines, qsizetype index)
            : lines_(lines), index_(index) {}
        QList<ColouredPiece> operator*() const { return lines_->at(index_); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        const HighlightedLines* lines_ = nullptr;
        qsizetype index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = QList<ColouredPiece>;
    using size_type = qsizetype;

    HighlightedLines() = default;
    // lineCount lines without pieces.
    explicit HighlightedLines(qsizetype lineCount);
    HighlightedLines(std::initializer_list<QList<ColouredPiece>> lines);

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    LinePieces line(qsizetype index) const;
    // Whether the line has no pieces, without reading them.
    bool lineIsEmpty(qsizetype index) const;
    QList<ColouredPiece> at(qsizetype index) const { return line(index).toList(); }
    QList<ColouredPiece> operator[](qsizetype index) const { return at(index); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // Replaces a line's pieces: text is what they spell, runs cut it (their
    // lengths add up to its size). runs may not be this object's own.
    void setLine(qsizetype index, const QString& text, std::span<const ColourRun> runs);
    void setLine(qsizetype index, const QList<ColouredPiece>& pieces);
    // Line index takes the pieces of line fromIndex of from (another object).
    void copyLine(qsizetype index, const HighlightedLines& from, qsizetype fromIndex);
    void append(const QString& text, std::span<const ColourRun> runs);
    void append(const QList<ColouredPiece>& pieces);
    void append(const HighlightedLines& lines);
    void clear();

    friend bool operator==(const HighlightedLines& a, const HighlightedLines& b);

  private:
    struct Block;
    Block& writableBlock(qsizetype block);
    std::vector<std::shared_ptr<Block>> blocks_;
    qsizetype size_ = 0;
};

// The colour of a class name in the dark or light table, by the whole name
// ("title.class_" is not split at the dot); none for a name without an entry.
std::optional<std::uint32_t> highlightColour(const QString& className, bool dark);

// Makes the carried grammars known to the highlighter. The first call does the
// work; later calls, from any thread, return at once.
void registerHighlightLanguages();

// Whether the highlighter carries a grammar for the language name.
bool hasHighlightLanguage(const QString& language);

// The parse call: the node tree of text for the language, or none when the
// language is unknown or its grammar or query fails. An empty text gives an
// empty list.
std::optional<QList<HighlightNode>> parseHighlightTree(const QString& text,
                                                       const QString& language);

// Appends the coloured pieces of nodes to out, in document order. A node's
// colour is its class name's entry in the dark or light table; a node without a
// class name, or with one that has no entry, takes the inherited colour.
void flattenHighlightTree(const QList<HighlightNode>& nodes, QList<ColouredPiece>& out,
                          std::optional<std::uint32_t> inherited, bool dark);

// One entry per line, each the line's coloured pieces in reading order (empty
// for a line without text); none for an empty list, an unknown language or any
// failure of the parse.
std::optional<HighlightedLines> highlightLines(const QStringList& lines, const QString& language,
                                               bool dark);

// The colouring entry of a worker.
std::optional<HighlightedLines> highlightLines(const HighlightRequest& request);

// One side parsed once and then coloured a range of lines at a time, so that
// the lines on screen can be coloured before the rest of a long file. The whole
// text is parsed, so constructs that span lines colour each line as they do in
// highlightLines. Never changed after parse: several threads may colour ranges
// of one source at once.
class HighlightSource {
  public:
    // None for no lines, an unknown language or a failed parse.
    static std::shared_ptr<const HighlightSource> parse(const QStringList& lines,
                                                        const QString& language);
    ~HighlightSource();
    HighlightSource(const HighlightSource&) = delete;
    HighlightSource& operator=(const HighlightSource&) = delete;

    int lineCount() const;
    // The pieces of the 0-based lines [first, end), clamped to the lines: one
    // entry per line, equal to those highlightLines gives for them. None when
    // the query fails.
    std::optional<HighlightedLines> colourLines(int first, int end, bool dark) const;

  private:
    struct Parsed;
    explicit HighlightSource(std::unique_ptr<Parsed> parsed);
    std::unique_ptr<Parsed> parsed_;
};

} // namespace kestrany
