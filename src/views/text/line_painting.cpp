#include "views/text/line_painting.h"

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

LineBox lineBoxFor(const QFontMetricsF& metrics, double y, double rowHeight, double fontSize) {
    LineBox box;
    box.height = kLineHeightFactor * fontSize;
    box.top = y + std::floor((rowHeight - box.height) / 2.0);
    box.baseline =
        box.top + (box.height - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();
    return box;
}

// Width of the first `column` code units of the drawn text.
double columnX(const QFontMetricsF& metrics, const QString& drawn, int column) {
    return metrics.horizontalAdvance(drawn.left(column));
}

void fillColumns(QPainter& painter, const QFontMetricsF& metrics, const QString& drawn, double x,
                 const LineBox& box, int start, int end, const QColor& colour) {
    const double left = x + columnX(metrics, drawn, start);
    const double right = x + columnX(metrics, drawn, end);
    painter.fillRect(QRectF(left, box.top, right - left, box.height), colour);
}

std::vector<TextRun> textRuns(const QString& text, const LineTextRow& row,
                              const AppPalette& palette) {
    const QColor base = row.sideEmpty ? palette.textMuted : statusTextColour(row.status, palette);
    auto shown = [&](const QString& piece) {
        return row.showWhitespace ? visibleWhitespace(piece) : piece;
    };
    std::vector<TextRun> runs;
    if (row.status == DiffStatus::modified && row.text && row.otherText) {
        const QString other = displayedLine(*row.otherText);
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
    if (row.spans && !row.spans->isEmpty() && !row.sideEmpty) {
        QString spelled;
        for (const ColouredPiece& piece : *row.spans)
            spelled += piece.text;
        if (displayedLine(spelled) == text) {
            int left = int(text.size());
            for (const ColouredPiece& piece : *row.spans) {
                if (left <= 0)
                    break;
                const QString part = piece.text.left(left);
                left -= int(part.size());
                if (part.isEmpty())
                    continue;
                runs.push_back({shown(part),
                                piece.colour ? QColor::fromRgba(*piece.colour) : palette.text,
                                std::nullopt});
            }
            return runs;
        }
    }
    runs.push_back({shown(text), base, std::nullopt});
    return runs;
}

// A wrapped row: screen line k shows columns [k * wrapColumns, (k + 1) *
// wrapColumns). Each is the whole line painted shifted left by the width of
// the columns before it and clipped to its own piece, so the word marking,
// colouring, search hits, selection and caret of the one-line painting carry
// over unchanged.
void paintWrappedText(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                      const AppPalette& palette) {
    const QString text = displayedLine(row.text.value_or(QString()));
    const QString shown = row.showWhitespace ? visibleWhitespace(text) : text;
    const QFontMetricsF metrics(lineFont(row.fontSize));
    const int length = int(text.size());
    const int lines = std::max(1, (length + row.wrapColumns - 1) / row.wrapColumns);
    const double left = cell.x() + kTextStart;
    const double right = cell.right();
    for (int k = 0; k < lines; ++k) {
        const int first = k * row.wrapColumns;
        const int last = std::min(length, first + row.wrapColumns);
        const double shift = metrics.horizontalAdvance(shown.left(first));
        const double top = cell.y() + k * row.lineHeight;
        // The last screen line reaches the pane's edge, so a caret after the
        // final column still shows; the others end at their last column.
        const double end =
            k == lines - 1 ? right
                           : std::min(right, left + metrics.horizontalAdvance(shown.left(last)) -
                                                 shift + kCaretWidth / 2);
        if (end <= left)
            continue;
        painter.save();
        painter.setClipRect(QRectF(left, top, end - left, row.lineHeight), Qt::IntersectClip);
        const double textX = left - shift;
        paintLineText(painter, textX, top, row.lineHeight, row, palette);
        const int caret = row.caretColumn.value_or(-1);
        // A caret on a break shows at the start of the next screen line.
        const bool caretHere = caret >= first && (caret < last || k == lines - 1);
        if (row.caretColumn && row.caretVisible && !row.sideEmpty && caretHere)
            paintCaret(painter, textX, top, row.lineHeight, row);
        painter.restore();
    }
}

void paintRowLayers(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                    const AppPalette& palette) {
    const double x = cell.x();
    const double y = cell.y();
    const double w = cell.width();
    const double h = cell.height();
    // The gutter's number and marks sit beside the first screen line of a
    // wrapped row.
    const bool wraps = row.wrapColumns > 0 && row.lineHeight > 0;
    const double firstLine = wraps ? std::min(h, row.lineHeight) : h;

    if (row.sideEmpty)
        painter.fillRect(cell, palette.backgroundDeep);
    else if (isChange(row.status))
        painter.fillRect(cell, palette.modifiedBackground);
    else if (row.status == DiffStatus::moved)
        painter.fillRect(cell, palette.movedBackground);

    if (row.isGroupStart)
        painter.fillRect(QRectF(x, y, w, 1), withOpacity(palette.border, kGroupStartOpacity));

    const QRectF stripe(x, y, kStripeWidth, h);
    if (row.highlighted)
        painter.fillRect(stripe, withOpacity(palette.info, kHighlightStripeOpacity));
    else if (!row.sideEmpty && isChange(row.status))
        painter.fillRect(stripe, withOpacity(palette.modifiedStrong, kStatusStripeOpacity));
    else if (!row.sideEmpty && row.status == DiffStatus::moved)
        painter.fillRect(stripe, withOpacity(palette.movedStrong, kStatusStripeOpacity));

    const double gutterX = x + kStripeWidth;
    painter.fillRect(QRectF(gutterX, y, kGutterWidth, h), palette.backgroundDeep);
    if (row.groupId)
        painter.fillRect(QRectF(gutterX, y, kGroupBarWidth, h),
                         withOpacity(groupColour(*row.groupId), kGroupBarOpacity));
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
        painter.drawText(QPointF(right - metrics.horizontalAdvance(number), top + metrics.ascent()),
                         number);
    }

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

    if (w - kTextStart > 0 && wraps) {
        paintWrappedText(painter, cell, row, palette);
    } else if (w - kTextStart > 0) {
        painter.save();
        painter.setClipRect(QRectF(x + kTextStart, y, w - kTextStart, h), Qt::IntersectClip);
        const double textX = x + kTextStart - row.horizontalOffset;
        paintLineText(painter, textX, y, h, row, palette);
        if (row.caretColumn && row.caretVisible && !row.sideEmpty)
            paintCaret(painter, textX, y, h, row);
        painter.restore();
    }
}

} // namespace

