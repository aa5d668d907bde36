/*
 * Checks the strip between the two sides of a diff, both as computed positions and as painted
 * pixels. Hand-made rows go into a fixture, which builds the view model and then the connector
 * index from them. The inputs made from these three, with a scroll offset and a hovered row, are
 * passed either to the link computation or to the painter. The painting tests draw on a black
 * image and read single pixels back.
 */
#include "views/text/connector_painter.h"

#include "text/text_view_model.h"
#include "ui/views/palette.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

DiffLine same(int left, int right) {
    DiffLine line;
    line.leftLine = left;
    line.rightLine = right;
    line.leftContent = u"same"_s;
    line.rightContent = u"same"_s;
    return line;
}

// The right line number stays unset. The other half of the move is a separate row that shares the
// block id.
DiffLine movedLeft(int left, int block) {
    DiffLine line;
    line.leftLine = left;
    line.leftContent = u"moved"_s;
    line.status = DiffStatus::moved;
    line.movedBlockId = block;
    return line;
}

DiffLine movedRight(int right, int block) {
    DiffLine line;
    line.rightLine = right;
    line.rightContent = u"moved"_s;
    line.status = DiffStatus::moved;
    line.movedBlockId = block;
    return line;
}

// Rows: 0 same, 1-2 left half of block 4, 3-5 same, 6-7 right half of block 4.
DiffRows movedBlockRows() {
    return {same(1, 1), movedLeft(2, 4), movedLeft(3, 4),  same(4, 2),
            same(5, 3), same(6, 4),      movedRight(5, 4), movedRight(6, 4)};
}

// The index is built from the model, so the model has to come first. inputs() hands out pointers
// to the members, so a fixture must outlive the inputs taken from it.
struct Fixture {
    DiffRows rows;
    TextViewModel model;
    ConnectorIndex index;
    explicit Fixture(DiffRows r) : rows(std::move(r)) {
        model = TextViewModel::build(rows, 13);
        index = ConnectorIndex::build(rows, model);
    }
    ConnectorInputs inputs(std::optional<int> highlighted, double offset = 0) const {
        return {&rows, &model, &index, offset, highlighted};
    }
};

TEST(ConnectorPainterTest, AMovedRowLinksTheMeanCentresOfBothHalves) {
    const Fixture f(movedBlockRows());
    // Rows are 20 px: row k's centre is 20k + 10.
    for (int hovered : {1, 2, 6, 7}) {
        SCOPED_TRACE(hovered);
        const std::optional<ConnectorLink> link = movedBlockLink(f.inputs(hovered, 15), 200);
        ASSERT_TRUE(link.has_value());
        // Rows 1 and 2 have their centres at 30 and 50, mean 40, less the offset of 15 gives 25.
        // The right half gives 140 - 15 = 125, whichever of the four rows is hovered.
        EXPECT_DOUBLE_EQ(link->leftY, (30 + 50) / 2.0 - 15);
        EXPECT_DOUBLE_EQ(link->rightY, (130 + 150) / 2.0 - 15);
    }
}

// Unscrolled, the ends lie at 40 and 140. An offset of 400 puts them at -360 and -260, both above
// the strip, while an offset of 70 gives -30 and 70, on either side of a strip 20 px high.
TEST(ConnectorPainterTest, NoLinkForUnmovedRowsNothingHoveredOrBothEndsOffTheStrip) {
    const Fixture f(movedBlockRows());
    EXPECT_FALSE(movedBlockLink(f.inputs(0), 200));
    EXPECT_FALSE(movedBlockLink(f.inputs(std::nullopt), 200));
    // Only rows 0 to 7 exist, so an index past the end must give no link.
    EXPECT_FALSE(movedBlockLink(f.inputs(99), 200));
    // Both ends more than a row above the strip.
    EXPECT_FALSE(movedBlockLink(f.inputs(1, 400), 200));
    // Both ends more than a row below it.
    EXPECT_FALSE(movedBlockLink(f.inputs(1, 0), 10));
    // Ends on opposite sides of a short strip: drawn across it.
    EXPECT_TRUE(movedBlockLink(f.inputs(1, 70), 20));
}

TEST(ConnectorPainterTest, GroupBandsSpanTheShownRowsOfEachGroup) {
    DiffRows rows;
    for (int i = 0; i < 4; ++i) {
        DiffLine line = same(i + 1, i + 1);
        // The higher id comes first, so the checks below show that groups are kept in row order
        // and not sorted by id.
        line.groupId = i < 2 ? 5 : 2;
        rows.push_back(line);
    }
    const Fixture f(rows);
    ASSERT_EQ(f.index.groups().size(), 2u);
    EXPECT_EQ(f.index.groups()[0].groupId, 5);
    EXPECT_EQ(f.index.groups()[0].lastRow, 1);

    QImage image(60, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintConnector(painter, QSizeF(60, 100), f.inputs(std::nullopt), AppPalette::dark());
    painter.end();
    // Group 5 (#27AE60 at 30 %) on rows 0-1 at both edges, group 2 (#9B59B6) below it.
    const QColor green = image.pixelColor(0, 10);
    // At 30 % over black, 0xAE (174) becomes 52. The tolerance of 2 allows for rounding in the
    // blend.
    EXPECT_NEAR(green.green(), int(0xAE * 0.3), 2);
    EXPECT_NEAR(image.pixelColor(59, 30).green(), int(0xAE * 0.3), 2);
    EXPECT_NEAR(image.pixelColor(1, 50).red(), int(0x9B * 0.3), 2);
    EXPECT_EQ(image.pixelColor(30, 10), QColor(Qt::black));
    // Four rows of 20 px end at 80, so this point lies below the last band.
    EXPECT_EQ(image.pixelColor(0, 90), QColor(Qt::black));
}

TEST(ConnectorPainterTest, ALineResultWithoutMovesPaintsNothing) {
    // The rows have neither a group nor a moved block, so even the hovered row 0 gives nothing to
    // draw.
    const Fixture f({same(1, 1), same(2, 2)});
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintConnector(painter, QSizeF(60, 40), f.inputs(0), AppPalette::dark());
    painter.end();
    for (int x = 0; x < 60; x += 3)
        for (int y = 0; y < 40; y += 3)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
}

} // namespace
} // namespace kestrany
