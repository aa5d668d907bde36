/*
 * Tests the shortcuts table and the card that displays it, including how it closes and whether its
 * texts fit. showKeyboardShortcuts does not return until the card is closed, so each test queues a
 * zero timer first; its callback runs while the card is open, inspects it and closes it. A
 * callback that left the card open would keep the call from returning.
 */
#include "ui/views/keyboard_shortcuts_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(KeyboardShortcutsDialog, TableHasFifteenRowsInOrder) {
    const auto& rows = keyboardShortcutRows();
    // An ASSERT, because the fixed index 8 below needs the rows to exist.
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
    // The texts are copied before closer runs, so they remain usable once the card and its labels
    // are gone.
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
    // Shows that the callback got to its end. A failed ASSERT inside the lambda leaves only the
    // lambda, not this function.
    EXPECT_TRUE(closedByUs);
    return shownTexts;
}

TEST(KeyboardShortcutsDialog, ClosesByItsButtonOrAClickOutside) {
    const QStringList texts = openAndClose([](QWidget&, QWidget& dialog) {
        // The button is found by its class name. Comparing with a QByteArray compares the
        // characters, where two plain char pointers would compare addresses.
        for (QWidget* child : dialog.findChildren<QWidget*>())
            if (child->metaObject()->className() == QByteArray("kestrany::AppTextButton"))
                QTest::mouseClick(child, Qt::LeftButton);
    });
    EXPECT_TRUE(texts.contains(u"Keyboard Shortcuts"_qs));
    EXPECT_TRUE(texts.contains(u"Select/compare files (dir view)"_qs));
    EXPECT_TRUE(texts.contains(u"Ctrl+Shift+Z / Ctrl+Y"_qs));

    // The point (5, 5) lies near the corner of the layer, outside the card.
    openAndClose([](QWidget& window, QWidget&) {
        QTest::mouseClick(window.findChild<QWidget*>(u"keyboardShortcutsLayer"_qs), Qt::LeftButton,
                          {}, QPoint(5, 5));
    });
    // Escape, sent to the layer, is a third way to close it.
    openAndClose([](QWidget&, QWidget& layer) { QTest::keyClick(&layer, Qt::Key_Escape); });
}

// At the smallest window the program allows and at its default size the card
// shows every text whole: no horizontal scrolling, no label narrower than its
// text, none reaching past the visible part of the table.
TEST(KeyboardShortcutsDialog, ShowsEveryTextWholeAtTheSmallestAndTheDefaultWindow) {
    for (const QSize windowSize : {QSize(820, 400), QSize(1200, 800)}) {
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(windowSize.width()).arg(windowSize.height()).toStdString());
        QWidget window;
        window.resize(windowSize);
        window.show();
        bool checked = false;
        QTimer::singleShot(0, [&] {
            QCoreApplication::sendPostedEvents(); // the layouts settle
            QWidget* layer = window.findChild<QWidget*>(u"keyboardShortcutsLayer"_qs);
            ASSERT_NE(layer, nullptr);
            QWidget* card = layer->findChild<QWidget*>(u"keyboardShortcutsDialog"_qs);
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(window.rect().contains(card->geometry()));
            auto* scroll = card->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            QWidget* viewport = scroll->viewport();
            int labels = 0;
            for (const QLabel* label : card->findChildren<QLabel*>()) {
                ++labels;
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                // The title is outside the scroll area, so the viewport limits do not apply to it.
                if (!scroll->widget()->isAncestorOf(label))
                    continue;
                const QRect shown(label->mapTo(viewport, QPoint(0, 0)), label->size());
                EXPECT_GE(shown.left(), 0) << label->text().toStdString();
                // QRect::right() is the last column inside the rectangle, so in a viewport 500
                // wide the limit is 499.
                EXPECT_LE(shown.right(), viewport->width() - 1) << label->text().toStdString();
            }
            EXPECT_EQ(labels, 1 + 2 * 15); // the title and both cells of every row
            layer->hide();
            checked = true;
            QTest::keyClick(layer, Qt::Key_Escape);
        });
        // Title and button label come from the caller, here longer than the English ones, while
        // the rows come from the table.
        showKeyboardShortcuts(&window, u"Tastenkombinationen"_qs, u"Schließen"_qs);
        EXPECT_TRUE(checked);
    }
}

} // namespace
} // namespace kestrany
