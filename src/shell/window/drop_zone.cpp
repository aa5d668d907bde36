/*
 * Follows a file drag over the wrapped page, highlights the half under the pointer and passes
 * accepted drops to one of two callbacks. Drag events go through updateSide to the hint, which
 * keeps one highlight value that fades one half in as the other fades out. A drop hides the hint,
 * reduces the drag to local paths and branches on their count: one path, a matching pair, or a
 * refusal that the banner shows until the timer clears it. Both overlays lie outside the layout,
 * so placeOverlays has to position and raise them.
 */
#include "shell/window/drop_zone.h"

#include "shell/window/file_drag_forwarder.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// DropSideHalf.
constexpr qreal kHalfFillOpacity = 0.10;
constexpr qreal kHalfBorderOpacity = 0.55;
constexpr qreal kHalfBorderWidth = 2;

// DropSideLabel.
constexpr qreal kLabelRadius = 6;
constexpr qreal kLabelBorderOpacity = 0.70;
constexpr qreal kLabelPaddingX = 14;
constexpr qreal kLabelPaddingY = 8;
constexpr int kLabelIconSize = 13;
constexpr qreal kLabelIconGap = 6;
constexpr int kLabelTextSize = 11;
constexpr qreal kLabelLetterSpacing = 1.2;

// DropErrorBanner.
constexpr qreal kBannerRadius = 8;
constexpr qreal kBannerBorderOpacity = 0.60;
constexpr int kBannerPaddingX = 20;
constexpr int kBannerPaddingY = 12;
constexpr int kBannerIconSize = 16;
constexpr int kBannerIconGap = 8;
constexpr int kBannerTextSize = 12;

// The opacity is divided among the rings of paintShadow, offsetY moves the shadow down, and the
// outermost ring reaches half of blur past the box: 4 px for the label's blur of 8.
struct Shadow {
    qreal opacity;
    qreal offsetY;
    qreal blur;
};
constexpr Shadow kLabelShadow{0.40, 2, 8};
// The banner's shadow reaches this far beyond its box, so the widget is that much larger.
constexpr Shadow kBannerShadow{0.30, 4, 12};

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.10 ends at 0.05.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// A soft shadow under a rounded box: rings of falling opacity out to the blur
// radius, which is close to a Gaussian blur at these small sizes.
void paintShadow(QPainter& painter, const QRectF& box, qreal radius, const Shadow& shadow,
                 qreal opacity) {
    constexpr int kRings = 6;
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF shifted = box.translated(0, shadow.offsetY);
    // The rings are filled boxes that overlap, so all six add up under the box and only the
    // largest remains at the rim. For the label shadow at full opacity each has weight 0.40 / 6,
    // about 0.067, and six layers together cover about 0.34.
    for (int ring = kRings; ring >= 1; --ring) {
        const qreal spread = shadow.blur / 2 * ring / kRings;
        const qreal weight = shadow.opacity * opacity / kRings;
        painter.setBrush(withOpacity(Qt::black, weight));
        // The corner radius grows with the spread, which keeps each ring parallel to the outline
        // of the box.
        painter.drawRoundedRect(shifted.adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.restore();
}

// Measuring and drawing must both use this font, because the letter spacing is part of the advance
// width that sizes the pill.
QFont labelFont() {
    QFont font = appFont(kLabelTextSize, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLabelLetterSpacing);
    return font;
}

QFont bannerFont() {
    return appFont(kBannerTextSize, QFont::Medium);
}

// Without localizations in scope the label is empty, and the pill is still drawn with its icon.
QString sideLabel(const QWidget* place, bool left) {
    const AppLocalizations* texts = AppLocalizations::of(place);
    if (texts == nullptr)
        return QString();
    return left ? texts->dropLeft() : texts->dropRight();
}

} // namespace

QString dropMixedPairMessage() {
    return QStringLiteral("Drop two files or two folders - not mixed");
}

QString dropTooManyMessage() {
    return QStringLiteral("Drop 1 or 2 items at a time");
}

bool isDroppedFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr)
        return paths;
    // URLs that are not local files, such as web links, are skipped, so the result can be shorter
    // than the drag's list, or empty.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

