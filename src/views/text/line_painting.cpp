/*
 * Draws one row of the text comparison as layers, from the cell's background through stripe,
 * gutter and marker to the text and caret. paintLineRow runs the whole stack, and paintRowLayers
 * sends the text down a wrapped or a single-line path. Both paths prepare the line with
 * prepareText and draw it with paintColumns, so run backgrounds, selection, search hits and glyphs
 * share one column count. A column is one UTF-16 code unit of the line without its trailing CR.
 */
#include "views/text/line_painting.h"

#include "text/text_view_model.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <exception>

namespace kestrany {

namespace {

constexpr double kGroupStartOpacity = 0.55;
constexpr double kHighlightStripeOpacity = 0.9;
constexpr double kStatusStripeOpacity = 0.6;
constexpr double kGroupBarWidth = 3.0;
constexpr double kGroupBarOpacity = 0.55;
constexpr double kBookmarkRadius = 3.0;
constexpr double kBookmarkInset = 6.0; // from the gutter's left edge
constexpr double kChangedTokenOpacity = 0.3;
constexpr double kSelectionOpacity = 0.2;
constexpr double kCurrentHitOpacity = 0.8;
constexpr double kOtherHitOpacity = 0.35;
constexpr double kCaretInset = 2.0;
const QColor kPaintFailureColour{0xFF, 0x6B, 0x6B};

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// Moved rows are left out because they have their own background, stripe and text colours.
bool isChange(DiffStatus status) {
    return status == DiffStatus::added || status == DiffStatus::removed ||
           status == DiffStatus::modified;
}

// One stretch of the line drawn in one colour, optionally on a background.
struct TextRun {
    QString text;
    QColor colour;
    std::optional<QColor> background;
};

// The vertical placement every layer of the line shares: the line box is
// 1.5 × the font size high, centred in the row and rounded down to a pixel.
struct LineBox {
    double top = 0;
    double height = 0;
    double baseline = 0;
};

// With font size 12 in a row 21 high, the box is 18 high and starts at y + 1, as 1.5 is rounded
// down. An ascent of 10 and a descent of 4 leave 4 to share, so the baseline is 2 + 10 = 12 below
// the box's top. In a row lower than the box the offset is negative and the box starts above the
// row.
LineBox lineBoxFor(const QFontMetricsF& metrics, double y, double rowHeight, double fontSize) {
    LineBox box;
    box.height = kLineHeightFactor * fontSize;
    box.top = y + std::floor((rowHeight - box.height) / 2.0);
    box.baseline =
        box.top + (box.height - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();
    return box;
}

// Picks the first source that applies: word differences for a modified row with both texts, then
// syntax colours, then one run in a single colour. paintColumns finds columns by adding up run
// lengths, so the runs have to follow the line's text unit for unit.
std::vector<TextRun> textRuns(const QString& text, const LineTextRow& row,
                              const AppPalette& palette) {
    const QColor base = row.sideEmpty ? palette.textMuted : statusTextColour(row.status, palette);
    // Whitespace marks replace characters one for one, so turning them on shifts no column.
    auto shown = [&](const QString& piece) {
        return row.showWhitespace ? visibleWhitespace(piece) : piece;
    };
    std::vector<TextRun> runs;
    if (row.status == DiffStatus::modified && row.text && row.otherText) {
        // The other side loses its trailing CR as this side already has, so a mere difference in
        // line ends marks no word as changed.
        const QString other = displayedLine(*row.otherText);
        // Puts the texts back in left and right order, so both panes compare the same pair and
        // each takes its own half of the result.
        const QString& left = row.isLeft ? text : other;
        const QString& right = row.isLeft ? other : text;
        auto addTokens = [&](const std::vector<WordDiffToken>& tokens) {
            runs.reserve(tokens.size());
            for (const WordDiffToken& token : tokens) {
                if (token.changed)
                    runs.push_back({shown(token.text), palette.modifiedText,
                                    withOpacity(palette.modifiedStrong, kChangedTokenOpacity)});
                else
                    runs.push_back({shown(token.text), palette.text, std::nullopt});
            }
        };
        if (row.wordDiffs) {
            // The cache's reference lives until its next call: use it at once.
            const WordDiff& diff = row.wordDiffs->get(left, right);
            addTokens(row.isLeft ? diff.left : diff.right);
        } else {
            addTokens(wordDiffTokens(left, right, row.isLeft));
        }
        return runs;
    }
    std::optional<LinePieces> pieces = row.colours;
    QString spelled;
    std::vector<ColourRun> pieceRuns;
    // Spans, when given, take the place of row.colours. They are turned into the same form, a text
    // plus run lengths, so the code below handles one case.
    if (row.spans) {
        for (const ColouredPiece& piece : *row.spans) {
            spelled += piece.text;
            pieceRuns.emplace_back(piece.text.size(), piece.colour);
        }
        pieces = LinePieces{spelled, pieceRuns};
    }
    if (pieces && !pieces->isEmpty() && !row.sideEmpty) {
        // The CR of a CR LF line is no part of what is drawn.
        QStringView spelling = pieces->text;
        if (spelling.endsWith(u'\r'))
            spelling.chop(1);
        // Colours are used when their text equals the line. Run lengths made for another text
        // would colour the wrong characters, so on a mismatch the line falls through to the single
        // run at the end.
        if (spelling == text) {
            qsizetype at = 0;
            for (const ColourRun& run : pieces->runs) {
                if (at >= text.size())
                    break;
                // The runs may still count the CR cut off above. For the text "ab" with runs of 1
                // and 2 units, the second is cut to 1.
                const qsizetype length = std::min(run.length(), text.size() - at);
                if (length == 0)
                    continue;
                const QString part = text.mid(at, length);
                at += length;
                // The status colour is not used here: an added line with syntax colours shows its
                // status by background and stripe.
                runs.push_back({shown(part),
                                run.colour() ? QColor::fromRgba(*run.colour()) : palette.text,
                                std::nullopt});
            }
            return runs;
        }
    }
    // Reached without usable colours, on an empty side, or when the spelling differs. An empty
    // line gives one empty run.
    runs.push_back({shown(text), base, std::nullopt});
    return runs;
}

// The line as drawn: its text, the coloured runs that spell it and their
// concatenation. Columns are measured on the drawn text (one code unit per
// column either way), so every layer lines up with the glyphs.
struct PreparedText {
    QString text;
    std::vector<TextRun> runs;
    QString drawn;
};

// A missing text counts as an empty line. The drawn string is joined from the runs, so it holds
// the whitespace marks and is the one to measure.
PreparedText prepareText(const LineTextRow& row, const AppPalette& palette) {
    PreparedText prepared;
    prepared.text = displayedLine(row.text.value_or(QString()));
    prepared.runs = textRuns(prepared.text, row, palette);
    for (const TextRun& run : prepared.runs)
        prepared.drawn += run.text;
    return prepared;
}

// Paints columns [from, to) of the line, column `from` at x: the run
// backgrounds, the selection, the search hits, then the text.
void paintColumns(QPainter& painter, const QFont& font, const QFontMetricsF& metrics, double x,
                  const LineBox& box, const LineTextRow& row, const PreparedText& prepared,
                  int from, int to, const AppPalette& palette) {
    const QString& drawn = prepared.drawn;
    // Measures from column `from`, not from the line's start, because x is where that column is
    // drawn.
    const auto xOf = [&](int column) {
        return x + metrics.horizontalAdvance(drawn.mid(from, column - from));
    };
    // Each run's piece inside the window and where it starts; the x
    // accumulates, so a line of many runs is measured once.
    struct Piece {
        // Index into prepared.runs; start and end below count from the start of that run, not of
        // the line.
        size_t run;
        int start;
        int end;
        double x;
        double width;
    };
    std::vector<Piece> pieces;
    double pieceX = x;
    int runStart = 0;
    // Runs before the window just advance runStart, and the loop ends at the first run that starts
    // at or past `to`. With runs of 4 and 6 columns and the window 3 to 8, the pieces are columns
    // 3 to 4 of the first run and 0 to 4 of the second.
    for (size_t i = 0; i < prepared.runs.size() && runStart < to; ++i) {
        const int runEnd = runStart + int(prepared.runs[i].text.size());
        const int start = std::max(runStart, from);
        const int end = std::min(runEnd, to);
        if (start < end) {
            const double width =
                metrics.horizontalAdvance(prepared.runs[i].text.mid(start - runStart, end - start));
            pieces.push_back({i, start - runStart, end - runStart, pieceX, width});
            pieceX += width;
        }
        runStart = runEnd;
    }
    // Backgrounds get a pass of their own before the text pass, so that selection and hits lie
    // over them but under the glyphs.
    for (const Piece& piece : pieces)
        if (const std::optional<QColor>& background = prepared.runs[piece.run].background)
            painter.fillRect(QRectF(piece.x, box.top, piece.width, box.height), *background);

    const int length = int(prepared.text.size());
    // Cuts a range to the window and the line. In the window 80 to 160 a hit at 75 to 85 paints 80
    // to 85 here, and its first part belongs to the screen line above. An empty or reversed range
    // paints nothing. std::clamp needs its lower bound no higher than its upper one, so `from`
    // must not exceed the line's length.
    const auto fill = [&](int start, int end, const QColor& colour) {
        const int s = std::clamp(start, std::max(0, from), std::min(length, to));
        const int e = std::clamp(end, std::max(0, from), std::min(length, to));
        if (s >= e)
            return;
        const double left = xOf(s);
        painter.fillRect(QRectF(left, box.top, xOf(e) - left, box.height), colour);
    };
    if (!row.sideEmpty && length > 0) {
        if (row.selectionStart && row.selectionEnd)
            fill(*row.selectionStart, *row.selectionEnd,
                 withOpacity(palette.text, kSelectionOpacity));
        // Hits are filled after the selection and so tint it where they overlap. The current hit
        // is recognised by its equal range.
        for (const ColumnRange& hit : row.searchMatches) {
            const bool current = row.currentMatch && *row.currentMatch == hit;
            fill(hit.start, hit.end,
                 withOpacity(AppColours::searchHit,
                             current ? kCurrentHitOpacity : kOtherHitOpacity));
        }
    }

    painter.setFont(font);
    for (const Piece& piece : pieces) {
        const TextRun& run = prepared.runs[piece.run];
        painter.setPen(run.colour);
        painter.drawText(QPointF(piece.x, box.baseline),
                         run.text.mid(piece.start, piece.end - piece.start));
    }
}

// A wrapped row: screen line k shows columns [k * wrapColumns, (k + 1) *
// wrapColumns), each lineHeight high. Only the screen lines inside the
// painter's clip are drawn, each from its own columns, so a line of a
// million characters costs the lines on screen, not the whole line per line.
void paintWrappedText(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                      const AppPalette& palette) {
    // Prepared once for all screen lines; paintColumns then picks out each line's window.
    const PreparedText prepared = prepareText(row, palette);
    const QFont font = lineFont(row.fontSize);
    const QFontMetricsF metrics(font);
    const int length = int(prepared.text.size());
    const int columns = row.wrapColumns;
    const int lines = wrappedLineCount(length, columns);
    const double left = cell.x() + kTextStart;
    const double right = cell.right();
    int firstShown = 0;
    int lastShown = lines - 1;
    if (painter.hasClipping()) {
        const QRectF clip = painter.clipBoundingRect();
        const auto lineAt = [&](double y) {
            return int(
                std::clamp(std::floor((y - cell.y()) / row.lineHeight), 0.0, double(lines - 1)));
        };
        firstShown = lineAt(clip.top());
        lastShown = lineAt(clip.bottom());
    }
    // -1 stands for no caret; a column outside the line moves to its nearer end.
    const int caret = row.caretColumn ? std::clamp(*row.caretColumn, 0, length) : -1;
    for (int k = firstShown; k <= lastShown; ++k) {
        const int first = k * columns;
        // The last screen line may be shorter: 25 units at 10 columns end with 20 to 25.
        const int last = std::min(length, first + columns);
        const double top = cell.y() + k * row.lineHeight;
        painter.save();
        // Intersecting keeps the clip set by the caller. It must be undone for each line, since
        // the next line's strip cut with this one would leave nothing to draw in.
        painter.setClipRect(QRectF(left, top, right - left, row.lineHeight), Qt::IntersectClip);
        paintColumns(painter, font, metrics, left,
                     lineBoxFor(metrics, top, row.lineHeight, row.fontSize), row, prepared, first,
                     last, palette);
        // A caret on a break shows at the start of the next screen line; one
        // after the final column at the end of the last.
        const bool caretHere = caret >= first && (caret < last || k == lines - 1);
        if (caret >= 0 && row.caretVisible && !row.sideEmpty && caretHere) {
            const double x =
                left + metrics.horizontalAdvance(prepared.drawn.mid(first, caret - first));
            painter.fillRect(
                QRectF(x, top + kCaretInset, kCaretWidth, row.lineHeight - 2 * kCaretInset),
                AppColours::info);
        }
        painter.restore();
    }
}

// The order of the fills is the stacking order, so moving a block changes what covers what. Font
// and pen are left changed on return; paintLineRow's save and restore take care of that.
void paintRowLayers(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                    const AppPalette& palette) {
    const double x = cell.x();
    const double y = cell.y();
    const double w = cell.width();
    const double h = cell.height();
    // The gutter's number and marks sit beside the first screen line of a
    // wrapped row.
    const bool wraps = row.wrapColumns > 0 && row.lineHeight > 0;
    // An unwrapped row uses its full height, so number, bookmark and marker are then centred in
    // the whole row.
    const double firstLine = wraps ? std::min(h, row.lineHeight) : h;

    // An empty side wins over the status. An unchanged row gets no fill and shows what the caller
    // painted below it.
    if (row.sideEmpty)
        painter.fillRect(cell, palette.backgroundDeep);
    else if (isChange(row.status))
        painter.fillRect(cell, palette.modifiedBackground);
    else if (row.status == DiffStatus::moved)
        painter.fillRect(cell, palette.movedBackground);

    // Drawn before stripe and gutter, which therefore go over its left end.
    if (row.isGroupStart)
        painter.fillRect(QRectF(x, y, w, 1), withOpacity(palette.border, kGroupStartOpacity));

    const QRectF stripe(x, y, kStripeWidth, h);
    // A highlight replaces the status stripe and, unlike it, also appears on an empty side.
    if (row.highlighted)
        painter.fillRect(stripe, withOpacity(palette.info, kHighlightStripeOpacity));
    else if (!row.sideEmpty && isChange(row.status))
        painter.fillRect(stripe, withOpacity(palette.modifiedStrong, kStatusStripeOpacity));
    else if (!row.sideEmpty && row.status == DiffStatus::moved)
        painter.fillRect(stripe, withOpacity(palette.movedStrong, kStatusStripeOpacity));

    const double gutterX = x + kStripeWidth;
    painter.fillRect(QRectF(gutterX, y, kGutterWidth, h), palette.backgroundDeep);
    // Has to follow the gutter's fill, which would otherwise cover the bar.
    if (row.groupId)
        painter.fillRect(QRectF(gutterX, y, kGroupBarWidth, h),
                         withOpacity(groupColour(*row.groupId), kGroupBarOpacity));
    // A bookmark needs a line number, so a row without one shows no dot. The inner save keeps
    // antialiasing, pen and brush from reaching the layers that follow.
    if (row.bookmarked && row.lineNumber) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColours::accent);
        painter.drawEllipse(QPointF(gutterX + kBookmarkInset, y + firstLine / 2.0), kBookmarkRadius,
                            kBookmarkRadius);
        painter.restore();
    }

