/*
 * Builds small images whose difference can be worked out by hand and checks the figures and pixels
 * that computeImageDiff gives for them, from files as well as from images in memory. The later
 * tests call the drawing helpers that fit an image into a panel, lay one image over another and
 * amplify a difference, then read single pixels back. Inputs come from flat fills and in-memory
 * PNG bytes, so no picture has to be kept on disk. The tests share no state and can run in any
 * order.
 */
#include "views/image/image_diff.h"
#include "views/image/image_painters.h"

#include "support/temp_dir.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;

// A new QImage has undefined pixels until it is filled. ARGB32 stores colours without
// premultiplying them, so the alpha test can hand over a full red with any alpha.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ImageDiffTest, IdenticalImagesGiveZeroFiguresAndABlackOpaqueDifference) {
    TempDir dir;
    const QByteArray bytes = png(filled(6, 4, QColor(10, 200, 30)));
    const ImageDiffOutcome outcome = computeImageDiff(dir.write(QStringLiteral("a.png"), bytes),
                                                      dir.write(QStringLiteral("b.png"), bytes));
    EXPECT_EQ(outcome.result.rmse, 0);
    EXPECT_EQ(outcome.result.maxDelta, 0);
    EXPECT_EQ(outcome.result.percentDiffer, 0);
    EXPECT_FALSE(outcome.result.sizeMismatch);
    // ASSERT rather than EXPECT, because the lines below dereference the image.
    ASSERT_TRUE(outcome.diffImage);
    EXPECT_EQ(outcome.diffImage->size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(outcome.diffImage->pixelColor(x, y), QColor(0, 0, 0, 255));
}

TEST(ImageDiffTest, OnePixelOffGivesItsFigures) {
    QImage left = filled(100, 100, QColor(50, 50, 50));
    QImage right = left.copy();
    right.setPixelColor(7, 3, QColor(80, 50, 50));
    const ImageDiffOutcome outcome = computeImageDiff(left, right);
    EXPECT_EQ(outcome.result.maxDelta, 30);
    EXPECT_DOUBLE_EQ(outcome.result.percentDiffer, 0.01);
    // Only red differs, by 30. Its square, 900, averaged over three colour channels is 300, and
    // averaged over 10,000 pixels 0.03, so the root is about 0.173.
    EXPECT_NEAR(outcome.result.rmse, std::sqrt(300.0 / 10000), 1e-9);
    ASSERT_TRUE(outcome.diffImage);
    EXPECT_EQ(outcome.diffImage->pixelColor(7, 3), QColor(30, 0, 0));
    EXPECT_EQ(outcome.diffImage->pixelColor(8, 3), QColor(0, 0, 0));
}

TEST(ImageDiffTest, DifferentSizesArePaddedAtTheRightAndBottom) {
    QImage narrow = filled(10, 10, QColor(0, 0, 255));
    QImage wide = filled(12, 10, QColor(0, 0, 255));
    // Column 10 black (like the padding), column 11 white.
    for (int y = 0; y < 10; ++y) {
        wide.setPixelColor(10, y, QColor(0, 0, 0));
        wide.setPixelColor(11, y, QColor(255, 255, 255));
    }
    const ImageDiffOutcome outcome = computeImageDiff(narrow, wide);
    EXPECT_TRUE(outcome.result.sizeMismatch);
    ASSERT_TRUE(outcome.diffImage);
    EXPECT_EQ(outcome.diffImage->width(), 12);
    EXPECT_EQ(outcome.diffImage->pixelColor(10, 0), QColor(0, 0, 0));
    EXPECT_EQ(outcome.diffImage->pixelColor(11, 0), QColor(255, 255, 255));
    EXPECT_EQ(outcome.diffImage->pixelColor(9, 0), QColor(0, 0, 0));
    EXPECT_EQ(outcome.result.maxDelta, 255);
    // Only the ten white pixels of column 11 count, 10 of 120 or about 8.33 percent. Column 10 is
    // opaque black against transparent black: it differs in alpha alone, which changes neither the
    // figures nor the picture.
    EXPECT_NEAR(outcome.result.percentDiffer, 10.0 / 120 * 100, 1e-9);
    // The padding is transparent black in the top-left corner's frame.
    const QByteArray padded = padImageRgba(narrow, 12, 10);
    EXPECT_EQ(padded.size(), 12 * 10 * 4);
    // The bytes are R, G, B, A per pixel with no gap between rows, so blue of pixel x in the top
    // row is at x * 4 + 2.
    EXPECT_EQ(quint8(padded[2]), 255);          // (0, 0) blue
    EXPECT_EQ(quint8(padded[(10) * 4 + 2]), 0); // (10, 0) padding
    EXPECT_EQ(quint8(padded[(10) * 4 + 3]), 0); // transparent
}

TEST(ImageDiffTest, AlphaActsThroughThePremultipliedColours) {
    const ImageDiffOutcome half = computeImageDiff(filled(2, 2, QColor(255, 0, 0, 255)),
                                                   filled(2, 2, QColor(255, 0, 0, 128)));
    // Red 255 at alpha 128 premultiplies to about 128, which leaves 127 against the opaque red;
    // the tolerance of 1 allows for rounding.
    EXPECT_NEAR(half.result.maxDelta, 127, 1);
    // At alpha 0 both colours premultiply to black, so red and green count as equal.
    const ImageDiffOutcome clear =
        computeImageDiff(filled(2, 2, QColor(255, 0, 0, 0)), filled(2, 2, QColor(0, 255, 0, 0)));
    EXPECT_EQ(clear.result.maxDelta, 0);
    EXPECT_EQ(clear.result.percentDiffer, 0);
}

