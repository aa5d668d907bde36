/*
 * Checks that a paste into PlainTextBox puts the clipboard's plain text at the cursor without
 * passing through insertFromMimeData. A box subclass counts calls of that virtual function while
 * still forwarding them, and one parameterised fixture repeats its cases through two key shortcuts
 * and the context menu. Middle clicks and the menu's Paste state have tests of their own. The
 * clipboard is shared by the whole process, so a test sets or clears it before it acts.
 */
#include "ui/views/plain_text_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using namespace Qt::StringLiterals;

namespace {

// Counts the calls that reach the mime-data path, which a paste must never take.
class RecordingBox : public PlainTextBox {
  public:
    int mimeInserts = 0;

  protected:
    void insertFromMimeData(const QMimeData* source) override {
        ++mimeInserts;
        PlainTextBox::insertFromMimeData(source);
    }
};

enum class PasteRoute { keys, shiftInsert, contextMenu };

void pasteBy(PasteRoute route, RecordingBox& box) {
    switch (route) {
    case PasteRoute::keys:
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        return;
    case PasteRoute::shiftInsert:
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
        return;
    case PasteRoute::contextMenu: {
        // The caller owns the menu and has to delete it. Paste is looked up by object name, which
        // does not depend on the visible text.
        std::unique_ptr<QMenu> menu(box.createContextMenu());
        auto* paste = menu->findChild<QAction*>(u"edit-paste"_s);
        // A read-only box offers no Paste at all.
        if (paste != nullptr && paste->isEnabled())
            paste->trigger();
        return;
    }
    }
}

class PlainTextBoxPasteTest : public ::testing::TestWithParam<PasteRoute> {
  protected:
    void SetUp() override {
        box.setPlainText(u"ab"_s);
        // textCursor() returns a copy, so the move takes effect once setTextCursor() hands it
        // back. Position 1 lies between a and b, which is why pasting X, newline, Y later yields
        // aX, newline, Yb.
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(1);
        box.setTextCursor(cursor);
        box.show();
        box.setFocus();
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    RecordingBox box;
};

TEST_P(PlainTextBoxPasteTest, EmptyClipboardPastesNothingAndSurvives) {
    QGuiApplication::clipboard()->clear();
    pasteBy(GetParam(), box);
    EXPECT_EQ(box.toPlainText(), u"ab"_s);
    EXPECT_EQ(box.mimeInserts, 0);
}

TEST_P(PlainTextBoxPasteTest, PastesClipboardTextAtCursorReplacingSelection) {
    QGuiApplication::clipboard()->setText(u"X\nY"_s);
    pasteBy(GetParam(), box);
    EXPECT_EQ(box.toPlainText(), u"aX\nYb"_s);
    EXPECT_EQ(box.mimeInserts, 0);

    // With the whole text selected, the same clipboard text has to replace it, not add to it.
    box.selectAll();
    pasteBy(GetParam(), box);
    EXPECT_EQ(box.toPlainText(), u"X\nY"_s);
}

TEST_P(PlainTextBoxPasteTest, ReadOnlyBoxIgnoresPaste) {
    QGuiApplication::clipboard()->setText(u"X"_s);
    box.setReadOnly(true);
    pasteBy(GetParam(), box);
    EXPECT_EQ(box.toPlainText(), u"ab"_s);
}

INSTANTIATE_TEST_SUITE_P(Routes, PlainTextBoxPasteTest,
                         ::testing::Values(PasteRoute::keys, PasteRoute::shiftInsert,
                                           PasteRoute::contextMenu));

TEST(PlainTextBoxTest, MiddleButtonNeverTakesTheMimeDataPath) {
    RecordingBox box;
    box.setPlainText(u"ab"_s);
    box.show();
    // X11 has a separate selection clipboard that a middle click pastes from, so both are emptied.
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(box.viewport(), Qt::MiddleButton, {}, QPoint(4, 4));
    EXPECT_EQ(box.toPlainText(), u"ab"_s);
    EXPECT_EQ(box.mimeInserts, 0);
}

TEST(PlainTextBoxTest, ContextMenuPasteDisabledWithoutClipboardText) {
    PlainTextBox box;
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> empty(box.createContextMenu());
    EXPECT_FALSE(empty->findChild<QAction*>(u"edit-paste"_s)->isEnabled());
    QGuiApplication::clipboard()->setText(u"x"_s);
    // A new menu is built after the text is set, so the test does not require an existing menu to
    // follow the clipboard.
    std::unique_ptr<QMenu> filled(box.createContextMenu());
    EXPECT_TRUE(filled->findChild<QAction*>(u"edit-paste"_s)->isEnabled());
    QGuiApplication::clipboard()->clear();
}

} // namespace
