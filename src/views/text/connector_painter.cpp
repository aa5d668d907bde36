/*
 * Draws group bars and a moved-block curve in the strip between two text panes.
 * ConnectorIndex::build walks the rows once and stores row indices per group and per moved block;
 * paintConnector then turns these into pixels through the view model and the scroll offset. Rows,
 * model and index must belong to the same build, because stored indices are used on the rows
 * without a range check. Rows folded out of view have no centre and drop out of every position
 * worked out here.
 */
#include "views/text/connector_painter.h"

#include "text/text_view_model.h"
#include "ui/views/palette.h"
#include "views/text/line_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kestrany {

namespace {

constexpr double kBandWidth = 2.0;
constexpr double kBandOpacity = 0.3;
constexpr double kLinkOpacity = 0.75;
constexpr double kLinkWidth = 1.5;

// The lookups return references, so an unknown id needs an empty list that outlives the call.
const std::vector<int>& emptyRows() {
    static const std::vector<int> none;
    return none;
}

// A left half holds a left text and no right text; everything else is a right half.
bool isLeftHalf(const DiffLine& line) {
    return line.leftContent.has_value() && !line.rightContent.has_value();
}

// Averages the shown rows alone: centres 100, 120 and 140 give 120, and with the last one folded
// away 110. With no row shown there is no value, which also avoids dividing by zero.
std::optional<double> meanCentre(const TextViewModel& model, const std::vector<int>& rows) {
    double sum = 0;
    int count = 0;
    for (int row : rows) {
        if (const std::optional<double> centre = rowCentre(model, row)) {
            sum += *centre;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

} // namespace

ConnectorIndex ConnectorIndex::build(const DiffRows& rows, const TextViewModel& model) {
    ConnectorIndex index;
    // Maps a group id to its position in groups_. A position stays valid when the vector grows,
    // where a pointer or reference would not.
    QHash<int, int> spanOfGroup;
    for (int i = 0; i < int(rows.size()); ++i) {
        const DiffLine& line = rows[size_t(i)];
        if (line.movedBlockId)
            index.movedRows_[*line.movedBlockId].push_back(i);
        if (!line.groupId)
            continue;
        index.groupRows_[*line.groupId].push_back(i);
        // Folded rows still count as members of their group and moved block, but do not shape the
        // span. For a group on rows 10 to 14 with row 10 folded, groupRows_ holds all five while
        // the span runs from 11 to 14.
        if (model.viewRowOfRow(i) < 0)
            continue;
        const auto found = spanOfGroup.constFind(*line.groupId);
        if (found == spanOfGroup.constEnd()) {
            spanOfGroup.insert(*line.groupId, int(index.groups_.size()));
            index.groups_.push_back({*line.groupId, i, i});
        } else {
            // Rows are visited in ascending order, so the latest shown row is the last one so far.
            // The same order leaves groups_ sorted by first shown row, which paintConnector relies
            // on to stop early.
            index.groups_[size_t(*found)].lastRow = i;
        }
    }
    return index;
}

const std::vector<int>& ConnectorIndex::rowsOfMovedBlock(int movedBlockId) const {
    const auto found = movedRows_.constFind(movedBlockId);
    return found == movedRows_.constEnd() ? emptyRows() : *found;
}

const std::vector<int>& ConnectorIndex::rowsOfGroup(int groupId) const {
    const auto found = groupRows_.constFind(groupId);
    return found == groupRows_.constEnd() ? emptyRows() : *found;
}

std::optional<double> rowCentre(const TextViewModel& model, int row) {
    const int viewRow = model.viewRowOfRow(row);
    if (viewRow < 0)
        return std::nullopt;
    // Uses the height of one text line even if the row wraps, so the centre lies on its first
    // line. A top of 200 and a line height of 20 give 210.
    return model.viewRowTop(viewRow) + model.lineRowHeight() / 2.0;
}

// Picks the rows for each end, averages their centres and shifts them by the scroll offset.
// Without a group the ends are the two halves of the moved block itself; with one they are the
// full groups those halves lie in.
std::optional<ConnectorLink> movedBlockLink(const ConnectorInputs& inputs, double stripHeight) {
    if (!inputs.rows || !inputs.model || !inputs.index || !inputs.highlightedRow)
        return std::nullopt;
    const DiffRows& rows = *inputs.rows;
    const int highlighted = *inputs.highlightedRow;
    if (highlighted < 0 || highlighted >= int(rows.size()))
        return std::nullopt;
    const DiffLine& line = rows[size_t(highlighted)];
    if (!line.movedBlockId)
        return std::nullopt;
    const std::vector<int>& blockRows = inputs.index->rowsOfMovedBlock(*line.movedBlockId);

    std::vector<int> leftHalf;
    std::vector<int> rightHalf;
    if (!line.groupId) {
        for (int row : blockRows)
            (isLeftHalf(rows[size_t(row)]) ? leftHalf : rightHalf).push_back(row);
    } else {
        // A semantic result links whole declarations: the group of each half.
        std::optional<int> leftGroup;
        std::optional<int> rightGroup;
        for (int row : blockRows) {
            const DiffLine& half = rows[size_t(row)];
            if (isLeftHalf(half)) {
                // Takes the first group found on each side. A half without a group leaves the
                // value empty, so the search goes on to later rows.
                if (!leftGroup)
                    leftGroup = half.groupId;
            } else if (!rightGroup) {
                rightGroup = half.groupId;
            }
            if (leftGroup && rightGroup)
                break;
        }
        if (!leftGroup || !rightGroup)
            return std::nullopt;
        leftHalf = inputs.index->rowsOfGroup(*leftGroup);
        rightHalf = inputs.index->rowsOfGroup(*rightGroup);
    }

    const std::optional<double> left = meanCentre(*inputs.model, leftHalf);
    const std::optional<double> right = meanCentre(*inputs.model, rightHalf);
    if (!left || !right)
        return std::nullopt;
    const double rowHeight = inputs.model->lineRowHeight();
    const double yL = *left - inputs.scrollOffset;
    const double yR = *right - inputs.scrollOffset;
    // The link is dropped when both ends lie more than a row beyond the same edge. One end above
    // the strip and the other below still gives a curve, since it crosses the visible part.
    if (yL < -rowHeight && yR < -rowHeight)
        return std::nullopt;
    if (yL > stripHeight + rowHeight && yR > stripHeight + rowHeight)
        return std::nullopt;
    return ConnectorLink{yL, yR};
}

void paintConnector(QPainter& painter, const QSizeF& size, const ConnectorInputs& inputs,
                    const AppPalette& palette) {
    if (!inputs.rows || !inputs.model || !inputs.index)
        return;
    const double rowHeight = inputs.model->lineRowHeight();
    const double width = size.width();
    const double height = size.height();

    for (const ConnectorIndex::GroupSpan& group : inputs.index->groups()) {
        const std::optional<double> top = rowCentre(*inputs.model, group.firstRow);
        std::optional<double> bottom = rowCentre(*inputs.model, group.lastRow);
        // A wrapped last row is taller than one line: the band covers all of it.
        if (bottom)
            *bottom +=
                inputs.model->viewRowHeight(inputs.model->viewRowOfRow(group.lastRow)) - rowHeight;
        if (!top || !bottom)
            continue;
        // Groups come in the order of their first shown row: once one starts
        // below the strip, so do all that follow.
        if (*top - rowHeight / 2.0 - inputs.scrollOffset >= height)
            break;
        // Clamps the bar to the strip. With a row height of 20, centres 110 and 150 and an offset
        // of 130, the top -30 becomes 0 and the bottom is 30. A group wholly above ends up with
        // both at 0 and is skipped.
        const double t = std::clamp(*top - rowHeight / 2.0 - inputs.scrollOffset, 0.0, height);
        const double b = std::clamp(*bottom + rowHeight / 2.0 - inputs.scrollOffset, 0.0, height);
        if (t >= b)
            continue;
        QColor colour = groupColour(group.groupId);
        colour.setAlphaF(float(kBandOpacity));
        painter.fillRect(QRectF(0, t, kBandWidth, b - t), colour);
        painter.fillRect(QRectF(width - kBandWidth, t, kBandWidth, b - t), colour);
    }

    if (const std::optional<ConnectorLink> link = movedBlockLink(inputs, height)) {
        QPainterPath path(QPointF(0, link->leftY));
        // Both control points sit at half the width, each level with its own end, so the curve
        // leaves and arrives horizontally.
        path.cubicTo(QPointF(width / 2.0, link->leftY), QPointF(width / 2.0, link->rightY),
                     QPointF(width, link->rightY));
        QColor colour = palette.movedStrong;
        colour.setAlphaF(float(kLinkOpacity));
        // Keeps the pen, brush and antialiasing of the curve from leaking into whatever the caller
        // paints next.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, kLinkWidth, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.restore();
    }
}

} // namespace kestrany
