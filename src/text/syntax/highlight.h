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

#include <cstdint>
#include <memory>
#include <optional>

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

using HighlightedLines = QList<QList<ColouredPiece>>;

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