    if (row.lineNumber) {
        const QFont font = gutterFont(row.fontSize);
        const QFontMetricsF metrics(font);
        const QString number = QString::number(*row.lineNumber);
        const double textHeight = metrics.height();
        const double top = y + std::floor((firstLine - textHeight) / 2.0);
        const double right = gutterX + kGutterWidth - kGutterRightInset;
        painter.setFont(font);
        painter.setPen(palette.gutterText);
        // The number's width is subtracted so that numbers of any length end at the same right
        // edge.
        painter.drawText(QPointF(right - metrics.horizontalAdvance(number), top + metrics.ascent()),
                         number);
    }

    // Added and removed rows get no marker; background and stripe show them.
    if (!row.sideEmpty && (row.status == DiffStatus::modified || row.status == DiffStatus::moved)) {
        const bool moved = row.status == DiffStatus::moved;
        const QString marker = moved ? QStringLiteral("⇕") : QStringLiteral("~");
        const QFont font = gutterFont(row.fontSize, true);
        const QFontMetricsF metrics(font);
        const double top = y + std::floor((firstLine - metrics.height()) / 2.0);
        const double markerX = x + kStripeWidth + kGutterWidth;
        painter.setFont(font);
        painter.setPen(moved ? palette.movedStrong : palette.modifiedStrong);
        painter.drawText(QPointF(markerX + (kMarkerWidth - metrics.horizontalAdvance(marker)) / 2.0,
                                 top + metrics.ascent()),
                         marker);
    }

