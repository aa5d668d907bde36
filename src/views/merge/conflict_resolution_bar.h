#pragma once

// Small controls through which a change group is resolved: the bar above the
// first row of an open conflict group in the rows list, and the strip of the
// same three choices over an open conflict block of the output pane. Both
// offer the left version, the right version, or both with the left first;
// right first is offered only by the row cells' menus.

#include "diff/merge/three_way_merge.h"

#include <QWidget>

class QToolButton;

namespace kestrany {

// Three buttons "Accept left", "Accept right", "Both (L+R)" (object names
// "acceptLeft", "acceptRight", "acceptBoth") that report their mode.
class ResolveButtonStrip : public QWidget {
    Q_OBJECT
  public:
    explicit ResolveButtonStrip(QWidget* parent = nullptr);
    QToolButton* button(AcceptMode mode) const;
    // Sets the labels again, in the language of the scope above.
    void applyTexts();

  Q_SIGNALS:
    void accepted(AcceptMode mode);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QToolButton* left_;
    QToolButton* right_;
    QToolButton* both_;
};

// The bar of one open conflict group: a warning, the conflict label and the
// button strip, on the removed-line background with a thin line above and below.
class ConflictResolutionBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 26;

    explicit ConflictResolutionBar(QWidget* parent = nullptr);
    int changeGroup() const { return changeGroup_; }
    void setChangeGroup(int group) { changeGroup_ = group; }
    ResolveButtonStrip* buttons() const { return strip_; }

  Q_SIGNALS:
    void accepted(int changeGroup, AcceptMode mode);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int changeGroup_ = 0;
    ResolveButtonStrip* strip_;
};

} // namespace kestrany
