#pragma once

// Small pieces both comparison pages of folders and archives show: the thin
// running line of a deep comparison, and a centred error text.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QTimer;

namespace kestrany {

// An accent segment sweeping across the band, 2 px high, while shown.
class ProgressLine : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressLine(QWidget* parent);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* frame_;
    QElapsedTimer clock_;
};

// Text centred in the body, wrapped, in the removed-text colour.
class CentredText : public QWidget {
    Q_OBJECT
  public:
    explicit CentredText(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

} // namespace kestrany
