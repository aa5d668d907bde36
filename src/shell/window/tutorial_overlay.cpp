/*
 * Draws a guided tour over a window: a dimmed layer with a rounded hole around the current step's
 * target, and a card with text, progress dots and buttons. The step number lives in the settings;
 * a change there runs rebuild, which finds the target, updates the spotlight, replaces the card
 * when the step or its text differs, and lets placeCard size and position it. The buttons run
 * callbacks given from outside, or end the tour in the settings. A window resize and a moved,
 * resized, shown or hidden target lead back to rebuild as well.
 */
#include "shell/window/tutorial_overlay.h"

#include "model/app_settings.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kestrany {

namespace {

// Spotlight.
constexpr qreal kDimOpacity = 0.65;

// Card.
constexpr qreal kCardRadius = 8;
constexpr int kCardPadding = 20;
constexpr int kTitleSize = 14;
constexpr int kBodySize = 12;
constexpr int kBodyLineHeightPercent = 150;
constexpr int kLinkSize = 12;
constexpr int kSkipSize = 11;
constexpr int kTitleGap = 8;
constexpr int kLinkGap = 10;
constexpr int kRowGap = 16;
constexpr int kSkipGap = 12;
constexpr int kBackGap = 6;
constexpr qreal kShadowOpacity = 0.30;
constexpr int kShadowOffsetY = 8;
// A blur of 24 px is a Gaussian of sigma 24 × 0.577 + 0.5 ≈ 14.4; three box
// blurs of radius 14 (width 29, variance 3 × (29² − 1) / 12 ≈ 14.4²) come close.
constexpr int kShadowBoxRadius = 14;
constexpr int kShadowBoxPasses = 3;
// Each pass carries the shade 14 px further out, so three passes reach 42 px and the blur ends
// inside the image.
constexpr int kShadowSpread = kShadowBoxRadius * kShadowBoxPasses;
// Room around the card for its shadow inside the frame that fades and slides.
constexpr int kShadowRoom = kShadowSpread + kShadowOffsetY;
// The new card slides up from this fraction of its height below its place.
constexpr qreal kSlideFraction = 0.03;

// Progress dots.
constexpr int kDotGap = 5;
constexpr int kDotSize = 6;
constexpr int kCurrentDotWidth = 16;
constexpr qreal kDotRadius = 3;

// Buttons.
constexpr int kButtonLabelSize = 12;
constexpr int kButtonPaddingX = 12;
constexpr int kButtonPaddingY = 6;
constexpr qreal kButtonRadius = 4;
constexpr qreal kHoveredAccentOpacity = 0.85;
constexpr int kHoverMs = 100;

// Scales the alpha the colour already has instead of replacing it: a half-transparent colour at
// 0.65 ends at about 0.325.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// Rich text is what makes the line height possible in a label. The body is escaped before its
// newlines become breaks; in the other order the break tags would be escaped too and show as text.
// arg() runs on the opening tag alone, so a percent sign in the body stays as it is.
QString bodyHtml(const QString& body) {
    return QStringLiteral("<div style=\"line-height:%1%;\">").arg(kBodyLineHeightPercent) +
           body.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</div>");
}

const AppLocalizations& textsAt(const QObject* place) {
    if (const AppLocalizations* texts = AppLocalizations::of(place))
        return *texts;
    // Outside every scope (a programming error): English rather than a crash.
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(u"en");
    return *english;
}

// A text that runs an action when clicked: the "Skip tour" link and a step's
// own link.
class LinkText : public QAbstractButton {
  public:
    LinkText(const QString& label, QFont font, QColor colour, std::function<void()> action,
             QWidget* parent)
        : QAbstractButton(parent), colour_(std::move(colour)) {
        setText(label);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // An empty action is allowed: the click then does nothing.
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    // Rounds up, because a width cut to whole pixels could clip the last letter.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text()))),
                int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(colour_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

  private:
    QColor colour_;
};

// One dot per step; the current one is a wider pill in the accent. Every step
// builds a new card, so the dots are always drawn in their final state.
class ProgressDots : public QWidget {
  public:
    ProgressDots(int current, int count, QWidget* parent)
        : QWidget(parent), current_(current), count_(count) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Without this exit the gap term below would be negative for no dots.
        if (count_ <= 0)
            return {0, kDotSize};
        // A current step outside the range gets no pill, just as paintEvent draws none. With five
        // steps the width is 16 + 4 × 6 + 4 × 5 = 60; without a pill it is 5 × 6 + 4 × 5 = 50.
        const int currentCount = (current_ >= 0 && current_ < count_) ? 1 : 0;
        const int width = currentCount * kCurrentDotWidth + (count_ - currentCount) * kDotSize +
                          (count_ - 1) * kDotGap;
        return {width, kDotSize};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal top = (height() - kDotSize) / 2.0;
        qreal x = 0;
        for (int i = 0; i < count_; ++i) {
            const bool current = i == current_;
            const qreal width = current ? kCurrentDotWidth : kDotSize;
            painter.setBrush(current ? AppColours::accent : palette.border);
            painter.drawRoundedRect(QRectF(x, top, width, kDotSize), kDotRadius, kDotRadius);
            // Must add up to the width from sizeHint, apart from the gap after the last dot, which
            // falls outside it.
            x += width + kDotGap;
        }
    }

  private:
    int current_;
    int count_;
};

// One box-blur pass over rows of an alpha plane; columns are handled by
// passing the plane transposed (stride and step swapped). Outside is zero.
void boxBlurLines(std::vector<int>& plane, int lines, int length, int lineStride, int step,
                  int radius) {
    // The results go back into the plane itself, so each line is copied first: the sum still has
    // to subtract original values after their cells were overwritten.
    std::vector<int> line(static_cast<size_t>(length));
    const int width = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        int* base = plane.data() + l * lineStride;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[i * step];
        // The window around cell 0 covers cells 0 to radius; its left half lies outside and counts
        // as zero.
        int sum = 0;
        for (int i = 0; i <= radius && i < length; ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            base[i * step] = sum / width;
            const int enter = i + radius + 1;
            const int leave = i - radius;
            if (enter < length)
                sum += line[size_t(enter)];
            if (leave >= 0)
                sum -= line[size_t(leave)];
        }
    }
}

// The card's shadow: its rounded shape in black, blurred, with kShadowSpread
// pixels of room on every side. Drawn at kShadowOpacity.
QImage cardShadow(const QSize& card) {
    // The room goes on both sides, so a card of 300 × 200 gives an image of 384 × 284.
    const QSize size = card + QSize(2 * kShadowSpread, 2 * kShadowSpread);
    QImage shape(size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        // The block ends the painter before the pixels are read below.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(kShadowSpread, kShadowSpread), QSizeF(card)),
                            kCardRadius, kCardRadius);
        painter.fillPath(path, Qt::black);
    }
    const int w = size.width();
    const int h = size.height();
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = shape.constScanLine(y)[x];
    // Blurring the rows and then the columns equals a square box blur at far less cost. In the
    // second call the lines are the w columns: they start one cell apart, and their cells lie w
    // apart.
    for (int pass = 0; pass < kShadowBoxPasses; ++pass) {
        boxBlurLines(alpha, h, w, w, 1, kShadowBoxRadius);
        boxBlurLines(alpha, w, h, 1, w, kShadowBoxRadius);
    }
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0,
                           alpha[size_t(y) * size_t(w) + size_t(x)]); // black: premultiplied as is
    }
    return shadow;
}