QColor groupColour(int groupId) {
    static const QColor colours[4] = {QColor(0x4A, 0x90, 0xD9), QColor(0x27, 0xAE, 0x60),
                                      QColor(0x9B, 0x59, 0xB6), QColor(0xE0, 0x5C, 0x5C)};
    const int index = ((groupId % 4) + 4) % 4;
    return colours[index];
}

QFont lineFont(double fontSize) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    return font;
}

QFont gutterFont(double fontSize, bool bold) {
    QFont font = lineFont(std::clamp(fontSize - 2.0, 8.0, 18.0));
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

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
    return palette.text;
}

QString displayedLine(const QString& line) {
    return line.endsWith(u'\r') ? line.left(line.size() - 1) : line;
}

void paintLineRow(QPainter& painter, const QRectF& cell, const LineTextRow& row,
                  const AppPalette& palette) {
    painter.save();
    try {
        paintRowLayers(painter, cell, row, palette);
    } catch (const std::exception&) {
        painter.restore();
        painter.save();
        painter.fillRect(cell, kPaintFailureColour);
    }
    painter.restore();
}

void paintLineText(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row,
                   const AppPalette& palette) {
    const QString text = displayedLine(row.text.value_or(QString()));
    const QFont font = lineFont(row.fontSize);
    const QFontMetricsF metrics(font);
    const LineBox box = lineBoxFor(metrics, y, rowHeight, row.fontSize);
    const std::vector<TextRun> runs = textRuns(text, row, palette);

    // Columns are measured on the text as drawn (one code unit per column either
    // way), so every layer lines up with the glyphs.
    QString drawn;
    for (const TextRun& run : runs)
        drawn += run.text;

    double runX = x;
    std::vector<double> runStarts;
    runStarts.reserve(runs.size());
    for (const TextRun& run : runs) {
        runStarts.push_back(runX);
        const double width = metrics.horizontalAdvance(run.text);
        if (run.background)
            painter.fillRect(QRectF(runX, box.top, width, box.height), *run.background);
        runX += width;
    }

    const int length = int(text.size());
    if (!row.sideEmpty && length > 0) {
        if (row.selectionStart && row.selectionEnd) {
            const int s = std::clamp(*row.selectionStart, 0, length);
            const int e = std::clamp(*row.selectionEnd, 0, length);
            if (s < e)
                fillColumns(painter, metrics, drawn, x, box, s, e,
                            withOpacity(palette.text, kSelectionOpacity));
        }
        for (const ColumnRange& hit : row.searchMatches) {
            const int s = std::clamp(hit.start, 0, length);
            const int e = std::clamp(hit.end, 0, length);
            if (s >= e)
                continue;
            const bool current = row.currentMatch && *row.currentMatch == hit;
            fillColumns(painter, metrics, drawn, x, box, s, e,
                        withOpacity(AppColours::searchHit,
                                    current ? kCurrentHitOpacity : kOtherHitOpacity));
        }
    }

    painter.setFont(font);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].text.isEmpty())
            continue;
        painter.setPen(runs[i].colour);
        painter.drawText(QPointF(runStarts[i], box.baseline), runs[i].text);
    }
}

void paintCaret(QPainter& painter, double x, double y, double rowHeight, const LineTextRow& row) {
    const QString text = displayedLine(row.text.value_or(QString()));
    const int column = std::clamp(row.caretColumn.value_or(0), 0, int(text.size()));
    const QString shown = row.showWhitespace ? visibleWhitespace(text) : text;
    const double w = QFontMetricsF(lineFont(row.fontSize)).horizontalAdvance(shown.left(column));
    painter.fillRect(QRectF(x + w, y + kCaretInset, kCaretWidth, rowHeight - 2 * kCaretInset),
                     AppColours::info);
}

} // namespace kestrany
