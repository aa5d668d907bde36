#pragma once

// The pure halves of editing in the side-by-side view: what one key does to a
// side's lines, where a word jump lands, what a selection copies, which lines a
// copy to the other side produces and where a search finds its query.
//
// Columns are UTF-16 code-unit offsets. A side's lines may end in the CR of a
// CR LF file read without folding line endings; that CR is the line's ending,
// not text: columns never pass it, and edits keep it at the end of the line.
//
// Plain functions over values; the view calls them on the UI thread.

#include "diff/diff_types.h"
#include "text/word_diff.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kestrany {

// The length of a line without its trailing CR: the largest caret column.
int editableLength(const QString& line);

// The lines after an edit and where the caret goes.
struct LineEdit {
    QStringList lines;
    int index = 0;  // 0-based line of the caret
    int column = 0; // caret column in that line
};

// Each edits line `index` at `column` (clamped to the line). None when nothing
// changes (Backspace at the very start, Delete at the very end, an index
// outside the lines).
std::optional<LineEdit> insertText(const QStringList& lines, int index, int column,
                                   const QString& text);
std::optional<LineEdit> splitLine(const QStringList& lines, int index, int column);
std::optional<LineEdit> deleteBackward(const QStringList& lines, int index, int column);
std::optional<LineEdit> deleteForward(const QStringList& lines, int index, int column);

// Word jumps over the tokens of "\w+|\W".
int previousWordStart(const QString& text, int column);
int nextWordEnd(const QString& text, int column);

// A typed text that holds a code unit below 32 (Tab, a Control chord) is not typed.
bool isControlText(const QString& text);

// A side's current line of a row: lines[line - 1], or empty when the row has
// no line on the side or the index is outside the lines.
QString sideLineText(const DiffRows& rows, const QStringList& lines, int row, bool isLeft);

// A selection on one side: the anchor and the caret, as (row, column).
struct TextPosition {
    int row = 0;
    int column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
struct SelectionRange {
    TextPosition start;
    TextPosition end;
};
// The anchor first when it lies before the caret (same row: caret at or after it).
SelectionRange orderSelection(TextPosition anchor, TextPosition caret);

// The selected text of one side: whole rows between the ends joined with LF;
// rows without a line on the side add nothing.
QString selectionText(const DiffRows& rows, const QStringList& lines, bool isLeft,
                      const SelectionRange& range);

// Removes the selected text from the side's lines; the caret goes to the start.
std::optional<LineEdit> deleteSelection(const DiffRows& rows, const QStringList& lines, bool isLeft,
                                        const SelectionRange& range);

// The receiving side's new lines for each copy to the other side. sourceIsLeft
// names the side the copy comes from; sourceLines are its current lines.
QStringList buildSelectionCopyLines(bool sourceIsLeft, const DiffRows& rows, int startRow,
                                    int endRow, const QStringList& sourceLines);
QStringList buildLineCopyLines(bool sourceIsLeft, const DiffRows& rows, int row);
// The block runs from its first row up to the next same row (or the end).
QStringList buildBlockCopyLines(bool sourceIsLeft, const DiffRows& rows, int blockFirstRow);

// One search hit: a row and the hit's columns in that row's text on the side.
struct SearchMatch {
    int row = 0;
    int start = 0;
    int end = 0;
    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// Every occurrence of the query in the rows' texts of one side, ignoring case,
// each next search starting one code unit after the previous hit's start, so
// hits may overlap. Plain text, never a pattern. An empty query finds nothing.
std::vector<SearchMatch> findSearchMatches(const DiffRows& rows, bool isLeft, const QString& query);

} // namespace kestrany
