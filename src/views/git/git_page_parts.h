#pragma once

// The git page's small pieces: the section header, the splitters between its
// panes and the small spinner. UI thread only.

#include <QWidget>
#include <functional>

class QTimer;

namespace kestrany {

// The small ring that turns while something loads, in the accent colour.
class GitSpinner : public QWidget {
    Q_OBJECT
  public:
    explicit GitSpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int diameter_;
    int angle_ = 0;
    QTimer* timer_ = nullptr;
};

// A 28-pixel bar on the header background with a bottom border: the title in
// small letter-spaced capitals, and a spinner at its end while busy.
class GitSectionHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;
    explicit GitSectionHeader(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setBusy(bool busy);
    bool isBusy() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString title_;
    GitSpinner* spinner_ = nullptr;
};

// The 4-pixel bar between two panes: a drag reports its movement along the
// splitter's axis.
class GitSplitter : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kThickness = 4;
    GitSplitter(Qt::Orientation movement, std::function<void(int delta)> dragged,
                QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Qt::Orientation movement_;
    std::function<void(int)> dragged_;
    bool dragging_ = false;
    int last_ = 0;
};

} // namespace kestrany
