#pragma once

#include <QPlainTextEdit>

class QMenu;

namespace kestrany {

// A multi-line plain-text field whose pastes read the clipboard through
// QClipboard::text() only. QPlainTextEdit's own paste paths (the paste keys,
// the context menu's Paste, the X11 middle-button paste) go through the
// clipboard's QMimeData, which some Qt versions dereference when no
// application owns the clipboard, ending the program. Every editable
// multi-line text box of the program is one of these.
class PlainTextBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit PlainTextBox(QWidget* parent = nullptr);

    // Inserts the clipboard's text (or the X11 selection's) at the cursor,
    // replacing the selection; nothing when the box is read-only or the
    // clipboard holds no text.
    void pasteText(bool fromSelection = false);

    // The context menu the box shows: the standard editing entries, with
    // Paste going through pasteText(). The caller owns the menu.
    QMenu* createContextMenu();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Drops still arrive as mime data; a missing source inserts nothing.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    bool middlePastes() const;
};

} // namespace kestrany