// The frame that carries a card: it paints the card's shadow and is what
// fades and slides when the step changes. Qt draws at most one graphics effect
// on a widget's subtree cleanly, so the fade is the frame's and the shadow is
// painted here.
class CardFrame : public QWidget {
  public:
    explicit CardFrame(QWidget* parent) : QWidget(parent) {}
    // A new size drops the cached shadow; the same size keeps it, so repeated calls from placeCard
    // cost no new blur.
    void setCardSize(const QSize& size) {
        if (size == cardSize_)
            return;
        cardSize_ = size;
        shadow_ = QImage();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (cardSize_.isEmpty())
            return;
        // Blurred on the first paint after a size change and then reused, since the fade and the
        // slide may repaint the frame many times.
        if (shadow_.isNull())
            shadow_ = cardShadow(cardSize_);
        QPainter painter(this);
        painter.setOpacity(kShadowOpacity);
        // The card sits at (50, 50) in its frame. The image starts at (8, 16) and its shape 42 px
        // further in, at (50, 58), which puts the shadow 8 px below the card.
        painter.drawImage(
            QPoint(kShadowRoom - kShadowSpread, kShadowRoom - kShadowSpread + kShadowOffsetY),
            shadow_);
    }

  private:
    QSize cardSize_;
    QImage shadow_;
};

