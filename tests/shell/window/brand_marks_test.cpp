/*
 * Paints the logo, badge, wordmark, corner brackets and dotted background into transparent images
 * and checks the pixels that come out. Alpha serves as the measure of coverage, so each image
 * starts fully transparent and widgets are rendered without their window background. Geometry that
 * can be computed is checked through the transform, the dot list or the widget's rectangle, and
 * the pixel checks then confirm that the painting follows it.
 */
#include "shell/window/brand_marks.h"

#include "ui/views/palette.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

QImage blankImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the alpha checks would read
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

// The box of pixels with any coverage; null for a blank image.
QRect paintedBounds(const QImage& image) {
    // A default QRect is null, and uniting it with a pixel's 1 × 1 box gives that box, so the
    // first painted pixel sets the bounds without dragging in (0, 0).
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QImage renderWidget(QWidget& widget) {
    widget.resize(widget.sizeHint());
    QImage image = blankImage(widget.width(), widget.height());
    // DrawChildren alone leaves out DrawWindowBackground; with the background drawn, every pixel
    // would be opaque and the bounds would say nothing about the mark.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(LogoMarkTest, FitsTheSquareCentredInAWideBox) {
    // The design square is 512 units wide. In a 100 × 50 box it is scaled to the shorter side, 50,
    // and moved right by (100 - 50) / 2 = 25.
    const QTransform transform = logoMarkTransform(QSizeF(100, 50));
    EXPECT_EQ(transform.map(QPointF(0, 0)), QPointF(25, 0));
    EXPECT_EQ(transform.map(QPointF(512, 512)), QPointF(75, 50));

    QImage image = blankImage(100, 50);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        paintLogoMark(painter, QSizeF(100, 50));
    }
    const QRect bounds = paintedBounds(image);
    ASSERT_FALSE(bounds.isNull());
    // The stroked triangle spans design units 68..444 across, 91..421 down.
    EXPECT_NEAR(bounds.left(), 25 + 68 * 50.0 / 512, 1.5);
    // QRect::right() is the last pixel inside, so 1 is added to get the outer edge. Here that edge
    // is expected near 25 + 43.4 = 68.4, with 1.5 pixels allowed for antialiasing.
    EXPECT_NEAR(bounds.right() + 1, 25 + 444 * 50.0 / 512, 1.5);
    EXPECT_NEAR(bounds.top(), 91 * 50.0 / 512, 1.5);
    EXPECT_NEAR(bounds.bottom() + 1, 421 * 50.0 / 512, 1.5);
}

TEST(LogoMarkTest, GradientRunsFromWarmApexToPinkBottomRight) {
    // At 512 × 512 the scale is 1, so the sample points below are design units as they stand.
    QImage image = blankImage(512, 512);
    {
        QPainter painter(&image);
        paintLogoMark(painter, QSizeF(512, 512));
    }
    const QColor apex = image.pixelColor(256, 120);
    const QColor bottomLeft = image.pixelColor(95, 398);
    const QColor bottomRight = image.pixelColor(420, 398);
    EXPECT_EQ(apex.alpha(), 255);
    EXPECT_GT(apex.green(), 110) << "near #FFB03A";
    EXPECT_LT(apex.blue(), 60);
    // The middle colour #F85000 lies on the box's bottom-left to top-right diagonal.
    EXPECT_NEAR(bottomLeft.red(), 0xF8, 12);
    EXPECT_NEAR(bottomLeft.green(), 0x50, 16);
    EXPECT_LT(bottomLeft.blue(), 30);
    EXPECT_GT(bottomRight.blue(), 90) << "near #D6006E";
    EXPECT_LT(bottomRight.green(), 20);
}

TEST(LogoMarkTest, EmptyBoxPaintsNothing) {
    // The negative width checks that a box of impossible size is treated like an empty one.
    for (const QSizeF box : {QSizeF(0, 50), QSizeF(50, 0), QSizeF(-5, 50)}) {
        QImage image = blankImage(50, 50);
        {
            QPainter painter(&image);
            paintLogoMark(painter, box);
        }
        EXPECT_TRUE(paintedBounds(image).isNull()) << box.width() << "x" << box.height();
    }
}

