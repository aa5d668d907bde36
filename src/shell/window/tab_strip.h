#pragma once

// The strip of open comparisons below the toolbar: one chip per tab in tab
// order, then a button for a new tab. Absent (hidden) while no tab is open.

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace kestrany {

class AppRoot;
class HoverFlag;
struct ComparisonTab;

// The small × of a chip.
class TabCloseButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit TabCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }
    // 0 idle … 1 hovered: the look fades over 100 ms.
    qreal hoverProgress() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HoverFlag* hover_;
};

// One tab: type icon, title (elided, the chip at most 260 px wide), the
// identical sign, and the close button. A click selects the tab.
class TabChip : public QAbstractButton {
    Q_OBJECT
  public:
    TabChip(const ComparisonTab& tab, bool active, QWidget* parent = nullptr);
    bool isActive() const { return active_; }
    QString iconName() const { return icon_; }
    bool showsIdentical() const { return identical_; }
    TabCloseButton* closeButton() const { return close_; }
    // 0 idle … 1 hovered: an inactive chip's fill fades in over 100 ms.
    qreal hoverProgress() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString icon_;
    bool active_;
    bool identical_;
    HoverFlag* hover_;
    TabCloseButton* close_;
};

// The + at the end of the strip.
class NewTabButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit NewTabButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 35); }
    // 0 idle … 1 hovered: the look fades over 120 ms.
    qreal hoverProgress() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HoverFlag* hover_;
};

class ComparisonTabStrip : public QWidget {
    Q_OBJECT
  public:
    explicit ComparisonTabStrip(AppRoot& root, QWidget* parent = nullptr);

    QList<TabChip*> chips() const;
    NewTabButton* newTabButton() const { return newTab_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    void closeTab(int index);

    AppRoot& root_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    NewTabButton* newTab_ = nullptr;
};

} // namespace kestrany
