/*
 * Drives the image comparison page with small PNG files made in memory, so that the expected
 * figures, heatmap colours and offsets can be worked out by hand. PageFixture writes the two
 * files, shows the page and waits until loading ends in a result or an error; the tests then use
 * keys, mouse events, sliders or setters and read the page's state back. State checked before that
 * wait belongs to a load still running.
 */
#include "views/image/image_compare_page.h"

#include "support/temp_dir.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/progress_panel.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;

// A thin space looks like an ordinary one in source, so it is built from its code point.
const QString kThin = QString(QChar(0x2009));

// PNG is lossless, so the pixels come back exactly. Flipping bit 0x40 changes the red of the odd
// pixel by exactly 64, up or down: 100 becomes 36.
QByteArray png(int width, int height, QColor colour, std::optional<QPoint> odd = std::nullopt) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    if (odd)
        image.setPixelColor(*odd, QColor(colour.red() ^ 0x40, colour.green(), colour.blue()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct PageFixture {
    PageFixture(const QByteArray& left, const QByteArray& right)
        : leftPath(dir.write(QStringLiteral("left.png"), left)),
          rightPath(dir.write(QStringLiteral("right.png"), right)), page(leftPath, rightPath) {
        page.resize(900, 500);
        page.show();
    }
    // Waits for either outcome, so a failed load ends the wait too; a test that needs a result has
    // to check for it.
    void waitFinished() { QTRY_VERIFY(page.result() || page.error()); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(page.compareView(), Qt::Key(key), modifiers);
    }

    // The order counts: the paths are written into dir, and the page is built from the paths.
    TempDir dir;
    QString leftPath;
    QString rightPath;
    ImageComparePage page;
};

TEST(ImageComparePageTest, IdenticalImagesShowZeroFiguresAndABlackHeatmap) {
    const QByteArray image = png(8, 6, QColor(30, 60, 90));
    PageFixture f(image, image);
    EXPECT_EQ(f.page.progressPanel()->message(), u"Loading images…"_s);
    f.waitFinished();
    EXPECT_FALSE(f.page.tickerActive());
    EXPECT_EQ(f.page.toolbarFigures(),
              (QStringList{u"RMSE"_s + kThin + u"0.0"_s, u"Max"_s + kThin + u"Δ"_s + kThin + u"0"_s,
                           u"0.0%"_s + kThin + u"differ"_s}));
    EXPECT_FALSE(f.page.figureIsWarning(0));
    EXPECT_TRUE(f.page.modeToggleShown());
    EXPECT_FALSE(f.page.intensityControlsShown());
    f.page.setHeatmapMode(true);
    EXPECT_TRUE(f.page.intensityControlsShown());
    const QImage shown = f.page.heatmapView()->shownImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(3, 3), QColor(0, 0, 0));
}

TEST(ImageComparePageTest, OnePixelOffAndDifferentSizesShowInTheFigures) {
    {
        PageFixture f(png(10, 10, QColor(100, 0, 0)), png(10, 10, QColor(100, 0, 0), QPoint(2, 2)));
        f.waitFinished();
        // One of 100 pixels differs, which gives 1.0%, and its red is off by 64.
        const QStringList figures = f.page.toolbarFigures();
        ASSERT_EQ(figures.size(), 3);
        EXPECT_EQ(figures[1], u"Max"_s + kThin + u"Δ"_s + kThin + u"64"_s);
        EXPECT_EQ(figures[2], u"1.0%"_s + kThin + u"differ"_s);
        f.page.setHeatmapMode(true);
        f.page.setIntensity(1);
        EXPECT_EQ(f.page.heatmapView()->shownImage().pixelColor(2, 2), QColor(64, 0, 0));
        // 64 times 20 is 1280, which is cut off at 255.
        f.page.setIntensity(20);
        EXPECT_EQ(f.page.heatmapView()->shownImage().pixelColor(2, 2), QColor(255, 0, 0));
    }
    PageFixture g(png(10, 10, Qt::white), png(12, 10, Qt::white));
    g.waitFinished();
    // The size warning is put in front as a fourth figure, so the others move up by one and keep
    // their normal look.
    ASSERT_EQ(g.page.toolbarFigures().size(), 4);
    EXPECT_EQ(g.page.toolbarFigures()[0], u"Size mismatch"_s);
    EXPECT_TRUE(g.page.figureIsWarning(0));
    EXPECT_FALSE(g.page.figureIsWarning(1));
}

TEST(ImageComparePageTest, ArrowKeysAndTheResetButtonMoveTheOverlay) {
    const QByteArray image = png(8, 8, Qt::gray);
    PageFixture f(image, image);
    f.waitFinished();
    EXPECT_FALSE(f.page.resetButtonShown());
    f.key(Qt::Key_Right);
    EXPECT_EQ(f.page.offset(), QPointF(1, 0));
    EXPECT_TRUE(f.page.resetButtonShown());
    // Shift makes the step 10 instead of 1: from 1 the offset goes to 11, and Down adds 1 to y.
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.page.offset(), QPointF(11, 1));
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Left, Qt::ShiftModifier);
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.page.offset(), QPointF(0, 0));
    EXPECT_FALSE(f.page.resetButtonShown()); // back exactly: the button goes
    f.key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(f.page.offset(), QPointF(0, -10));
    // A repeat moves it too.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(f.page.compareView(), &repeat);
    EXPECT_EQ(f.page.offset(), QPointF(0, -11));
    f.page.resetButton()->click();
    EXPECT_EQ(f.page.offset(), QPointF(0, 0));
    EXPECT_FALSE(f.page.resetButtonShown());
}

