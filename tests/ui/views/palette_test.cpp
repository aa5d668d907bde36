/*
 * Pins the colours of the dark and light palettes, checks that the theme built from a palette
 * carries them, and tests the focus ring pixel by pixel. The palettes are shared objects, so the
 * theme tests compare addresses to tell which one a widget uses. Installing a theme changes the
 * whole application, so the fixture puts the dark one back after each of its tests.
 */
#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// One palette field with its expected value in both palettes. The member pointer lets a single
// loop read any field from either palette. In 0x2A22C55E the alpha is 2A, red 22, green C5 and
// blue 5E, the same layout that rgba() returns, so the numbers compare directly.
struct PaletteRow {
    const char* field;
    QColor AppPalette::*member;
    quint32 dark; // #AARRGGBB
    quint32 light;
};

// Opaque colours carry FF as their alpha.
const PaletteRow paletteRows[] = {
    {"background", &AppPalette::background, 0xFF16171E, 0xFFEDEEF1},
    {"surface", &AppPalette::surface, 0xFF1D1E27, 0xFFFFFFFF},
    {"surfaceRaised", &AppPalette::surfaceRaised, 0xFF22232D, 0xFFF8F8FA},
    {"border", &AppPalette::border, 0xFF2E2F3C, 0xFFD1D1D8},
    {"text", &AppPalette::text, 0xFFE8E9F0, 0xFF2C2D3A},
    {"textSecondary", &AppPalette::textSecondary, 0xFF8D8F9E, 0xFF6C6E7E},
    {"textMuted", &AppPalette::textMuted, 0xFF484A5A, 0xFFA0A3B1},
    {"gutterText", &AppPalette::gutterText, 0xFF484A5A, 0xFFA0A3B1},
    {"backgroundDeep", &AppPalette::backgroundDeep, 0xFF13141A, 0xFFE4E5E9},
    {"accent", &AppPalette::accent, 0xFFF85000, 0xFFF85000},
    {"info", &AppPalette::info, 0xFF22D3EE, 0xFF22D3EE},
    {"addedBackground", &AppPalette::addedBackground, 0x2A22C55E, 0xFFDCFCE7},
    {"addedStrong", &AppPalette::addedStrong, 0xFF16A34A, 0xFF15803D},
    {"addedText", &AppPalette::addedText, 0xFF4ADE80, 0xFF15803D},
    {"removedBackground", &AppPalette::removedBackground, 0x2AEF4444, 0xFFFEE2E2},
    {"removedStrong", &AppPalette::removedStrong, 0xFFDC2626, 0xFFB91C1C},
    {"removedText", &AppPalette::removedText, 0xFFF87171, 0xFFB91C1C},
    {"modifiedBackground", &AppPalette::modifiedBackground, 0x2AF59E0B, 0xFFFEF3C7},
    {"modifiedStrong", &AppPalette::modifiedStrong, 0xFFD97706, 0xFFB45309},
    {"modifiedText", &AppPalette::modifiedText, 0xFFFBBF24, 0xFFB45309},
    {"movedBackground", &AppPalette::movedBackground, 0x1A64748B, 0xFFE2E8F0},
    {"movedStrong", &AppPalette::movedStrong, 0xFF64748B, 0xFF475569},
    {"movedText", &AppPalette::movedText, 0xFF94A3B8, 0xFF334155},
    {"scrollbarThumb", &AppPalette::scrollbarThumb, 0xFF6B6C7E, 0xFF888899},
    {"leftBackground", &AppPalette::leftBackground, 0x332D1B69, 0xFFEDE9FE},
    {"leftStrong", &AppPalette::leftStrong, 0xFFA78BFA, 0xFF7C3AED},
    {"leftText", &AppPalette::leftText, 0xFFC4B5FD, 0xFF5B21B6},
    {"rightBackground", &AppPalette::rightBackground, 0x33064E3B, 0xFFD1FAE5},
    {"rightStrong", &AppPalette::rightStrong, 0xFF34D399, 0xFF059669},
    {"rightText", &AppPalette::rightText, 0xFF6EE7B7, 0xFF065F46},
};

TEST(AppPaletteTest, EveryColourOfBothPalettes) {
    // The 30 is written by hand and equals the number of rows above. A new field breaks the build
    // here until the number is raised, and its row has to be added at the same time.
    static_assert(sizeof(AppPalette) == 30 * sizeof(QColor),
                  "a palette field without a row in the table");
    for (const PaletteRow& row : paletteRows) {
        SCOPED_TRACE(row.field);
        // rgba() is compared rather than rgb(), which would set the alpha to FF and hide a wrong
        // value in the translucent dark backgrounds.
        EXPECT_EQ((AppPalette::dark().*row.member).rgba(), row.dark);
        EXPECT_EQ((AppPalette::light().*row.member).rgba(), row.light);
    }
    // of() hands out the same objects as dark() and light(), not copies; the address comparisons
    // in the theme tests rest on that.
    EXPECT_EQ(&AppPalette::of(Brightness::dark), &AppPalette::dark());
    EXPECT_EQ(&AppPalette::of(Brightness::light), &AppPalette::light());
}