void paintDropSideLabel(QPainter& painter, const QPointF& centre, const QString& label,
                        const QString& icon, const AppPalette& palette) {
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(label);
    const qreal contentHeight = std::max<qreal>(kLabelIconSize, metrics.height());
    // The pill is sized from its content: a text 50 px wide gives 28 + 13 + 6 + 50 = 97 px. The
    // taller of icon and text sets the height, so neither decides it alone.
    const QSizeF size(2 * kLabelPaddingX + kLabelIconSize + kLabelIconGap + textWidth,
                      2 * kLabelPaddingY + contentHeight);
    const QRectF box(centre - QPointF(size.width() / 2, size.height() / 2), size);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The shadow is painted first, since its rings also fill the area under the pill, which the
    // surface colour then covers.
    paintShadow(painter, box, kLabelRadius, kLabelShadow, painter.opacity());
    painter.setPen(QPen(withOpacity(palette.accent, kLabelBorderOpacity), 1));
    painter.setBrush(palette.surface);
    // A 1 px pen is centred on its path, so moving the path in by half a pixel keeps the whole
    // border within the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kLabelRadius, kLabelRadius);

    const qreal contentTop = box.top() + kLabelPaddingY;
    const QRectF iconBox(box.left() + kLabelPaddingX, contentTop, kLabelIconSize, contentHeight);
    paintMaterialIcon(painter, iconBox, icon, palette.accent, kLabelIconSize);
    // The extra pixel leaves room for rounding, so that the last letter is not clipped.
    const QRectF textBox(iconBox.right() + kLabelIconGap, contentTop, textWidth + 1, contentHeight);
    painter.setFont(font);
    painter.setPen(palette.accent);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.restore();
}

void paintDropSideHalf(QPainter& painter, const QRectF& box, qreal highlight, const QString& label,
                       const QString& icon, const AppPalette& palette) {
    if (highlight <= 0)
        return;
    painter.save();
    // Multiplying into the painter's opacity fades tint, border and label together and keeps an
    // opacity the caller has set. Highlights above 1 count as 1.
    painter.setOpacity(painter.opacity() * std::min<qreal>(highlight, 1));
    painter.fillRect(box, withOpacity(palette.accent, kHalfFillOpacity));
    // The border lies inside the half.
    const qreal inset = kHalfBorderWidth / 2;
    painter.setPen(QPen(withOpacity(palette.accent, kHalfBorderOpacity), kHalfBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(inset, inset, -inset, -inset));
    paintDropSideLabel(painter, box.center(), label, icon, palette);
    painter.restore();
}

DropSideHint::DropSideHint(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setDuration(kDropSideAnimationMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        leftHighlight_ = value.toReal();
        update();
    });
}

void DropSideHint::setLeft(bool isLeft, bool animate) {
    const qreal target = isLeft ? 1 : 0;
    // For an unchanged side, an animated call leaves a running animation alone, while an immediate
    // call returns only if the highlight has arrived. At 0.4 on the way to the right,
    // setLeft(false, false) therefore goes on and jumps to 0.
    if (isLeft == isLeft_ && (animate || leftHighlight_ == target))
        return;
    isLeft_ = isLeft;
    // A running animation has to stop before the jump below, or its next step would overwrite the
    // new highlight.
    animation_->stop();
    if (animate) {
        // Starting from the current highlight avoids a visible jump when the pointer turns back
        // midway: from 0.4 the left half grows to 1, again over the full duration.
        animation_->setStartValue(leftHighlight_);
        animation_->setEndValue(target);
        animation_->start();
    } else {
        leftHighlight_ = target;
        update();
    }
}

void DropSideHint::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    const qreal half = width() / 2.0;
    // The two highlights add up to 1, so a left value of 0.25 paints the right half at 0.75. At
    // either end one half is skipped entirely. The halves meet at a fractional x when the width is
    // odd, such as 50.5 for 101.
    paintDropSideHalf(painter, QRectF(0, 0, half, height()), leftHighlight_, sideLabel(this, true),
                      QStringLiteral("chevron_left"), palette);
    paintDropSideHalf(painter, QRectF(half, 0, width() - half, height()), 1 - leftHighlight_,
                      sideLabel(this, false), QStringLiteral("chevron_right"), palette);
}

