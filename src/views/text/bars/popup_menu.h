#pragma once

// The pop-up list behind the algorithm chip and the encoding buttons: entries
// with a check-mark column, a label and an optional description (wrapped onto
// further lines when the menu is narrower than it, never cut short), separated
// by dividers. It opens without animation, closes on a choice, on
// Escape or on a click outside, and deletes itself once closed. Closing without
// a choice changes nothing.

#include <QFont>
#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace kestrany {

struct PopupMenuItem {
    QString label;
    QString description; // empty for a one-line entry
    bool current = false;
    bool enabled = true;
    // The label's font; its weight while the entry is current.
    QFont labelFont;
    QFont::Weight currentWeight = QFont::Normal;
    // The current entry's label in the accent instead of the text colour.
    bool accentCurrentLabel = false;
};

class PopupMenuEntry : public QWidget {
    Q_OBJECT
  public:
    PopupMenuEntry(PopupMenuItem item, std::function<void()> onChoose, QWidget* parent);
    const PopupMenuItem& item() const { return item_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    PopupMenuItem item_;
    std::function<void()> onChoose_;
    bool hovered_ = false;
};

class PopupMenu : public QFrame {
    Q_OBJECT
  public:
    // fixedWidth 0 sizes the menu to its entries.
    explicit PopupMenu(QWidget* parent, int fixedWidth = 0);

    // onChoose runs after the menu has closed, and only for an enabled entry.
    PopupMenuEntry* addEntry(PopupMenuItem item, std::function<void()> onChoose);
    void addDivider(int height);
    QList<PopupMenuEntry*> entries() const;

    // Shows the menu with its top-left corner at globalPos, kept on the screen.
    void popupAt(const QPoint& globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
};

} // namespace kestrany
