#pragma once

// The one-line field that edits a name in place in the tree: 22 px high,
// 12 px text, 4 x 2 px inner spacing inside an accent outline with corner
// radius 3 that is 1 px wide, and 1.5 px wide while the field has the focus.
// A style sheet border can only be whole pixels, so the outline is painted.

#include <QLineEdit>

namespace kestrany {

class DirRenameField : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int kHeight = 22;
    static constexpr qreal kBorderWidth = 1.0;
    static constexpr qreal kFocusedBorderWidth = 1.5;

    explicit DirRenameField(QWidget* parent = nullptr);

    // The width the outline is drawn with now.
    qreal borderWidth() const { return hasFocus() ? kFocusedBorderWidth : kBorderWidth; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyColours();
};

} // namespace kestrany
