#pragma once

// The end-user agreement, shown as a full page over the home screen until the
// user accepts it once. Accept stores the acceptance and closes the page;
// Decline and Quit ends the process at once with exit code 0.
//
// The page is a child that covers the widget it is given (the home screen or
// the window) and follows its size. It takes the keys that its text does not
// use, so the shortcuts of the screen below do not fire while it is open.
// UI thread only.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class QTextEdit;

namespace kestrany {

class AppSettings;
class AppTextButton;
class PrimaryButton;
class ProgressPanel;

inline constexpr const char* kEulaAssetPath = ":/assets/eula.txt";

class EulaDialog : public QWidget {
    Q_OBJECT
  public:
    // Ends the process with the code; the default does so at once, without
    // unwinding the event loops (nothing has been agreed, nothing to save).
    using ExitProcess = std::function<void(int code)>;
    static void exitAtOnce(int code);

    // Covers over; the agreement's text is read from assetPath on the next turn
    // of the event loop, so the spinner shows first. Tests give another path.
    EulaDialog(AppSettings& settings, QWidget* over, ExitProcess exitProcess = exitAtOnce,
               const QString& assetPath = QString::fromLatin1(kEulaAssetPath));

    // Shows the page and waits until it closes: true after Accept, false when it
    // was destroyed first. Decline never returns here (the process ends).
    bool exec();

    // The agreement text once read; none before, and for good when the asset
    // cannot be read (the spinner stays and both buttons keep working).
    const std::optional<QString>& text() const { return text_; }
    bool isAccepted() const { return accepted_; }

    void accept();
    void decline();

    // For tests.
    AppTextButton* declineButton() const { return decline_; }
    PrimaryButton* acceptButton() const { return accept_; }
    QTextEdit* textView() const { return textView_; }
    ProgressPanel* spinner() const { return spinner_; }

  Q_SIGNALS:
    // After the acceptance is stored, just before the page closes.
    void accepted();
    // The page has closed (hidden; it deletes itself afterwards).
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void loadText(const QString& assetPath);

    AppSettings& settings_;
    ExitProcess exitProcess_;
    std::optional<QString> text_;
    bool accepted_ = false;
    bool closed_ = false;
    QStackedLayout* area_ = nullptr;
    ProgressPanel* spinner_ = nullptr;
    QTextEdit* textView_ = nullptr;
    AppTextButton* decline_ = nullptr;
    PrimaryButton* accept_ = nullptr;
};

} // namespace kestrany