DropErrorBanner::DropErrorBanner(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropErrorBanner::setMessage(const QString& message) {
    message_ = message;
    // sizeHint measures message_, so the text must be stored before this resize.
    resize(sizeHint());
    update();
}

QSize DropErrorBanner::sizeHint() const {
    const QFontMetricsF metrics(bannerFont());
    const qreal contentHeight = std::max<qreal>(kBannerIconSize, metrics.height());
    const qreal margin = kBannerShadow.blur / 2;
    // A message 200 px wide gives 40 + 16 + 8 + 200 + 12 = 276 px, where the last 12 are the
    // shadow margins on both sides.
    const qreal width = 2 * kBannerPaddingX + kBannerIconSize + kBannerIconGap +
                        metrics.horizontalAdvance(message_) + 2 * margin;
    // The downward offset needs room at the bottom only: with a 16 px content height this is 24 +
    // 16 + 12 + 4 = 56 px.
    const qreal height = 2 * kBannerPaddingY + contentHeight + 2 * margin + kBannerShadow.offsetY;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void DropErrorBanner::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal margin = kBannerShadow.blur / 2;
    // Undoes the margins that sizeHint added, 6 px on three sides and 10 px at the bottom. The two
    // must change together, or the shadow is cut off or the text loses its room.
    const QRectF box =
        QRectF(rect()).adjusted(margin, margin, -margin, -margin - kBannerShadow.offsetY);
    paintShadow(painter, box, kBannerRadius, kBannerShadow, 1);
    painter.setPen(QPen(withOpacity(palette.removedStrong, kBannerBorderOpacity), 1));
    painter.setBrush(palette.removedBackground);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kBannerRadius, kBannerRadius);

    const QRectF content =
        box.adjusted(kBannerPaddingX, kBannerPaddingY, -kBannerPaddingX, -kBannerPaddingY);
    const QRectF iconBox(content.left(), content.top(), kBannerIconSize, content.height());
    paintMaterialIcon(painter, iconBox, QStringLiteral("error_outline"), palette.removedText,
                      kBannerIconSize);
    painter.setFont(bannerFont());
    painter.setPen(palette.removedText);
    painter.drawText(content.adjusted(kBannerIconSize + kBannerIconGap, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, message_);
}

PathDropZone::PathDropZone(QWidget* child, SingleDrop onSingleDrop, PairDrop onPairDrop,
                           QWidget* parent, TimerSource& timers)
    : QWidget(parent), child_(child), onSingleDrop_(std::move(onSingleDrop)),
      onPairDrop_(std::move(onPairDrop)), hint_(new DropSideHint(this)),
      banner_(new DropErrorBanner(this)),
      // Owned by the zone: once the zone is gone it can no longer fire.
      errorTimer_(timers.oneShot(kDropErrorDuration, [this] { clearError(); })) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_ != nullptr) {
        // Adding the child to the layout makes the zone its parent and stacks it above the
        // overlays created earlier, which is why placeOverlays raises them.
        layout->addWidget(child_);
    }
    new FileDragForwarder(*this, child_, [this] { setDragging(false); });
    hint_->hide();
    banner_->hide();
}

void PathDropZone::setDragging(bool dragging) {
    dragging_ = dragging;
    hint_->setVisible(dragging);
    if (dragging)
        placeOverlays();
}

void PathDropZone::updateSide(const QPointF& position, bool animate) {
    // A NaN position or width compares false: the right side.
    const bool isLeft = position.x() < width() / 2.0;
    if (isLeft == isLeft_)
        return;
    isLeft_ = isLeft;
    hint_->setLeft(isLeft, animate);
}

void PathDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // updateSide returns early when a drag enters on the side remembered from the last one, so the
    // direct call below is what ends an animation still running from then.
    updateSide(event->position(), false);
    // The hint appears with the current side at once, without animating into it.
    hint_->setLeft(isLeft_, false);
    setDragging(true);
}

void PathDropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    updateSide(event->position(), true);
}

void PathDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setDragging(false);
}

void PathDropZone::dropEvent(QDropEvent* event) {
    // Runs before any branch, so the hint disappears whether the drop is used, refused or ignored.
    setDragging(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The count is taken after filtering: one local file dragged together with a web link is a
    // single drop, and a drag of web links alone ends without a banner.
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        // The drop carries its own position, which decides the side even if it differs from that
        // of the last move.
        updateSide(event->position(), false);
        if (onSingleDrop_)
            onSingleDrop_(paths.first(), isLeft_);
        return;
    }
    if (paths.size() == 2) {
        const bool firstIsFolder = isDroppedFolder(paths[0]);
        // Past this check both items are of the same kind, so firstIsFolder describes the pair.
        if (firstIsFolder != isDroppedFolder(paths[1])) {
            showError(dropMixedPairMessage());
            return;
        }
        if (onPairDrop_)
            onPairDrop_(paths[0], paths[1], firstIsFolder);
        return;
    }
    showError(dropTooManyMessage());
}

void PathDropZone::showError(const QString& message) {
    // Restarting gives each refusal its full time: one at 0 ms followed by another at 1500 ms
    // keeps the banner up until 3500 ms.
    errorTimer_->stop();
    errorMessage_ = message;
    // The message comes before placeOverlays, which centres the banner by a size that depends on
    // the text.
    banner_->setMessage(message);
    placeOverlays();
    banner_->show();
    banner_->raise();
    errorTimer_->start();
}

void PathDropZone::clearError() {
    errorMessage_.reset();
    banner_->hide();
}

void PathDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PathDropZone::placeOverlays() {
    hint_->setGeometry(rect());
    hint_->raise();
    const QSize bannerSize = banner_->sizeHint();
    // A banner wider than the zone gets a negative x and is clipped on both sides: a width of 200
    // and a banner of 300 give -50.
    banner_->setGeometry(
        QRect(QPoint((width() - bannerSize.width()) / 2, (height() - bannerSize.height()) / 2),
              bannerSize));
    // Raised after the hint, so a refusal still showing stays readable when a new drag begins.
    banner_->raise();
}

} // namespace kestrany
