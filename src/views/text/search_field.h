#pragma once

// One side's field of the text view's search row: a search icon, a borderless
// single-line field, the hit count, the previous and next buttons and a close
// button, 32 px high on the band colour.
//
// Escape closes the search, Enter steps to the next hit and Shift+Enter to the
// previous one. The field reports its text only when the text itself changed,
// so moving the cursor or selecting inside it does not search again.

#include <QLineEdit>
#include <QWidget>
#include <functional>

class QLabel;

namespace kestrany {

class GutterIconButton;

class SearchField : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 32;

    struct Actions {
        std::function<void(const QString& text)> onText;
        std::function<void(int step)> onStep;
        std::function<void()> onClose;
    };
    SearchField(const QString& objectName, Actions actions, QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    // The count text: "current of total", the no-results message, or empty for
    // an empty query.
    void setMatches(int count, int currentIndex);
    QString countText() const;
    GutterIconButton* previousButton() const { return previous_; }
    GutterIconButton* nextButton() const { return next_; }
    GutterIconButton* closeButton() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();

    Actions actions_;
    int matchCount_ = 0;
    int matchIndex_ = -1;
    QLineEdit* editor_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* icon_ = nullptr;
    GutterIconButton* previous_ = nullptr;
    GutterIconButton* next_ = nullptr;
    GutterIconButton* close_ = nullptr;
};

} // namespace kestrany