QApplication& application() {
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Every test leaves the dark theme installed, as the other tests expect.
class AppThemeTest : public ::testing::Test {
  protected:
    // Runs after each test of the fixture, also when an expectation failed, so a light theme does
    // not leak into the next one.
    void TearDown() override {
        applyAppTheme(application(), buildAppTheme(AppPalette::dark(), Brightness::dark));
    }
};

TEST_F(AppThemeTest, PaletteOfFollowsTheInstalledThemeEverywhere) {
    applyAppTheme(application(), buildAppTheme(AppPalette::dark(), Brightness::dark));
    // Parents are declared before their children. The children are destroyed first and leave their
    // parent, which would otherwise try to delete objects on the stack.
    QWidget home;
    QDialog dialog(&home);
    QWidget insideDialog(&dialog);
    EXPECT_EQ(&paletteOf(&home), &AppPalette::dark());
    EXPECT_EQ(&paletteOf(&insideDialog), &AppPalette::dark());
    // Without a widget to start from, the palette of the installed theme is still returned.
    EXPECT_EQ(&paletteOf(nullptr), &AppPalette::dark());

    // Switching the theme recolours widgets that already exist.
    applyAppTheme(application(), buildAppTheme(AppPalette::light(), Brightness::light));
    QCoreApplication::sendPostedEvents(); // before the next frame
    EXPECT_EQ(&paletteOf(&home), &AppPalette::light());
    EXPECT_EQ(&paletteOf(&insideDialog), &AppPalette::light());
}

TEST_F(AppThemeTest, TheThemeCarriesThePalettesColours) {
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        const AppPalette& p = AppPalette::of(brightness);
        const AppTheme theme = buildAppTheme(p, brightness);
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        // The primary colour and the black on top of it are the same in both themes; the fields
        // compared with p change with the palette.
        EXPECT_EQ(theme.scheme.primary, QColor(0xF8, 0x50, 0x00));
        EXPECT_EQ(theme.scheme.onPrimary, QColor(0, 0, 0));
        EXPECT_EQ(theme.scheme.error, p.removedText);
        EXPECT_EQ(theme.scheme.surface, p.surface);
        EXPECT_EQ(theme.scheme.onSurface, p.text);
        EXPECT_EQ(theme.palette.color(QPalette::Window), p.background);
        EXPECT_EQ(theme.palette.color(QPalette::Base),
                  p.background); // text fields are filled with it
        EXPECT_EQ(theme.palette.color(QPalette::Text), p.text);
        EXPECT_EQ(theme.palette.color(QPalette::PlaceholderText), p.textMuted);
        EXPECT_EQ(theme.divider, p.border);
        EXPECT_EQ(theme.appBarBackground, p.surface);
        EXPECT_EQ(theme.appBarTitle.font.pixelSize(), 13);
        EXPECT_EQ(theme.appBarTitle.font.weight(), QFont::DemiBold);
        EXPECT_EQ(theme.bodyMedium.font.pixelSize(), 13);
        EXPECT_EQ(theme.bodySmall.colour, p.textSecondary);
        EXPECT_EQ(theme.hint.colour, p.textMuted);
        // The style sheet names the palette's own colours, not fixed ones.
        const QString thumb = QStringLiteral("rgba(%1, %2, %3, 255)")
                                  .arg(p.scrollbarThumb.red())
                                  .arg(p.scrollbarThumb.green())
                                  .arg(p.scrollbarThumb.blue());
        // For the dark palette, 0xFF6B6C7E becomes rgba(107, 108, 126, 255).
        EXPECT_TRUE(theme.styleSheet.contains(thumb)) << theme.styleSheet.toStdString();
        // No @ may remain in the finished style sheet.
        EXPECT_FALSE(theme.styleSheet.contains(QLatin1Char('@')));
    }
}

// Paints a ring on a 20 by 20 square of the given colour and returns the ring's colour. The
// surface is used twice: as the fill, and as the argument from which the ring colour is chosen.
// Along the way it checks the width on the left edge: columns 0 and 1 match, column 2 is still the
// surface.
QRgb ringPixel(const QColor& surfaceUnder) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(surfaceUnder);
    QPainter painter(&image);
    paintFocusRing(painter, QRectF(0, 0, 20, 20), surfaceUnder);
    // Painting is finished before any pixel is read.
    painter.end();
    EXPECT_EQ(image.pixel(1, 10), image.pixel(0, 10)) << "the ring is 2 px wide, inside the bounds";
    EXPECT_EQ(image.pixel(2, 10), surfaceUnder.rgb()) << "nothing painted inside the ring";
    return image.pixel(0, 0); // square corner
}

TEST(FocusRingTest, AccentOnOrdinarySurfacesWhiteOnTheAccent) {
    EXPECT_EQ(ringPixel(AppPalette::dark().surface), AppColours::accent.rgb());
    EXPECT_EQ(ringPixel(AppPalette::light().background), AppColours::accent.rgb());
    // An accent ring would be invisible on an accent surface, so white takes its place there.
    EXPECT_EQ(ringPixel(AppColours::accent), qRgb(255, 255, 255));
}

} // namespace
