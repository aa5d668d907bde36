#pragma once

// The error view of the office pages: an error icon (32 px) and, 12 px below
// it, the failure's text (several lines allowed), both in the palette's
// removed-text colour, centred one under the other.

#include <QString>
#include <QWidget>

namespace kestrany {

class OfficeErrorPanel : public QWidget {
    Q_OBJECT
  public:
    explicit OfficeErrorPanel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

} // namespace kestrany