TEST(ImageComparePageTest, DraggingTheOverlayMovesTheRightImage) {
    const QByteArray image = png(8, 8, Qt::gray);
    PageFixture f(image, image);
    f.waitFinished();
    QWidget* overlay = reinterpret_cast<QWidget*>(f.page.overlayView());
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    // The event is built by hand to report the left button as held during the move. From (50, 50)
    // to (57, 46) the offset is 7 and -4.
    QMouseEvent move(QEvent::MouseMove, QPointF(57, 46), overlay->mapToGlobal(QPointF(57, 46)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &move);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(57, 46));
    EXPECT_EQ(f.page.offset(), QPointF(7, -4));
}

TEST(ImageComparePageTest, TheOpacitySliderAndNewPathsResetButKeepTheIntensity) {
    const QByteArray image = png(8, 8, Qt::gray);
    PageFixture f(image, image);
    f.waitFinished();
    EXPECT_DOUBLE_EQ(f.page.opacity(), 0.5);
    // The opacity is the slider's share of its maximum, so a quarter gives 0.25 whatever the range
    // is.
    f.page.opacitySlider()->setValue(f.page.opacitySlider()->maximum() / 4);
    EXPECT_DOUBLE_EQ(f.page.opacity(), 0.25);
    f.page.setOffset(QPointF(3, 4));
    f.page.setHeatmapMode(true);
    f.page.intensitySlider()->setValue(f.page.intensitySlider()->maximum());
    EXPECT_DOUBLE_EQ(f.page.intensity(), 20);
    const QString other = f.dir.write(QStringLiteral("other.png"), png(4, 4, Qt::gray));
    // New paths drop the old result at once and put opacity, offset and mode back, before the new
    // load has finished. The intensity is kept.
    f.page.setPaths(other, f.rightPath);
    EXPECT_FALSE(f.page.result());
    EXPECT_DOUBLE_EQ(f.page.opacity(), 0.5);
    EXPECT_EQ(f.page.offset(), QPointF());
    EXPECT_FALSE(f.page.heatmapMode());
    EXPECT_DOUBLE_EQ(f.page.intensity(), 20);
    f.waitFinished();
    EXPECT_TRUE(f.page.result()->sizeMismatch);
}

TEST(ImageComparePageTest, AFileThatIsNoImageEndsTheLoadWithItsError) {
    PageFixture f("plain text", png(4, 4, Qt::gray));
    f.waitFinished();
    ASSERT_TRUE(f.page.error());
    // Just the fixed beginning is compared, leaving the wording of the reason open.
    EXPECT_TRUE(f.page.errorText().startsWith(u"Could not load images: "_s));
    EXPECT_FALSE(f.page.tickerActive());
}

} // namespace
} // namespace kestrany
