#pragma once

// The loading panel of the pages: a spinner, the message, a determinate bar once
// there is progress, and the elapsed time. The panel does not tick by itself:
// pages run a 250 ms ticker while they load and call refresh() (or set new
// values) on it, as they rebuild everything else.

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

namespace kestrany {

class ElapsedLabel;

// round(progress × 100) "%  •  " round(seconds) "s" when progress is above 0.05,
// else round(seconds) "s"; seconds are the real number of seconds from
// startTime to now, rounded half away from zero.
QString elapsedLabelText(std::optional<double> progress, const QDateTime& startTime,
                         const QDateTime& now);

// The elapsed-time line, 11 px in textMuted. Its text is computed when it is
// made and on every refresh(), never on a timer of its own.
class ElapsedLabel : public QWidget {
    Q_OBJECT
  public:
    ElapsedLabel(std::optional<double> progress, const QDateTime& startTime,
                 QWidget* parent = nullptr);
    void setProgress(std::optional<double> progress);
    void setStartTime(const QDateTime& startTime);
    void refresh();
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<double> progress_;
    QDateTime startTime_;
    QString text_;
};

class ProgressPanel : public QWidget {
    Q_OBJECT
  public:
    ProgressPanel(const QString& message, std::optional<double> progress = std::nullopt,
                  std::optional<QDateTime> startTime = std::nullopt, QWidget* parent = nullptr);
    ~ProgressPanel() override;
    void setMessage(const QString& message);
    void setProgress(std::optional<double> progress);
    void setStartTime(std::optional<QDateTime> startTime);
    // Recomputes the elapsed time; the pages' ticker calls it.
    void refresh();

    QString message() const { return message_; }
    // Whether the determinate bar and the elapsed label are part of the panel.
    bool showsProgressBar() const;
    const ElapsedLabel* elapsedLabel() const { return elapsed_; }

  private:
    void rebuild();
    class Spinner;
    class MessageLabel;
    class Bar;
    QString message_;
    std::optional<double> progress_;
    std::optional<QDateTime> startTime_;
    Spinner* spinner_;
    MessageLabel* messageLabel_;
    QWidget* barSpace_;
    Bar* bar_;
    QWidget* elapsedSpace_;
    ElapsedLabel* elapsed_ = nullptr;
    int elapsedIndex_ = 0;
};

} // namespace kestrany
