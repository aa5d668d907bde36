#pragma once

// Small self-contained controls of the side-by-side view's toolbar that the
// view places beside its counters: the export button with its menu of
// formats, and the bookmarks button that opens the bookmarks panel. Each is
// rebuilt from its fields; its callbacks run on the user's action and do
// nothing else. UI thread only.

#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>

namespace kestrany {

// The look the toolbar buttons share: a box with corner radius 3, transparent,
// tinted with the accent while the pointer is over it.
class ToolbarHoverButton : public QWidget {
    Q_OBJECT
  public:
    ToolbarHoverButton(std::function<void()> onTap, double hoverOpacity, QWidget* parent);
    bool isHovered() const { return hovered_; }
    // What a tap does.
    void tap();

  protected:
    void paintBox(QPainter& painter) const;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void()> onTap_;
    double hoverOpacity_;
    bool hovered_ = false;
};

// Download icon 13 px, 4 px, the label 10 px "Courier New", both in the
// secondary text colour; tooltip after 600 ms.
class ExportButton : public ToolbarHoverButton {
    Q_OBJECT
  public:
    ExportButton(const QString& label, const QString& tooltip, std::function<void()> onTap,
                 QWidget* parent = nullptr);
    QString label() const { return label_; }
    QSize sizeHint() const override;
    void setTexts(const QString& label, const QString& tooltip);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_;
};

// Bookmark icon 13 px, 4 px, the count 10 px bold "Courier New", both in the
// accent; tooltip the bookmarks title.
class BookmarksButton : public ToolbarHoverButton {
    Q_OBJECT
  public:
    BookmarksButton(std::function<void()> onTap, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int count_ = 0;
};

// One entry of the export menu: a 36 px row, 16 px in from both ends, the icon
// at 15 px in the secondary text colour, then the label 12 px "Courier New".
class ExportOptionRow : public QWidget {
    Q_OBJECT
  public:
    ExportOptionRow(const QString& icon, const QString& label, std::function<void()> onTap,
                    QWidget* parent = nullptr);
    QString label() const { return label_; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString icon_;
    QString label_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// The pop-up list of the two formats; a choice closes it and then hands on
// "html" or "patch". Deletes itself once closed.
class ExportMenu : public QFrame {
    Q_OBJECT
  public:
    ExportMenu(std::function<void(const QString& format)> onExport, QWidget* parent);
    QList<ExportOptionRow*> rows() const;
    void popupAt(const QPoint& globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
    ExportOptionRow* html_ = nullptr;
    ExportOptionRow* patch_ = nullptr;
};

// The export button and its menu together: a tap opens the menu below the
// button. The view shows it only while it has an export callback.
class ExportControl : public ExportButton {
    Q_OBJECT
  public:
    ExportControl(std::function<void(const QString& format)> onExport, QWidget* parent = nullptr);
    void setOnExport(std::function<void(const QString& format)> onExport);
    // What a tap does; returns the open menu.
    ExportMenu* openMenu();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    std::function<void(const QString&)> onExport_;
};

} // namespace kestrany
