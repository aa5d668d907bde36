/*
 * Lets the user resolve a conflict by one of three buttons, and passes the choice upwards as a
 * signal without changing any merge data itself. A button click makes the strip emit its mode; the
 * bar around the strip adds its change group and emits both. Texts and colours are looked up from
 * the widget's surroundings, on painting or when the strip is told of a change, so neither class
 * stores them.
 */
#include "views/merge/conflict_resolution_bar.h"

#include "views/merge/merge_texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace kestrany {

namespace {

// Serves as the layout's left margin and limits the label's box, which runs from x = 8 to 136 and
// so ends 4 pixels before the strip.
constexpr int kWarningSpace = 140; // the warning sign and the label before the buttons

QToolButton* makeChoice(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    return button;
}

} // namespace

ResolveButtonStrip::ResolveButtonStrip(QWidget* parent)
    : QWidget(parent), left_(makeChoice(QStringLiteral("acceptLeft"), this)),
      right_(makeChoice(QStringLiteral("acceptRight"), this)),
      both_(makeChoice(QStringLiteral("acceptBoth"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(4);
    layout->addWidget(left_);
    layout->addWidget(right_);
    layout->addWidget(both_);
    connect(left_, &QToolButton::clicked, this, [this] { Q_EMIT accepted(AcceptMode::left); });
    connect(right_, &QToolButton::clicked, this, [this] { Q_EMIT accepted(AcceptMode::right); });
    connect(both_, &QToolButton::clicked, this,
            [this] { Q_EMIT accepted(AcceptMode::bothLeftFirst); });
    // Comes last because it writes to all three buttons, which have neither text nor style until
    // then.
    applyTexts();
}

QToolButton* ResolveButtonStrip::button(AcceptMode mode) const {
    switch (mode) {
    case AcceptMode::left:
        return left_;
    case AcceptMode::right:
        return right_;
    case AcceptMode::bothLeftFirst:
        return both_;
    case AcceptMode::bothRightFirst:
        break;
    }
    // No button stands for right first, so callers must be ready for a null pointer with that
    // mode.
    return nullptr;
}

// Rebuilds text, tooltip and style sheet together, since the colours are written into the style
// sheet as fixed values and would not follow a palette change by themselves.
void ResolveButtonStrip::applyTexts() {
    const AppLocalizations& texts = mergeTextsOf(this);
    const AppPalette& palette = paletteOf(this);
    const struct {
        QToolButton* button;
        QString arrow;
        QString label;
        QColor colour;
    } choices[] = {
        {left_, QStringLiteral("\u2190 "), texts.acceptLeft(), palette.leftStrong},
        {right_, QStringLiteral("\u2192 "), texts.acceptRight(), palette.rightStrong},
        {both_, QStringLiteral("\u21C4 "), texts.bothLeftThenRight(), AppColours::accent}};
    for (const auto& choice : choices) {
        choice.button->setText(choice.arrow + choice.label);
        choice.button->setToolTip(choice.label);
        QColor outline = choice.colour;
        outline.setAlphaF(0.5);
        // The outline is the text colour at half opacity; HexArgb is needed to carry that alpha
        // into the style sheet, as the plain name() drops it.
        choice.button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: 1px solid %2; "
                           "border-radius: 3px; padding: 1px 6px; }")
                .arg(choice.colour.name(), outline.name(QColor::HexArgb)));
    }
}

void ResolveButtonStrip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent can bring another palette or language, so it counts as a change of both.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::LanguageChange)
        applyTexts();
}

void ResolveButtonStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteOf(this).surface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

ConflictResolutionBar::ConflictResolutionBar(QWidget* parent)
    : QWidget(parent), strip_(new ResolveButtonStrip(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kWarningSpace, 0, 8, 0);
    layout->addWidget(strip_);
    layout->addStretch();
    setFixedHeight(kHeight);
    // The group is read at the moment of the click, not when connecting, so a bar given another
    // group by setChangeGroup reports the new one.
    connect(strip_, &ResolveButtonStrip::accepted, this,
            [this](AcceptMode mode) { Q_EMIT accepted(changeGroup_, mode); });
}

void ConflictResolutionBar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.removedBackground);
    painter.setPen(QPen(palette.removedStrong, 0.5));
    // A pen 0.5 wide centred 0.25 inside the edge covers exactly the outermost half pixel, so
    // neither line is cut off by the widget's border.
    painter.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
    painter.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette.removedText);
    const QRect textBox(8, 0, kWarningSpace - 12, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("\u26A0 ") + mergeTextsOf(this).unresolvedConflict());
}

} // namespace kestrany
