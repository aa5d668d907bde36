/*
 * An editor that takes in plain text only, whichever way it arrives. The paste key, the menu entry
 * and the middle button end in pasteText, which reads the clipboard's text, while mime data handed
 * over by the base class goes through insertFromMimeData with the same effect. The event handlers
 * catch the paste key and the middle button before QPlainTextEdit can act on them and pass the
 * rest on. The context menu is built anew for each request, from the state at that moment.
 */
#include "ui/views/plain_text_box.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace kestrany {

namespace {

// The toolkit's own wording of the editing entries, so the menu reads as the
// standard one does in the installed translations.
QString toolkitText(const char* text) {
    // The text is the lookup key together with the context, so it has to match the toolkit's
    // source string exactly, ampersand included; otherwise it comes back untranslated.
    return QCoreApplication::translate("QWidgetTextControl", text);
}

QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
    const QKeySequence sequence(key);
    if (sequence.isEmpty())
        return text;
    // QMenu shows what follows the tab in its shortcut column. This is only text: the action gets
    // no shortcut of its own that could compete with the editor's key handling.
    return text + u'\t' + sequence.toString(QKeySequence::NativeText);
}

} // namespace

PlainTextBox::PlainTextBox(QWidget* parent) : QPlainTextEdit(parent) {}

void PlainTextBox::pasteText(bool fromSelection) {
    if (isReadOnly())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    const QString text =
        clipboard->text(fromSelection ? QClipboard::Selection : QClipboard::Clipboard);
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    // Replaces the selection, if there is one.
    cursor.insertText(text);
    // textCursor() returns a copy, so the moved cursor has to be set back or the visible one would
    // not follow the edit as intended.
    setTextCursor(cursor);
    ensureCursorVisible();
}

// False on platforms without a separate mouse selection, where a middle click then does nothing.
bool PlainTextBox::middlePastes() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return !isReadOnly() && clipboard != nullptr && clipboard->supportsSelection();
}

void PlainTextBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        pasteText();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PlainTextBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        // Taken whole: the base class would paste the selection on release
        // through its mime data.
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void PlainTextBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        if (middlePastes()) {
            // The text goes in where the pointer is, not at the old cursor, so the cursor is moved
            // first; this also drops the selection, which would otherwise be replaced.
            setTextCursor(cursorForPosition(event->position().toPoint()));
            pasteText(true);
        }
        // Returns even when nothing was pasted, so the base class does not see a release whose
        // press it never got.
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

QMenu* PlainTextBox::createContextMenu() {
    auto* menu = new QMenu(this);
    // Decides which entries exist: a read-only box offers only Copy and Select All.
    const bool editable = !isReadOnly();
    const bool hasSelection = textCursor().hasSelection();
    if (editable) {
        QAction* undoAction = menu->addAction(
            withShortcut(toolkitText("&Undo"), QKeySequence::Undo), this, [this] { undo(); });
        undoAction->setEnabled(document()->isUndoAvailable());
        QAction* redoAction = menu->addAction(
            withShortcut(toolkitText("&Redo"), QKeySequence::Redo), this, [this] { redo(); });
        redoAction->setEnabled(document()->isRedoAvailable());
        menu->addSeparator();
        QAction* cutAction = menu->addAction(withShortcut(toolkitText("Cu&t"), QKeySequence::Cut),
                                             this, [this] { cut(); });
        cutAction->setEnabled(hasSelection);
    }
    QAction* copyAction = menu->addAction(withShortcut(toolkitText("&Copy"), QKeySequence::Copy),
                                          this, [this] { copy(); });
    copyAction->setEnabled(hasSelection);
    if (editable) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        QAction* pasteAction =
            menu->addAction(withShortcut(toolkitText("&Paste"), QKeySequence::Paste), this,
                            [this] { pasteText(); });
        pasteAction->setObjectName(u"edit-paste"_s);
        // A clipboard with no text, such as one holding just a picture, leaves the entry disabled.
        pasteAction->setEnabled(clipboard != nullptr && !clipboard->text().isEmpty());
        QAction* deleteAction = menu->addAction(toolkitText("Delete"), this, [this] {
            QTextCursor cursor = textCursor();
            cursor.removeSelectedText();
            setTextCursor(cursor);
        });
        deleteAction->setEnabled(hasSelection);
    }
    menu->addSeparator();
    QAction* selectAllAction =
        menu->addAction(withShortcut(toolkitText("Select All"), QKeySequence::SelectAll), this,
                        [this] { selectAll(); });
    selectAllAction->setEnabled(!document()->isEmpty());
    return menu;
}

void PlainTextBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    // popup() returns while the menu is still open, so the menu has to delete itself on closing;
    // otherwise each right click would leave one behind as a child of the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool PlainTextBox::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr && source->hasText();
}

void PlainTextBox::insertFromMimeData(const QMimeData* source) {
    // Checks for read-only itself, as pasteText does, because the insertion through a cursor is
    // not stopped by that setting.
    if (source == nullptr || !source->hasText() || isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace kestrany
