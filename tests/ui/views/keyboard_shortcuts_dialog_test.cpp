#include "ui/views/keyboard_shortcuts_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(KeyboardShortcutsDialog, TableHasFifteenRowsInOrder) {
    const auto& rows = keyboardShortcutRows();
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.front(), std::make_pair(u"Save file"_qs, u"Ctrl+S"_qs));
    EXPECT_EQ(rows[8].second, u"Ctrl+1\u20139"_qs);
    EXPECT_EQ(rows.back(), std::make_pair(u"Keyboard shortcuts"_qs, u"Ctrl+?"_qs));
}

// Opens the card over a window and closes it with closer once it shows.
template <typename Closer> QStringList openAndClose(Closer closer) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    QStringList shownTexts;
    bool closedByUs = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = window.findChild<QWidget*>(u"keyboardShortcutsLayer"_qs);
        ASSERT_NE(dialog, nullptr);
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            shownTexts << label->text();
        closer(window, *dialog);
        closedByUs = true;
    });
    showKeyboardShortcuts(&window, u"Keyboard Shortcuts"_qs, u"Close"_qs);
    EXPECT_TRUE(closedByUs);
    return shownTexts;
}

TEST(KeyboardShortcutsDialog, ClosesByItsButtonOrAClickOutside) {
    const QStringList texts = openAndClose([](QWidget&, QWidget& dialog) {
        for (QWidget* child : dialog.findChildren<QWidget*>())
            if (child->metaObject()->className() == QByteArray("kestrany::AppTextButton"))
                QTest::mouseClick(child, Qt::LeftButton);
    });
    EXPECT_TRUE(texts.contains(u"Keyboard Shortcuts"_qs));
    EXPECT_TRUE(texts.contains(u"Select/compare files (dir view)"_qs));
    EXPECT_TRUE(texts.contains(u"Ctrl+Shift+Z / Ctrl+Y"_qs));

    openAndClose([](QWidget& window, QWidget&) {
        QTest::mouseClick(window.findChild<QWidget*>(u"keyboardShortcutsLayer"_qs), Qt::LeftButton,
                          {}, QPoint(5, 5));
    });
    openAndClose([](QWidget&, QWidget& layer) { QTest::keyClick(&layer, Qt::Key_Escape); });
}

} // namespace
} // namespace kestrany