TEST(ImageDiffTest, ImagesAboveTheLimitAreNotCompared) {
    // One bit per pixel keeps these 20 million pixels at about 2.5 MB. The count lies above 4096 ×
    // 4096, which is 16,777,216; the size mismatch is still reported although no pixel is
    // compared.
    QImage big(5000, 4000, QImage::Format_Mono);
    big.fill(1);
    QImage other(5000, 3999, QImage::Format_Mono);
    other.fill(0);
    const ImageDiffOutcome outcome = computeImageDiff(big, other);
    EXPECT_FALSE(outcome.diffImage);
    EXPECT_FALSE(outcome.result.diffRgba);
    EXPECT_EQ(outcome.result.rmse, 0);
    EXPECT_EQ(outcome.result.maxDelta, 0);
    EXPECT_TRUE(outcome.result.sizeMismatch);
    // 4096 × 4096 exactly is still compared.
    EXPECT_TRUE(computeImageDiff(QImage(4096, 4096, QImage::Format_Mono),
                                 QImage(4096, 4096, QImage::Format_Mono))
                    .result.diffRgba);
}

TEST(ImageDiffTest, AFileThatIsNoImageFailsWithTheDecodersError) {
    TempDir dir;
    const QString text = dir.write(QStringLiteral("a.png"), "not an image");
    const QString image = dir.write(QStringLiteral("b.png"), png(filled(2, 2, Qt::red)));
    // Bytes that cannot be decoded and a path that does not exist must end in the same exception
    // type, so a caller needs one handler for both.
    EXPECT_THROW(computeImageDiff(text, image), ImageDecodeError);
    EXPECT_THROW(computeImageDiff(dir.filePath(QStringLiteral("missing.png")), image),
                 ImageDecodeError);
}

TEST(ImagePaintersTest, LetterboxKeepsTheAspectAndCentres) {
    struct Case {
        QSizeF panel;
        double width, height;
        QRectF expected;
    };
    // The smaller of the two scales wins and the rest is split evenly. For 40 × 10 in 100 × 100
    // the scales are 2.5 and 10, so the image becomes 100 × 25 with 37.5 above and below.
    for (const Case& c :
         {Case{{200, 100}, 10, 10, {50, 0, 100, 100}}, Case{{100, 200}, 10, 10, {0, 50, 100, 100}},
          Case{{100, 100}, 40, 10, {0, 37.5, 100, 25}}, Case{{100, 100}, 1, 1, {0, 0, 100, 100}}}) {
        EXPECT_EQ(letterboxRect(c.panel, c.width, c.height), c.expected);
    }
}

QImage paintOverlay(const QImage& left, const QImage& right, double opacity, QPointF offset) {
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    paintImageOverlay(painter, QRectF(0, 0, 40, 40), left, right, opacity, offset);
    return canvas;
}

TEST(ImagePaintersTest, TheRightImageIsCentredAtTheLeftImagesScale) {
    // The left image fills the panel at scale 2. The right one gets the same scale and covers 10
    // to 30 on both axes, so (12, 12) lies inside it and (5, 5) outside.
    const QImage left = filled(20, 20, Qt::red);
    const QImage right = filled(10, 10, Qt::blue); // 20 × 20 on the 40-pixel panel
    const QImage full = paintOverlay(left, right, 1.0, {});
    EXPECT_EQ(full.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(full.pixelColor(12, 12), QColor(Qt::blue));
    EXPECT_EQ(full.pixelColor(5, 5), QColor(Qt::red)); // not at the top-left corner
    EXPECT_EQ(paintOverlay(left, right, 0.0, {}).pixelColor(20, 20), QColor(Qt::red));
    const QColor half = paintOverlay(left, right, 0.5, {}).pixelColor(20, 20);
    EXPECT_NEAR(half.red(), 127, 2);
    EXPECT_NEAR(half.blue(), 128, 2);
    // The offset is in panel pixels, not scaled image pixels: 15 moves the blue square to 25 to 45
    // horizontally, which uncovers x = 12 and still covers x = 30.
    const QImage moved = paintOverlay(left, right, 1.0, {15, 0});
    EXPECT_EQ(moved.pixelColor(12, 20), QColor(Qt::red));
    EXPECT_EQ(moved.pixelColor(30, 20), QColor(Qt::blue));
}

TEST(ImagePaintersTest, IntensityMultipliesAndSaturates) {
    QImage difference(3, 1, QImage::Format_RGBA8888);
    difference.setPixelColor(0, 0, QColor(13, 12, 0));
    difference.setPixelColor(1, 0, QColor(1, 2, 3));
    difference.setPixelColor(2, 0, QColor(255, 0, 0));
    // 13 × 20 is 260 and must stop at 255 instead of wrapping round to 4; 12 × 20 is 240 and stays
    // below the limit.
    const QImage strong = intensifiedImage(difference, 20);
    EXPECT_EQ(strong.pixelColor(0, 0), QColor(255, 240, 0));
    EXPECT_EQ(strong.pixelColor(1, 0), QColor(20, 40, 60));
    EXPECT_EQ(strong.pixelColor(2, 0), QColor(255, 0, 0));
    // Equal cache keys mean shared pixel data, so a factor of 1 returns the image without a copy.
    EXPECT_EQ(intensifiedImage(difference, 1).cacheKey(), difference.cacheKey());
}

} // namespace
} // namespace kestrany
