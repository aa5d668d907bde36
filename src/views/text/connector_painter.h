#pragma once

// The painter over the 60 px centre strip between the panes: a 2 px bar at both
// edges alongside every semantic declaration group, and, for the hovered (or
// else the picked) row of a moved block, a curve from the block's place on the
// left edge to its place on the right edge.
//
// Row centres come from the view model's prefix sums and the groups and moved
// blocks are indexed once per model build (ConnectorIndex), so a paint costs
// the number of groups plus the size of one moved block, never a walk over all
// rows of the file.

#include "diff/diff_types.h"

#include <QHash>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace kestrany {

struct AppPalette;
class TextViewModel;

// What the connector needs of the rows, rebuilt whenever the model's view rows
// change (a new result or a fold).
class ConnectorIndex {
  public:
    struct GroupSpan {
        int groupId = 0;
        int firstRow = 0; // first row of the group that is shown
        int lastRow = 0;  // last row of the group that is shown
    };

    ConnectorIndex() = default;
    static ConnectorIndex build(const DiffRows& rows, const TextViewModel& model);

    // Groups in the order of their first shown row.
    const std::vector<GroupSpan>& groups() const { return groups_; }
    const std::vector<int>& rowsOfMovedBlock(int movedBlockId) const;
    const std::vector<int>& rowsOfGroup(int groupId) const;

  private:
    std::vector<GroupSpan> groups_;
    QHash<int, std::vector<int>> movedRows_;
    QHash<int, std::vector<int>> groupRows_;
};

struct ConnectorInputs {
    const DiffRows* rows = nullptr;
    const TextViewModel* model = nullptr;
    const ConnectorIndex* index = nullptr;
    double scrollOffset = 0;           // the strip's offset in content coordinates
    std::optional<int> highlightedRow; // hovered row, else the picked row
};

// The vertical centre of a row's line row in content coordinates; none for rows
// without one (headers, rows folded away).
std::optional<double> rowCentre(const TextViewModel& model, int row);

// The two ends of the moved-block link of the highlighted row, relative to the
// strip's top; none when no link is drawn.
struct ConnectorLink {
    double leftY = 0;
    double rightY = 0;
};
std::optional<ConnectorLink> movedBlockLink(const ConnectorInputs& inputs, double stripHeight);

void paintConnector(QPainter& painter, const QSizeF& size, const ConnectorInputs& inputs,
                    const AppPalette& palette);

} // namespace kestrany