QWidget* fixedSpace(int width, int height, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedSize(width, height);
    return space;
}

} // namespace

// ---------------------------------------------------------------------------

namespace {

// The margin wins when a window too small for the card leaves no room between
// the bounds (qBound and std::clamp require low <= high).
int clampToMargin(int value, int high) {
    return std::max(kTutorialCardMargin, std::min(value, high));
}

} // namespace

// Gives the card's top left corner in the coordinates of a window of the given size. With a target
// the card goes below it, centred on it; without one it is centred near the bottom edge.
QPoint tutorialCardPosition(const std::optional<QRect>& target, const QSize& window,
                            int cardHeight) {
    const int maxLeft = window.width() - kTutorialCardWidth - kTutorialCardMargin;
    if (target) {
        const int bottom = target->y() + target->height();
        // This branch limits the top by the assumed height and does not look at cardHeight, so the
        // place beside a target does not depend on how long the step's text is. For a target low
        // in the window the card moves up and may cover it.
        const int maxTop = window.height() - kTutorialCardAssumedHeight - kTutorialCardMargin;
        const int top = clampToMargin(bottom + kTutorialCardMargin, maxTop);
        const int centre = target->x() + target->width() / 2;
        const int left = clampToMargin(centre - kTutorialCardWidth / 2, maxLeft);
        return {left, top};
    }
    const int left = clampToMargin(window.width() / 2 - kTutorialCardWidth / 2, maxLeft);
    // The bottom edge stays fixed here, so a taller card grows upwards.
    return {left, window.height() - kTutorialCardBottomSpace - cardHeight};
}

// No value means that there is nothing to point at, and the whole window is dimmed. The ancestor
// check has to come before mapTo, which needs window to be a parent of target. isVisibleTo also
// works while the window itself is not shown yet, where isVisible would be false.
std::optional<QRect> tutorialTargetRect(const QWidget* target, const QWidget* window) {
    if (!target || !window || !window->isAncestorOf(target) || !target->isVisibleTo(window) ||
        target->width() <= 0 || target->height() <= 0)
        return std::nullopt;
    return QRect(target->mapTo(window, QPoint(0, 0)), target->size());
}