TEST(BrandWidgetsTest, RenderAtTheirSizes) {
    LogoMark mark(40);
    const QImage markImage = renderWidget(mark);
    EXPECT_EQ(markImage.size(), QSize(40, 40));
    EXPECT_FALSE(paintedBounds(markImage).isNull());

    LogoBadge badge;
    const QImage badgeImage = renderWidget(badge);
    // The content is 15 high and wide, with 7 added on each side and 3 above and below: 29 × 21.
    EXPECT_EQ(badgeImage.size(), QSize(15 + 2 * 7, 15 + 2 * 3));
    // The tint covers the whole badge, border included.
    EXPECT_EQ(paintedBounds(badgeImage), QRect(QPoint(0, 0), badgeImage.size()));

    Wordmark wordmark(22, 6, QFont::Black);
    const QImage wordImage = renderWidget(wordmark);
    ASSERT_FALSE(wordImage.isNull());
    EXPECT_GT(wordImage.width(), wordImage.height());
    // KEST in the accent on the left half, RANY in the secondary text colour after it.
    const AppPalette& palette = paletteOf(&wordmark);
    bool accentSeen = false;
    bool secondarySeen = false;
    for (int y = 0; y < wordImage.height(); ++y)
        for (int x = 0; x < wordImage.width(); ++x) {
            const QColor c = wordImage.pixelColor(x, y);
            // Antialiased glyph edges are partly transparent and their colour is rounded by
            // premultiplying, so only fully opaque pixels are compared with the exact palette
            // colours.
            if (c.alpha() < 255)
                continue;
            accentSeen |= c.rgb() == palette.accent.rgb() && x < wordImage.width() / 2;
            secondarySeen |= c.rgb() == palette.textSecondary.rgb() && x > wordImage.width() / 2;
        }
    EXPECT_TRUE(accentSeen);
    EXPECT_TRUE(secondarySeen);
}

TEST(CornerMarkTest, BracketOpensTowardsThePageCentre) {
    const struct {
        bool top;
        bool left;
        QPoint corner;   // pixel at the bracket's corner
        QPoint opposite; // pixel at the box's opposite corner, left blank
    } cases[] = {
        {true, true, {0, 0}, {19, 19}},
        {true, false, {19, 0}, {0, 19}},
        {false, true, {0, 19}, {19, 0}},
        {false, false, {19, 19}, {0, 0}},
    };
    for (const auto& c : cases) {
        QImage image = blankImage(20, 20);
        {
            QPainter painter(&image);
            paintCornerMark(painter, QSizeF(20, 20), Qt::white, c.top, c.left);
        }
        // The two arms run along the box edges from the corner. For the top left bracket they end
        // at (19, 0) and (0, 19).
        const QPoint armEnds[] = {{c.opposite.x(), c.corner.y()}, {c.corner.x(), c.opposite.y()}};
        EXPECT_GT(qAlpha(image.pixel(c.corner)), 0) << c.top << c.left;
        for (const QPoint end : armEnds)
            EXPECT_GT(qAlpha(image.pixel(end)), 0) << c.top << c.left;
        EXPECT_EQ(qAlpha(image.pixel(c.opposite)), 0) << c.top << c.left;
        // A blank centre rules out a filled shape, which the corner and arm checks alone would
        // accept.
        EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0) << c.top << c.left;
    }
}

TEST(CornerMarkTest, KeepsItsDistanceFromThePageEdgesOnResize) {
    QWidget page;
    page.resize(300, 200);
    page.show(); // a hidden widget gets its resize events only when shown
    auto* bottomRight = new CornerMark(false, false, &page);
    auto* topLeft = new CornerMark(true, true, &page);
    // The mark is 20 × 20 and stays 20 from its edges: 300 - 20 - 20 = 260 across and 200 - 20 -
    // 20 = 160 down.
    EXPECT_EQ(bottomRight->geometry(), QRect(260, 160, 20, 20));
    EXPECT_EQ(topLeft->geometry(), QRect(20, 20, 20, 20));
    // The marks must follow the page by themselves here; nothing in the test moves them.
    page.resize(500, 400);
    EXPECT_EQ(bottomRight->geometry(), QRect(460, 360, 20, 20));
    EXPECT_EQ(topLeft->geometry(), QRect(20, 20, 20, 20));
}

TEST(StartBackgroundTest, DotGridIncludesDotsOnTheFarEdges) {
    const QList<QPointF> dots = startBackgroundDotCentres(QSizeF(84, 56));
    // Dots stand 28 apart from 0. A width of 84 gives 0, 28, 56 and 84, a height of 56 gives 0, 28
    // and 56, so 4 × 3 = 12.
    EXPECT_EQ(dots.size(), 12);
    for (const qreal x : {0, 28, 56, 84})
        for (const qreal y : {0, 28, 56})
            EXPECT_TRUE(dots.contains(QPointF(x, y))) << x << "," << y;
    // Just short of the far edges the last column and row drop out, leaving 3 × 2 = 6.
    EXPECT_EQ(startBackgroundDotCentres(QSizeF(83.9, 55.9)).size(), 6);

    QImage image = blankImage(84, 56);
    {
        QPainter painter(&image);
        paintStartBackground(painter, QSizeF(84, 56), Qt::white);
    }
    EXPECT_GT(qAlpha(image.pixel(28, 28)), 0);
    EXPECT_GT(qAlpha(image.pixel(83, 55)), 0); // a quarter of the dot at (84, 56)
    // The point (14, 14) is midway between four dots, so it shows that the space between them
    // stays clear.
    EXPECT_EQ(qAlpha(image.pixel(14, 14)), 0);
}

} // namespace