    // A cell too narrow to reach the text column gets no text and no caret.
    if (w - kTextStart > 0 && wraps) {
        paintWrappedText(painter, cell, row, palette);
    } else if (w - kTextStart > 0) {
        painter.save();
        // Scrolling moves the text's start to the left: an offset of 50 puts column 0 at 50 px
        // before the text area. The clip stops that part from being drawn over gutter and marker.
        painter.setClipRect(QRectF(x + kTextStart, y, w - kTextStart, h), Qt::IntersectClip);
        const double textX = x + kTextStart - row.horizontalOffset;
        paintLineText(painter, textX, y, h, row, palette);
        // The caret comes after the text so that it stays on top, and shares its origin and clip
        // so that it scrolls along.
        if (row.caretColumn && row.caretVisible && !row.sideEmpty)
            paintCaret(painter, textX, y, h, row);
        painter.restore();
    }
}

} // namespace

QColor groupColour(int groupId) {
    static const QColor colours[4] = {QColor(0x4A, 0x90, 0xD9), QColor(0x27, 0xAE, 0x60),
                                      QColor(0x9B, 0x59, 0xB6), QColor(0xE0, 0x5C, 0x5C)};
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder: -1 gives 3, and 5 gives 1.
    const int index = ((groupId % 4) + 4) % 4;
    return colours[index];
}

