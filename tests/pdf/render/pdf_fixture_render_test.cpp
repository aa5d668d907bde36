// The fixtures' pages rendered by the program against pdftoppm's renders of
// the same pages at the same resolution, in gray. Glyph shapes of fonts that
// are not embedded differ between the two (each has its own fallback faces)
// and anti-aliasing differs at every edge, so pixels are not compared one by
// one: the test holds the mean absolute difference of the pixels and of the
// ink in 8 × 8 cells under stated tolerances, and checks that the program put
// ink where pdftoppm did.

#include "pdf/render/pdf_page_painter.h"
#include "pdf/render/pdf_render_job.h"

#include "support/temp_dir.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

struct Fixture {
    const char* path;
    int page; // 0-based
};

const Fixture kFixtures[] = {
    {KESTRANY_PDF_FIXTURES "/groff_a4.pdf", 0},
    {KESTRANY_PDF_FIXTURES "/ghostscript_letter.pdf", 0},
    {KESTRANY_PDF_FIXTURES "/qpdf_rotated.pdf", 0},
    {KESTRANY_PDF_FIXTURES "/qpdf_mixed_sizes.pdf", 1},
    {KESTRANY_PDF_CONTENT_FIXTURES "/sample.pdf", 0},
    {KESTRANY_PDF_FONT_FIXTURES "/embedded_fonts.pdf", 0},
    {KESTRANY_PDF_FONT_FIXTURES "/ghostscript_type1c.pdf", 0},
    {KESTRANY_PDF_PAGE_FIXTURES "/changed_a4.pdf", 0},
};

constexpr int kDpi = 50;
// Mean absolute difference of the gray pixels, 0..255.
constexpr double kPixelTolerance = 3;
// Mean absolute difference of the 8 × 8 cells' mean gray, 0..255.
constexpr double kCellTolerance = 2;
// A cell counts as inked below this mean gray.
constexpr int kInkedCell = 235;

QImage pdftoppmPage(const QString& pdftoppm, const QString& path, int page, const QString& out) {
    QProcess process;
    process.start(pdftoppm, {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"),
                             QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                             QString::number(page + 1), QStringLiteral("-singlefile"), path, out});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QImage(out + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

double cellMean(const QImage& image, int cx, int cy) {
    int sum = 0, count = 0;
    for (int y = cy * 8; y < std::min(image.height(), cy * 8 + 8); ++y)
        for (int x = cx * 8; x < std::min(image.width(), cx * 8 + 8); ++x, ++count)
            sum += image.constScanLine(y)[x];
    return count ? double(sum) / count : 255;
}

TEST(FixtureRender, PagesMatchPdftoppmWithinTheTolerances) {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    testing::TempDir temp;
    int index = 0;
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.path);
        QFile file(QString::fromUtf8(fixture.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PdfRenderDocument document = openRenderDocument(file.readAll());
        const PdfRenderedPage page =
            renderDocumentPage({document.id, document.bytes, fixture.page, kDpi / 72.0});
        const QImage ours = page.image.convertToFormat(QImage::Format_Grayscale8);
        const QImage theirs = pdftoppmPage(pdftoppm, QString::fromUtf8(fixture.path), fixture.page,
                                           temp.path() + QStringLiteral("/ref%1").arg(index++));
        ASSERT_FALSE(theirs.isNull());
        // The sizes round differently by at most a pixel.
        ASSERT_LE(std::abs(ours.width() - theirs.width()), 1);
        ASSERT_LE(std::abs(ours.height() - theirs.height()), 1);
        const int width = std::min(ours.width(), theirs.width());
        const int height = std::min(ours.height(), theirs.height());

        double pixelDifference = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixelDifference += std::abs(ours.constScanLine(y)[x] - theirs.constScanLine(y)[x]);
        pixelDifference /= double(width) * height;

        double cellDifference = 0;
        int cells = 0, theirInked = 0, bothInked = 0;
        for (int cy = 0; cy < height / 8; ++cy) {
            for (int cx = 0; cx < width / 8; ++cx, ++cells) {
                const double a = cellMean(ours, cx, cy), b = cellMean(theirs, cx, cy);
                cellDifference += std::abs(a - b);
                if (b < kInkedCell) {
                    ++theirInked;
                    bothInked += a < kInkedCell + 10;
                }
            }
        }
        cellDifference /= cells;
        RecordProperty(std::string("pixel_difference_") + std::to_string(index),
                       std::to_string(pixelDifference));
        std::printf("%s page %d: mean pixel difference %.2f, mean cell difference %.2f, "
                    "inked cells %d of which ours %d\n",
                    fixture.path, fixture.page + 1, pixelDifference, cellDifference, theirInked,
                    bothInked);
        EXPECT_LT(pixelDifference, kPixelTolerance);
        EXPECT_LT(cellDifference, kCellTolerance);
        ASSERT_GT(theirInked, 0);
        // Ink where pdftoppm has ink: a missing font or a page drawn upside
        // down or mirrored fails here.
        EXPECT_GE(double(bothInked) / theirInked, 0.85);
    }
}

} // namespace
} // namespace kestrany
