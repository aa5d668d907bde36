#pragma once

// The strip below the text view: each side's encoding and line ending, and a
// menu to decode a side again with a chosen encoding (or with detection).

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace kestrany {

class PopupMenu;

// The encodings a user can choose, in menu order; none means detection.
const QStringList& selectableEncodings();

// Receives the chosen override: an encoding name, or none for detection.
using EncodingSelectCallback = std::function<void(const std::optional<QString>&)>;

struct EncodingSideState {
    std::optional<QString> encoding;
    std::optional<QString> lineEnding;
    std::optional<QString> override;
    friend bool operator==(const EncodingSideState&, const EncodingSideState&) = default;
};

// "UTF-8 ▾  ·  LF": the encoding in the accent and semi-bold while an override
// is set; a press opens the encoding menu where it was pressed.
class EncodingMenuButton : public QWidget {
    Q_OBJECT
  public:
    explicit EncodingMenuButton(EncodingSelectCallback onSelect, QWidget* parent = nullptr);
    void setState(const EncodingSideState& state);
    const EncodingSideState& state() const { return state_; }
    // The two texts as drawn: "UTF-8 ▾" and "  ·  LF", with "–" for a missing value.
    QString encodingText() const;
    QString lineEndingText() const;
    // Choosing an entry other than the current override calls onSelect with it;
    // choosing the current one or closing the menu changes nothing.
    PopupMenu* openMenu(const QPoint& globalPos);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QFont encodingFont() const;
    QFont lineEndingFont() const;

    EncodingSideState state_;
    EncodingSelectCallback onSelect_;
};

class EncodingStatusBar : public QWidget {
    Q_OBJECT
  public:
    EncodingStatusBar(EncodingSelectCallback onLeftSelect, EncodingSelectCallback onRightSelect,
                      QWidget* parent = nullptr);
    void setSides(const EncodingSideState& left, const EncodingSideState& right);
    EncodingMenuButton* leftButton() const { return left_; }
    EncodingMenuButton* rightButton() const { return right_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    EncodingMenuButton* left_;
    EncodingMenuButton* right_;
};

} // namespace kestrany