// The style hint lets Qt fall back to another monospaced font if the named family is not
// installed. Qt needs a pixel size above zero, hence the lower bound; 13.5 is rounded to 14.
QFont lineFont(double fontSize) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    return font;
}

QFont gutterFont(double fontSize, bool bold) {
    // Two less than the text, within 8 to 18: 12 gives 10, 9 gives 8 and 24 gives 18.
    QFont font = lineFont(std::clamp(fontSize - 2.0, 8.0, 18.0));
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

// Replaces each space and tab with one visible character, which keeps the length and thus the
// column numbers. A tab takes one mark and is not expanded.
QString visibleWhitespace(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (c == u' ')
            c = u'·';
        else if (c == u'\t')
            c = u'➜';
    }
    return shown;
}

QColor statusTextColour(DiffStatus status, const AppPalette& palette) {
    switch (status) {
    case DiffStatus::same:
        return palette.text;
    case DiffStatus::added:
    case DiffStatus::removed:
    case DiffStatus::modified:
        return palette.modifiedText;
    case DiffStatus::moved:
        return palette.movedText;
    }
    // Reached for a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new status is not handled.
    return palette.text;
}

// Removes one CR at most, and leaves a CR inside the line alone.
QString displayedLine(const QString& line) {
    return line.endsWith(u'\r') ? line.left(line.size() - 1) : line;
}

