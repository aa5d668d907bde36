// How the tree's own controls look where the look carries meaning: failures
// on red, the destructive menu entry in the error colour, the focused rename
// outline half a pixel wider. Each is read back from the painted pixels.

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_rename_field.h"
#include "views/folders/dir_row_menu.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

int distance(QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
           std::abs(qBlue(a) - b.blue());
}

// Pixels of the image inside box that lie within tolerance of colour.
int pixelsNear(const QImage& image, const QRect& box, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (distance(image.pixel(x, y), colour) <= tolerance)
                ++count;
    return count;
}

// The application's dark theme with its style sheet, as the program runs.
class ThemedTest : public ::testing::Test {
  protected:
    ThemedTest()
        : savedSheet_(qApp->styleSheet()), savedPalette_(QApplication::palette()),
          savedFont_(QApplication::font()) {
        applyAppTheme(*qApp, buildAppTheme(AppPalette::dark(), Brightness::dark));
    }
    ~ThemedTest() override {
        qApp->setStyleSheet(savedSheet_);
        QApplication::setPalette(savedPalette_);
        QApplication::setFont(savedFont_);
    }

  private:
    QString savedSheet_;
    QPalette savedPalette_;
    QFont savedFont_;
};

using DirRowMenuTest = ThemedTest;

TEST_F(DirRowMenuTest, OnlyTheDeleteEntryIsDrawnInTheErrorColourAndTheKeysStillReachIt) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    const std::vector<DirMenuEntry> entries = {
        {DirMenuEntry::Action::copy, u"Copy 3 items to right"_s, false, false},
        {DirMenuEntry::Action::remove, u"Delete 3 items"_s, true, true},
        {DirMenuEntry::Action::rename, u"Rename"_s, false, true},
    };
    DirRowMenu menu(entries, &window);
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    const QColor error = AppPalette::dark().removedText;
    const int deleteRed = pixelsNear(shot, menu.actionGeometry(menu.actionOf(1)), error, 40);
    EXPECT_GT(deleteRed, 30);
    for (std::size_t index : {0u, 2u})
        EXPECT_EQ(pixelsNear(shot, menu.actionGeometry(menu.actionOf(index)), error, 40), 0)
            << index;
    EXPECT_EQ(menu.actionOf(1)->text(), u"Delete 3 items"_s);
    // Not the menu's default action: Enter on another entry runs that one.
    EXPECT_EQ(menu.defaultAction(), nullptr);

    QSignalSpy triggered(&menu, &QMenu::triggered);
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.activeAction(), menu.actionOf(1));
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].value<QAction*>()->data().toULongLong(), 1u);
}

using DirRenameFieldTest = ThemedTest;

TEST_F(DirRenameFieldTest, TheOutlineIsOnePixelWideAndOneAndAHalfWhileFocused) {
    QWidget window;
    window.resize(300, 100);
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 60, 100, 30);
    auto* field = new DirRenameField(&window);
    field->setGeometry(10, 10, 200, DirRenameField::kHeight);
    field->setText(u"report.txt"_s);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));

    const QColor accent = AppColours::accent;
    const QColor ground = AppPalette::dark().surface;
    const int middle = DirRenameField::kHeight / 2;
    // A column halfway between accent and ground is the half pixel of a
    // 1.5 px outline.
    const auto halfway = [&](QRgb pixel) {
        const QColor half((accent.red() + ground.red()) / 2, (accent.green() + ground.green()) / 2,
                          (accent.blue() + ground.blue()) / 2);
        return distance(pixel, half) <= 40;
    };

    QImage shot = field->grab().toImage();
    EXPECT_LE(distance(shot.pixel(0, middle), accent), 12);
    EXPECT_LE(distance(shot.pixel(1, middle), ground), 12);
    EXPECT_LE(distance(shot.pixel(field->width() - 2, middle), ground), 12);

    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    shot = field->grab().toImage();
    EXPECT_LE(distance(shot.pixel(0, middle), accent), 12);
    EXPECT_TRUE(halfway(shot.pixel(1, middle)))
        << QColor(shot.pixel(1, middle)).name().toStdString();
    EXPECT_TRUE(halfway(shot.pixel(field->width() - 2, middle)));
    EXPECT_LE(distance(shot.pixel(2, middle), ground), 12);
    // Neither the application's 2 px focus border nor its padding applies.
    EXPECT_EQ(field->height(), DirRenameField::kHeight);
}

using SnackBarToneTest = ThemedTest;

TEST_F(SnackBarToneTest, AFailureIsShownOnRedAndANoticeOnTheSurface) {
    QWidget window;
    window.resize(500, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const AppPalette& palette = paletteOf(&window);
    struct Case {
        SnackBarTone tone;
        QColor ground;
    };
    for (const Case& test : {Case{SnackBarTone::error, palette.removedStrong},
                             Case{SnackBarTone::notice, palette.surface}}) {
        QWidget* bar = showSnackBar(&window, u"Copy failed: disk full"_s, 3000, test.tone);
        EXPECT_EQ(shownSnackBarTone(&window), test.tone);
        const QImage shot = bar->grab().toImage();
        // Clipped with a hard edge: the corners are the ground too.
        for (const QPoint& point : {QPoint(0, shot.height() - 1), QPoint(shot.width() - 1, 5),
                                    QPoint(4, shot.height() / 2)})
            EXPECT_LE(distance(shot.pixel(point), test.ground), 6) << int(test.tone);
    }
    // The default keeps every existing caller on the surface colour.
    showSnackBar(&window, u"Exported"_s, 2000);
    EXPECT_EQ(shownSnackBarTone(&window), SnackBarTone::notice);
}

} // namespace
} // namespace kestrany