void SpotlightPainter::paint(QPainter& painter, const QSize& canvas) const {
    const QColor dim = withAlpha(Qt::black, kDimOpacity);
    const QRectF whole(QPointF(0, 0), QSizeF(canvas));
    if (!target_) {
        painter.fillRect(whole, dim);
        return;
    }
    // The dimmed area is the window minus the rounded hole, so the target keeps
    // exactly the pixels below it.
    QPainterPath dimmed;
    // With this rule a point inside both the rectangle and the hole is crossed twice and stays
    // unpainted.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(whole);
    const QRectF hole =
        QRectF(*target_).adjusted(-kTutorialSpotlightGrowth, -kTutorialSpotlightGrowth,
                                  kTutorialSpotlightGrowth, kTutorialSpotlightGrowth);
    dimmed.addRoundedRect(hole, kTutorialSpotlightRadius, kTutorialSpotlightRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(dimmed, dim);
    painter.restore();
}

// ---------------------------------------------------------------------------

TutorialButton::TutorialButton(const QString& label, bool primary, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), primary_(primary), hoverAnimation_(new QVariantAnimation(this)) {
    setText(label);
    setFont(appFont(kButtonLabelSize, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    hoverAnimation_->setDuration(kHoverMs);
    // The animation is the one source of hoverAmount_, which paintEvent turns into colours.
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverAmount_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize TutorialButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kButtonPaddingX,
            int(std::ceil(metrics.height())) + 2 * kButtonPaddingY};
}

void TutorialButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void TutorialButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void TutorialButton::setHovered(bool hovered) {
    // A repeated enter or leave must not restart a running fade.
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    hoverAnimation_->stop();
    // Starts from the amount reached so far, so that a quick turn does not jump: if the pointer
    // leaves at 0.4, the fade runs from 0.4 back to 0.
    hoverAnimation_->setStartValue(hoverAmount_);
    hoverAnimation_->setEndValue(hovered ? 1.0 : 0.0);
    hoverAnimation_->start();
}

void TutorialButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor labelColour;
    if (primary_) {
        // Runs from 1.0 when idle to 0.85 when fully hovered; halfway it is 0.925.
        const qreal opacity = 1.0 - (1.0 - kHoveredAccentOpacity) * hoverAmount_;
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
        painter.fillPath(fill, withAlpha(AppColours::accent, opacity));
        labelColour = Qt::white;
    } else {
        // The half pixel puts the 1 px pen on the middle of a pixel row, which keeps the outline
        // sharp and inside the widget.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette.border, 1));
        // At amount 0 the fill is fully transparent and just the outline shows.
        painter.setBrush(withAlpha(palette.surfaceRaised, hoverAmount_));
        painter.drawRoundedRect(outline, kButtonRadius, kButtonRadius);
        labelColour = palette.textSecondary;
    }
    painter.setPen(labelColour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------

TutorialStepCard::TutorialStepCard(int step, int stepCount, const TutorialStep& content,
                                   const AppLocalizations& texts, Actions actions, QWidget* parent)
    : QWidget(parent), step_(step), stepCount_(stepCount), body_(content.body),
      title_(content.title) {
    const AppPalette& palette = paletteOf(parent);
    const bool first = step == 0;
    // In a tour of one step both flags are true: the card then has neither Skip nor Back, just the
    // Done button.
    const bool last = step == stepCount - 1;
    // With the width fixed, the wrapped texts alone decide the height, which placeCard asks for
    // later.
    setFixedWidth(kTutorialCardWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(0);

    auto* title = new QLabel(content.title, this);
    title->setFont(appFont(kTitleSize, QFont::DemiBold));
    title->setWordWrap(true);
    // Shown literally: without this the label would guess the format, and a title that looks like
    // markup would be rendered.
    title->setTextFormat(Qt::PlainText);
    setTextColour(title, palette.text);
    column->addWidget(title);

    column->addSpacing(kTitleGap);
    auto* body = new QLabel(bodyHtml(content.body), this);
    body->setTextFormat(Qt::RichText);
    body->setFont(appFont(kBodySize));
    body->setWordWrap(true);
    setTextColour(body, palette.textSecondary);
    column->addWidget(body);

    // The link depends on the label alone; a label without an action gives a link that does
    // nothing.
    if (content.actionLabel) {
        column->addSpacing(kLinkGap);
        actionLink_ = new LinkText(*content.actionLabel, appFont(kLinkSize, QFont::DemiBold),
                                   AppColours::accent, content.action, this);
        column->addWidget(actionLink_, 0, Qt::AlignLeft);
    }

    column->addSpacing(kRowGap);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new ProgressDots(step, stepCount, this), 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (!last) {
        skip_ = new LinkText(texts.skipTour(), appFont(kSkipSize), palette.textMuted,
                             std::move(actions.skip), this);
        row->addWidget(skip_, 0, Qt::AlignVCenter);
        // The space is added together with its button, so a button that is left out leaves no gap
        // behind.
        row->addWidget(fixedSpace(kSkipGap, 1, this));
    }
    if (!first) {
        back_ = new TutorialButton(texts.tourBack(), false, std::move(actions.back), this);
        row->addWidget(back_, 0, Qt::AlignVCenter);
        row->addWidget(fixedSpace(kBackGap, 1, this));
    }
    // The last step changes the label but not the action: Done runs the same next callback, and
    // whoever supplied it has to end the tour there.
    next_ = new TutorialButton(last ? texts.tourDone() : texts.tourNext(), true,
                               std::move(actions.next), this);
    row->addWidget(next_, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

// Paints the card's own background; the corners outside the rounding stay unpainted, so the shadow
// of the frame shows through.
void TutorialStepCard::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius,
                            kCardRadius);
}

// ---------------------------------------------------------------------------

TutorialOverlay::TutorialOverlay(AppSettings& settings, StepsSource steps,
                                 std::function<void()> next, std::function<void()> back,
                                 QWidget* window, TimerSource& timers)
    : QWidget(window), settings_(&settings), steps_(std::move(steps)), next_(std::move(next)),
      back_(std::move(back)), window_(window), timers_(timers) {
    // Without tracking, moves arrive only while a button is held; with it they all reach the
    // overlay and are accepted in mouseMoveEvent.
    setMouseTracking(true);
    if (window_) {
        // A child widget does not follow its parent's size by itself, so the overlay listens for
        // the window's Resize.
        window_->installEventFilter(this);
        setGeometry(QRect(QPoint(0, 0), window_->size()));
    }
    connect(&settings, &AppSettings::changed, this, &TutorialOverlay::rebuild);
    // An explicit hide keeps the overlay from appearing together with its window when no tour is
    // running; rebuild shows it again if there is a step.
    hide();
    rebuild();
}

// The card's resting place in the overlay's coordinates, not its momentary one while it slides in.
// Empty while there is no card.
QRect TutorialOverlay::cardGeometry() const {
    if (!card_)
        return {};
    return QRect(cardPosition_, card_->size());
}

// Brings the overlay in line with the settings and may run at any time: if the step and its texts
// are unchanged, it just updates the spotlight and the card's place.
void TutorialOverlay::rebuild() {
    const std::optional<int> step = settings_ ? settings_->tutorialStep() : std::nullopt;
    // The steps are fetched anew on each run, and only while a step is set.
    const QList<TutorialStep> steps = step && steps_ ? steps_() : QList<TutorialStep>();
    if (!step || *step < 0 || *step >= steps.size()) {
        // Forgetting the step makes the next tour start as a first card, which appears in place
        // without an animation.
        shownStep_.reset();
        watchTarget(nullptr);
        hide();
        if (slot_) {
            slot_->deleteLater(); // later: its Done or Skip may be what ended the tour
            slot_ = nullptr;
        }
        return;
    }
    if (window_)
        setGeometry(QRect(QPoint(0, 0), window_->size()));
    const TutorialStep& current = steps[*step];
    QWidget* target = current.target ? current.target() : nullptr;
    watchTarget(target);
    std::optional<QRect> rect = tutorialTargetRect(target, window_);
    // The rectangle comes in window coordinates, while the spotlight and the card are laid out in
    // the overlay's own.
    if (rect)
        rect->translate(-pos());
    if (SpotlightPainter next(rect); next.shouldRepaint(spotlight_)) {
        spotlight_ = next;
        update();
    }

    const bool stepChanged = shownStep_ != step;
    // The same step with another title or body also gets a new card; its other contents are not
    // compared.
    const bool contentChanged =
        card_ && (card_->title() != current.title || card_->body() != current.body);
    // Has to be read before shownStep_ is set below.
    const bool firstCard = !shownStep_.has_value();
    if (!card_ || stepChanged || contentChanged) {
        auto* slot = new CardFrame(this);
        auto* card = new TutorialStepCard(*step, int(steps.size()), current, textsAt(this),
                                          {next_, back_,
                                           [this] {
                                               if (settings_)
                                                   settings_->finishTutorial();
                                           }},
                                          slot);
        // Leaves 50 px on each side for the shadow; placeCard takes the same distance off again
        // when it places the frame.
        card->move(kShadowRoom, kShadowRoom);

        // The old card fades out and goes; it takes no clicks meanwhile, and it
        // is deleted later because its own button may be running this rebuild.
        if (slot_) {
            QWidget* old = slot_;
            for (QAbstractAnimation* running : old->findChildren<QAbstractAnimation*>())
                running->stop(); // a switch still coming in
            old->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Qt deletes an effect that is still on the frame when a new one is set, which is why
            // the animations driving it are stopped first.
            auto* fade = new QGraphicsOpacityEffect(old);
            old->setGraphicsEffect(fade);
            auto* fadeOut = new QPropertyAnimation(fade, "opacity", old);
            fadeOut->setDuration(int(kTutorialSwitch.count()));
            fadeOut->setStartValue(1.0);
            fadeOut->setEndValue(0.0);
            fadeOut->start();
            // Gone after the switch however the animation ended. Timers that
            // have fired are dropped here, never inside their own callback.
            std::erase_if(retiring_, [](const auto& timer) { return !timer->isActive(); });
            // The QPointer turns null if the old frame is destroyed before the timer fires.
            retiring_.push_back(timers_.oneShot(kTutorialSwitch, [gone = QPointer<QWidget>(old)] {
                if (gone)
                    gone->deleteLater();
            }));
            retiring_.back()->start();
        }
        // placeCard works on these members, so they must name the new card before it is called.
        slot_ = slot;
        card_ = card;
        shownStep_ = step;
        slot->show();
        placeCard(!firstCard);
    } else {
        // Same card: just follow a target or window that has changed, without fading again.
        placeCard(false);
    }
    // Asks for the overlay's own hidden state; isVisible would also be false while the window is
    // not shown yet.
    if (isHidden())
        show();
    raise();
    // This ends after one extra round: in the queued run shownStep_ already equals the step, so
    // nothing more is scheduled unless the step changed again.
    if (stepChanged)
        scheduleRebuild(); // once more after the layouts that the step change started
}

// Sizes the card, then the frame around it, and puts both at the position for the current
// spotlight. It needs spotlight_ and the overlay's size to be up to date, so rebuild sets them
// first.
void TutorialOverlay::placeCard(bool animateSwitch) {
    if (!card_ || !slot_)
        return;
    card_->adjustSize();
    const int width = kTutorialCardWidth;
    // The wrapped labels make the height depend on the width, so it is asked for at the card's
    // fixed width.
    const int height =
        card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
    card_->resize(width, height);
    // The cast holds because rebuild puts nothing but a CardFrame into slot_.
    static_cast<CardFrame*>(slot_)->setCardSize(card_->size());
    cardPosition_ = tutorialCardPosition(spotlight_.target(), size(), height);
    // The frame starts 50 px up and left of the card and is 100 px larger each way: a card at
    // (100, 80) gives a frame at (50, 30).
    const QRect slotRect(cardPosition_ - QPoint(kShadowRoom, kShadowRoom),
                         QSize(width + 2 * kShadowRoom, height + 2 * kShadowRoom));
    // A slide still running would pull the frame back to its old end point. A fade in progress is
    // left alone and finishes.
    for (QPropertyAnimation* running : slot_->findChildren<QPropertyAnimation*>())
        if (running->propertyName() == "pos")
            running->stop();
    slot_->resize(slotRect.size());
    if (!animateSwitch) {
        slot_->move(slotRect.topLeft());
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(slot_);
    fade->setOpacity(0.0);
    slot_->setGraphicsEffect(fade);
    auto* fadeIn = new QPropertyAnimation(fade, "opacity", slot_);
    fadeIn->setDuration(int(kTutorialSwitch.count()));
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    auto* slide = new QPropertyAnimation(slot_, "pos", slot_);
    slide->setDuration(int(kTutorialSwitch.count()));
    // The start lies 3 % of the height lower: 6 px for a card 200 px high.
    slide->setStartValue(slotRect.topLeft() + QPoint(0, int(std::lround(height * kSlideFraction))));
    slide->setEndValue(slotRect.topLeft());
    // Moves at once, so that the frame is not painted at its old position before the animation's
    // first step.
    slot_->move(slide->startValue().toPoint());
    connect(fadeIn, &QAbstractAnimation::finished, slot_,
            [slot = slot_, effect = QPointer<QGraphicsOpacityEffect>(fade)] {
                // If the frame has another effect by now, such as the fade-out of a card that was
                // replaced, that one stays.
                if (effect && slot->graphicsEffect() == effect)
                    slot->setGraphicsEffect(nullptr); // no offscreen layer once it is opaque
            });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Moves the event filter from the previous target to the new one, so one target at most is
// watched; nullptr just stops the watching.
void TutorialOverlay::watchTarget(QWidget* target) {
    if (watchedTarget_ == target)
        return;
    if (watchedTarget_)
        watchedTarget_->removeEventFilter(this);
    watchedTarget_ = target;
    if (target)
        target->installEventFilter(this);
}

// Joins the requests of one round of the event loop: a layout that sends several Move and Resize
// events causes a single rebuild, after it has settled.
void TutorialOverlay::scheduleRebuild() {
    if (rebuildQueued_)
        return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild, which may call scheduleRebuild itself; with the flag still set
        // that request would be lost.
        rebuildQueued_ = false;
        rebuild();
    });
}

bool TutorialOverlay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window's resize is followed at once, so the dimming covers the new size without delay.
    // Changes of the target wait for the queue, because its layout may still be moving it. The
    // event itself is passed on in both cases.
    if (watched == window_ && type == QEvent::Resize)
        rebuild();
    else if (watched == watchedTarget_ && (type == QEvent::Move || type == QEvent::Resize ||
                                           type == QEvent::Show || type == QEvent::Hide))
        scheduleRebuild();
    return QWidget::eventFilter(watched, event);
}

void TutorialOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    spotlight_.paint(painter, size());
}

// An event that is not accepted would travel on to the parent window. Accepting it here, and in
// the handlers below, keeps the window from reacting while the tour is up, also inside the bright
// hole, which is just painted and lets no clicks through.
void TutorialOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TutorialOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TutorialOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TutorialOverlay::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

// Keeps the wheel from scrolling the contents while the spotlight points at them.
void TutorialOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void TutorialOverlay::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

} // namespace kestrany
