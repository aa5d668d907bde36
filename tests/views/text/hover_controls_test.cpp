/*
 * Drives hover buttons with hand-made enter and leave events and checks how hovering, a fixed
 * colour and a missing action decide whether a button is active and how its icon is coloured.
 * Events are sent synchronously, so each expectation can follow its event directly. Fills are
 * checked by painting into an image and probing single pixels, for the coloured button and for the
 * fold bar alike.
 */
#include "views/text/hover_controls.h"

#include "ui/views/palette.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

void sendEnter(QWidget& widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&widget, &enter);
}

void sendLeave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

TEST(GutterIconButtonTest, AnEnabledButtonIsActiveWhileHoveredAndTaps) {
    int taps = 0;
    GutterIconButton button(u"chevron_right"_s, u"Copy"_s, [&] { ++taps; });
    button.resize(button.sizeHint());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.isActive());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.iconColour(), paletteOf(&button).textSecondary);
    sendEnter(button);
    EXPECT_TRUE(button.isActive());
    EXPECT_EQ(button.iconColour(), AppColours::accent);
    sendLeave(button);
    EXPECT_FALSE(button.isActive());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button.sizeHint().height(), GutterIconButton::kHeight);
}

// A button given its own colour counts as active from the start, so no enter event is sent here.
TEST(GutterIconButtonTest, AColouredButtonIsActiveWithoutThePointer) {
    const QColor blue(0x25, 0x63, 0xEB);
    // No glyph, so that only the button's own fill is under the probe.
    GutterIconButton button(
        QString(), QString(), [] {}, blue);
    EXPECT_TRUE(button.isActive());
    EXPECT_EQ(button.iconColour(), blue);
    button.resize(20, 20);
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the button's translucent fill blends
    // with the black image.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Filled with the colour at 18 % inside its 1 px outline.
    const QColor fill = image.pixelColor(3, 10);
    // Over black only the fill's share remains: 0xEB is 235, and 18 % of it gives 42, so 39 to 45
    // passes.
    EXPECT_NEAR(fill.blue(), int(0xEB * 0.18), 3);
}

TEST(GutterIconButtonTest, ADisabledButtonIgnoresThePointer) {
    GutterIconButton button(u"chevron_left"_s, QString(), {});
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    sendEnter(button);
    EXPECT_FALSE(button.isHovered());
    EXPECT_FALSE(button.isActive());
    EXPECT_EQ(button.iconColour(), paletteOf(&button).textMuted);
    // Giving it an action enables it.
    button.setOnTap([] {});
    EXPECT_TRUE(button.isEnabled());
}

TEST(FoldBarTest, BandColourAtRestRaisedSurfaceWhileHovered) {
    for (const AppPalette* palette : {&AppPalette::dark(), &AppPalette::light()}) {
        for (const bool hovered : {false, true}) {
            QImage image(300, 24, QImage::Format_ARGB32_Premultiplied);
            // Magenta shows up any corner the bar leaves unpainted, as both probes sit 2 px in
            // from opposite corners.
            image.fill(Qt::magenta);
            QPainter painter(&image);
            paintFoldBar(painter, QRectF(0, 0, 300, 24), u"··· 9 lines unchanged ···"_s, hovered,
                         *palette);
            painter.end();
            const QColor expected = hovered ? palette->surfaceRaised : palette->backgroundDeep;
            EXPECT_EQ(image.pixelColor(2, 2), expected);
            EXPECT_EQ(image.pixelColor(297, 21), expected);
        }
    }
}

} // namespace
} // namespace kestrany