void paintLineRow(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                  const AppPalette& palette) {
    painter.save();
    // A std::exception from the layers ends here: the row becomes a block in the failure colour,
    // and the caller can go on to its other rows.
    try {
        paintRowLayers(painter, cell, row, palette);
    } catch (const std::exception&) {
        painter.restore();
        painter.save();
        painter.fillRect(cell, kPaintFailureColour);
    }
    painter.restore();
}

// Draws the whole line as one window, with x as the place of column 0, which may lie left of the
// visible area. It sets no clip, so the caller must.
void paintLineText(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row,
                   const AppPalette& palette) {
    const PreparedText prepared = prepareText(row, palette);
    const QFont font = lineFont(row.fontSize);
    const QFontMetricsF metrics(font);
    paintColumns(painter, font, metrics, x, lineBoxFor(metrics, y, rowHeight, row.fontSize), row,
                 prepared, 0, int(prepared.drawn.size()), palette);
}

// Checks neither caretVisible nor sideEmpty, so callers must test both first. A missing column
// counts as 0 and one past the end is moved to the end.
void paintCaret(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row) {
    const QString text = displayedLine(row.text.value_or(QString()));
    const int column = std::clamp(row.caretColumn.value_or(0), 0, int(text.size()));
    // Measures the text with its whitespace marks, since a mark may be wider or narrower than the
    // character it replaces.
    const QString shown = row.showWhitespace ? visibleWhitespace(text) : text;
    const double w = QFontMetricsF(lineFont(row.fontSize)).horizontalAdvance(shown.left(column));
    painter.fillRect(QRectF(x + w, y + kCaretInset, kCaretWidth, rowHeight - 2 * kCaretInset),
                     AppColours::info);
}

} // namespace kestrany
