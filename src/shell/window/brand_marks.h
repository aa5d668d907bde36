#pragma once

// The program's marks: the logo mark (a rounded triangle in a warm three-colour
// gradient), its small badge, the two-coloured wordmark, and the start page's
// dotted background and corner brackets.
//
// Each look is a paint function that widgets, tests and exports share; the
// widgets only set up the painter and call it.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

class QPainter;

namespace kestrany {

// The mark is drawn in design units of a 512 × 512 square. This maps that
// square, centred and as large as fits, into a box of the given size.
QTransform logoMarkTransform(const QSizeF& box);

// Paints the mark into the box at the painter's origin; nothing when either side
// of the box is zero or less. Leaves the painter's state as it found it.
void paintLogoMark(QPainter& painter, const QSizeF& box);

// An L-shaped bracket in a box: its corner at the box's top or bottom, left or
// right corner, both arms running the full width or height, 1.5 px wide.
void paintCornerMark(QPainter& painter, const QSizeF& box, const QColor& colour, bool top,
                     bool left);

// The start page's dot grid: every 28 px from the top-left corner, including
// dots on the right and bottom edges when they fall exactly on them.
QList<QPointF> startBackgroundDotCentres(const QSizeF& page);
// Dots of radius 1 px at startBackgroundDotCentres.
void paintStartBackground(QPainter& painter, const QSizeF& page, const QColor& colour);

// The logo mark in an s × s box.
class LogoMark : public QWidget {
    Q_OBJECT
  public:
    explicit LogoMark(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(size_, size_); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
};

// The mark at 15 px on an accent-tinted rounded box.
class LogoBadge : public QWidget {
    Q_OBJECT
  public:
    explicit LogoBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// KESTRANY as KEST in the accent at the given weight and RANY in the secondary
// text colour at weight 300, side by side at minimal width.
class Wordmark : public QWidget {
    Q_OBJECT
  public:
    Wordmark(int fontSize, qreal letterSpacing, QFont::Weight firstWeight,
             QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont firstFont() const;
    QFont secondFont() const;

    int fontSize_;
    qreal letterSpacing_;
    QFont::Weight firstWeight_;
};

// One 20 × 20 bracket kept 20 px from the two page edges of its corner; the page
// is the widget's parent, whose resizes move the mark along.
class CornerMark : public QWidget {
    Q_OBJECT
  public:
    CornerMark(bool top, bool left, QWidget* page);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void place();

    bool top_;
    bool left_;
};

} // namespace kestrany
