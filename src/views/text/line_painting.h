#pragma once

// How one text line of the side-by-side view is painted: the row background by
// status, the 2 px stripe, the 50 px line-number gutter, the 14 px marker column
// and, from 66 px on, the line text with its word marking, selection, search
// hits and caret.
//
// A LineTextRow is a plain value built for each row on screen at paint time;
// nothing here keeps a layout between frames. The word diff of a modified row
// comes from a WordDiffCache that the view owns, so a row is diffed once, not on
// every paint.
//
// Geometry of a cell from its left edge x:
//   [x, x+2) stripe | [x+2, x+52) gutter | [x+52, x+66) marker | [x+66, ...) text

#include "diff/diff_types.h"
#include "text/syntax/highlight.h"
#include "text/word_diff.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace kestrany {

struct AppPalette;

inline constexpr double kStripeWidth = 2.0;
inline constexpr double kGutterWidth = 50.0;
inline constexpr double kGutterRightInset = 6.0;
inline constexpr double kMarkerWidth = 14.0;
// Where a row's text begins: stripe + gutter + marker column.
inline constexpr double kTextStart = kStripeWidth + kGutterWidth + kMarkerWidth;
inline constexpr double kLineHeightFactor = 1.5;
inline constexpr double kCaretWidth = 1.5;

// The four semantic group colours, chosen by group id modulo 4.
QColor groupColour(int groupId);

// One painted line of one pane.
struct LineTextRow {
    std::optional<int> lineNumber;        // this side's 1-based line; none in a gap cell
    std::optional<QString> text;          // the line as shown now
    DiffStatus status = DiffStatus::same; // same when sideEmpty
    bool sideEmpty = false;               // this side has no line in the row
    std::optional<QString> otherText;     // the other side's text, modified rows only
    bool isLeft = true;
    bool highlighted = false; // the picked row on this side
    std::optional<int> caretColumn;
    bool caretVisible = true;
    std::optional<int> selectionStart;
    std::optional<int> selectionEnd;
    std::vector<ColumnRange> searchMatches;
    std::optional<ColumnRange> currentMatch;
    double horizontalOffset = 0;
    double fontSize = 13;
    bool showWhitespace = false;
    // Wrapping: the text breaks every wrapColumns code units onto the next
    // screen line, each lineHeight high (the cell holds them all); 0: one line.
    int wrapColumns = 0;
    double lineHeight = 0;
    bool bookmarked = false;
    bool isGroupStart = false;
    std::optional<int> groupId;
    // Word diffs of modified rows; none computes the row's diff on the spot.
    WordDiffCache* wordDiffs = nullptr;
    // This side's syntax pieces of the line (not owned; valid while painting).
    // Used on rows that are not word-marked, and only while the pieces still
    // spell the line's text: a line edited since the colouring is drawn plain.
    const QList<ColouredPiece>* spans = nullptr;
    // The same, read in place from a side's colouring (used when spans is null).
    std::optional<LinePieces> colours;
};

// The text font: "Courier New" (a monospace fallback where it is missing) at
// the pixel size; the line-number and marker font is fontSize - 2 clamped to 8..18.
QFont lineFont(double fontSize);
QFont gutterFont(double fontSize, bool bold = false);

// Every space becomes "·" and every tab "➜": one code unit each, so columns stay.
QString visibleWhitespace(const QString& text);

// same: text; added, removed, modified: modifiedText; moved: movedText.
QColor statusTextColour(DiffStatus status, const AppPalette& palette);

// The text of a line without the CR that a CR LF line keeps when line endings
// are not folded: the CR is the line ending, not part of what is shown.
QString displayedLine(const QString& line);

// Paints the whole cell; a failure while painting fills it with #FF6B6B.
void paintLineRow(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                  const AppPalette& palette);

// The text with its left edge at x in a row whose top is y and height rowHeight.
void paintLineText(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row,
                   const AppPalette& palette);
void paintCaret(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row);

} // namespace kestrany
