#pragma once

// The onboarding tour's overlay: it lies over the whole window while a tour
// runs, darkens everything but the element the current step is about, takes
// every pointer event outside its step card, and shows the card with the step's
// title, text, progress dots and the buttons Back, Next (Done on the last step)
// and "Skip tour".
//
// The overlay follows AppSettings::tutorialStep by itself: it is shown while a
// step is set and hides when the tour ends, so the home screen creates it once
// and never deletes it from a settings notification (a card button may be what
// notified). A step change swaps the card in 200 ms: the old one fades out while
// the new one fades in and slides up; the placement is final at once.
// UI thread only.

#include "base/timers.h"
#include "shell/window/tutorial_steps.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace kestrany {

class AppLocalizations;
class AppSettings;

// Geometry of the step card, in logical pixels.
inline constexpr int kTutorialCardWidth = 340;
// The height assumed when the card is placed below a target.
inline constexpr int kTutorialCardAssumedHeight = 210;
inline constexpr int kTutorialCardMargin = 12;      // to the window's edges and the target
inline constexpr int kTutorialCardBottomSpace = 24; // without a target
inline constexpr int kTutorialSpotlightGrowth = 8;
inline constexpr qreal kTutorialSpotlightRadius = 6;
inline constexpr std::chrono::milliseconds kTutorialSwitch{200};

// Where the card goes in a window of that size: below the target, centred on
// it, kept inside the window; without a target near the bottom edge. cardHeight
// is the card's real height, used only without a target.
QPoint tutorialCardPosition(const std::optional<QRect>& target, const QSize& window,
                            int cardHeight);

// The target widget's rectangle in window coordinates, when it is shown inside
// window with a size; none otherwise.
std::optional<QRect> tutorialTargetRect(const QWidget* target, const QWidget* window);

// Darkens a canvas of the window's size (black at 65 %) except for the target
// grown by 8 px with rounded corners, which is left untouched.
class SpotlightPainter {
  public:
    explicit SpotlightPainter(std::optional<QRect> target = std::nullopt) : target_(target) {}
    void paint(QPainter& painter, const QSize& canvas) const;
    // Whether a canvas painted by previous must be painted again.
    bool shouldRepaint(const SpotlightPainter& previous) const {
        return previous.target_ != target_;
    }
    const std::optional<QRect>& target() const { return target_; }

  private:
    std::optional<QRect> target_;
};

// The card's small buttons: primary is filled with the accent and a white
// label; the other is outlined with its label in the secondary text colour.
// Hover fades over 100 ms.
class TutorialButton : public QAbstractButton {
    Q_OBJECT
  public:
    TutorialButton(const QString& label, bool primary, std::function<void()> action,
                   QWidget* parent = nullptr);
    QString label() const { return text(); }
    bool isPrimary() const { return primary_; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setHovered(bool hovered);
    bool primary_;
    bool hovered_ = false;
    qreal hoverAmount_ = 0; // 0 … 1, animated
    QVariantAnimation* hoverAnimation_;
};

// The box with one step: title, body, the optional link, the progress dots and
// the buttons. What each button does is given by the overlay.
class TutorialStepCard : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void()> next;
        std::function<void()> back;
        std::function<void()> skip;
    };
    TutorialStepCard(int step, int stepCount, const TutorialStep& content,
                     const AppLocalizations& texts, Actions actions, QWidget* parent = nullptr);

    int step() const { return step_; }
    int stepCount() const { return stepCount_; }
    QString title() const { return title_; }
    QString body() const { return body_; }
    // Null where the step has none (Back on the first step, Skip on the last,
    // the link without an action label).
    TutorialButton* backButton() const { return back_; }
    TutorialButton* nextButton() const { return next_; }
    QAbstractButton* skipLink() const { return skip_; }
    QAbstractButton* actionLink() const { return actionLink_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int step_;
    int stepCount_;
    QString body_;
    QString title_;
    TutorialButton* back_ = nullptr;
    TutorialButton* next_ = nullptr;
    QAbstractButton* skip_ = nullptr;
    QAbstractButton* actionLink_ = nullptr;
};

class TutorialOverlay : public QWidget {
    Q_OBJECT
  public:
    using StepsSource = std::function<QList<TutorialStep>()>;
    // A child of window, covering it. steps is asked on every build (texts and
    // targets change); next and back are the home screen's handlers
    // (tutorialNext and tutorialBack); skip is finishTutorial. A replaced card
    // goes once its switch is over, timed on timers (not owned; they must
    // outlive the overlay).
    TutorialOverlay(AppSettings& settings, StepsSource steps, std::function<void()> next,
                    std::function<void()> back, QWidget* window,
                    TimerSource& timers = systemTimers());

    // Builds again from the settings and the steps: hides without a running
    // step, else places the card and the spotlight for the current target.
    void rebuild();

    // The step the card shows; none while hidden.
    std::optional<int> shownStep() const { return shownStep_; }
    // Null once the tour has ended.
    TutorialStepCard* card() const { return card_; }
    // Where the card is placed (its final place while it slides in).
    QRect cardGeometry() const;
    const SpotlightPainter& spotlight() const { return spotlight_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The layer under the card: every pointer event ends here.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void placeCard(bool animateSwitch);
    void watchTarget(QWidget* target);
    void scheduleRebuild();

    QPointer<AppSettings> settings_; // may go before the window that holds the overlay
    StepsSource steps_;
    std::function<void()> next_;
    std::function<void()> back_;
    QPointer<QWidget> window_;
    QPointer<QWidget> watchedTarget_;
    std::optional<int> shownStep_;
    SpotlightPainter spotlight_;
    QPointer<TutorialStepCard> card_;
    QWidget* slot_ = nullptr; // the card's frame with its shadow and fade
    QPoint cardPosition_;
    bool rebuildQueued_ = false;
    TimerSource& timers_;
    // One timer per replaced card that is still fading out; each removes its card.
    std::vector<std::unique_ptr<OneShotTimer>> retiring_;
};

} // namespace kestrany
