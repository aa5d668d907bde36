/*
 * Loads two image files step by step off the UI thread and shows them overlaid, with the figures
 * and heat map of their difference. Setters and finished load steps store their values in the page
 * and call refresh(), which picks the progress, error or compare view and pushes the state into
 * the passive child widgets. The children send drags, slider moves and taps back through callbacks
 * to the same setters. Each load takes a new generation number, and a step whose number is no
 * longer current is dropped when it finishes. Page members are touched on the UI thread only; the
 * workers get copies.
 */
#include "views/image/image_compare_page.h"

#include "views/image/image_painters.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>

namespace kestrany {

namespace {

constexpr int kToolbarHeight = 40;
constexpr int kOpacitySliderWidth = 100;
constexpr int kIntensitySliderWidth = 90;
constexpr int kSliderSteps = 1000; // the sliders are continuous: a thousand steps each
constexpr double kMinIntensity = 1;
constexpr double kMaxIntensity = 20;
constexpr int kCaptionHeight = 24;
constexpr int kArrowStep = 1;
constexpr int kShiftArrowStep = 10;
constexpr double kPlainChipOpacity = 0.7;

// What a worker step hands back to the UI thread: a value on success, or no value and the
// exception's text. An exception is turned into text on the worker, so none has to cross the
// threads.
template <typename T> struct StepOutcome {
    std::optional<T> value;
    QString error;
};

QLabel* smallLabel(QWidget* parent, int pixelSize, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QSlider* accentSlider(QWidget* parent, int width) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setFixedWidth(width);
    slider->setRange(0, kSliderSteps);
    slider->setFocusPolicy(Qt::NoFocus); // the arrow keys stay the overlay's
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Highlight, AppColours::accent);
    palette.setColor(QPalette::Button, AppColours::accent);
    slider->setPalette(palette);
    return slider;
}

} // namespace

// --- Panels and chips ----------------------------------------------------------

ImageOverlayView::ImageOverlayView(std::function<void(QPointF)> onDrag, QWidget* parent)
    : QWidget(parent), onDrag_(std::move(onDrag)) {
    setMinimumSize(40, 40);
}

// A null pointer stands for a missing side and leaves an empty image. The view keeps its own
// QImage handles, which share pixel data with the page's, so a later paint doesn't depend on the
// caller's pointers.
void ImageOverlayView::setState(const QImage* left, const QImage* right, double opacity,
                                QPointF offset) {
    left_ = left ? *left : QImage();
    right_ = right ? *right : QImage();
    opacity_ = opacity;
    offset_ = offset;
    update();
}

void ImageOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).background);
    paintImageOverlay(painter, QRectF(rect()), left_, right_, opacity_, offset_);
}

void ImageOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragFrom_ = event->position();
    event->ignore(); // the compare view takes the focus on any tap
}

// Reports movement since the last event, not since the press, because the page adds each delta to
// its current offset. A press at x 100 followed by moves to 103 and 110 sends 3 and then 7, which
// add up to 10. Without an earlier left press there is no start point and the move is ignored.
void ImageOverlayView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_)
        return;
    const QPointF delta = event->position() - *dragFrom_;
    dragFrom_ = event->position();
    if (onDrag_ && !delta.isNull())
        onDrag_(delta);
}

// Ends the drag for whichever button is released; the next drag needs a new left press.
void ImageOverlayView::mouseReleaseEvent(QMouseEvent*) {
    dragFrom_.reset();
}

ImageHeatmapView::ImageHeatmapView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(40, 40);
}

// The page calls this on each refresh in heat-map mode, also when just the offset or opacity
// moved, so the costly intensifying is skipped when nothing relevant changed. QImage::cacheKey()
// identifies the image's contents without comparing pixels. The check on shown_ lets the first
// call through even if key and intensity happen to match the initial values.
void ImageHeatmapView::setState(const QImage& difference, double intensity) {
    if (difference.cacheKey() == difference_.cacheKey() && intensity == intensity_ &&
        !shown_.isNull())
        return;
    difference_ = difference;
    intensity_ = intensity;
    shown_ = intensifiedImage(difference_, intensity_);
    update();
}

void ImageHeatmapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).background);
    // The intensified image is already made: painted at intensity 1.
    paintImageHeatmap(painter, QRectF(rect()), shown_, 1.0);
}

ImageStatChip::ImageStatChip(const QString& text, bool warning, QWidget* parent)
    : QWidget(parent), text_(text), warning_(warning) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont chipFont = font();
    chipFont.setPixelSize(11);
    setFont(chipFont);
}

// The width leaves 7 pixels on each side of the centred text. With the fixed size policy, this is
// the size the toolbar layout gives the chip.
QSize ImageStatChip::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 14, 20};
}

void ImageStatChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = paletteOf(this);
    // The plain fill is scaled by its own alpha, so a palette colour that is already translucent
    // stays proportionally so: 1.0 becomes 0.7 and 0.5 becomes 0.35. The warning fill is used as
    // it is.
    QColor fill = warning_ ? palette.modifiedBackground : palette.surface;
    if (!warning_)
        fill.setAlphaF(float(fill.alphaF() * kPlainChipOpacity));
    // Half a pixel inwards puts the one-pixel outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(warning_ ? palette.modifiedStrong : palette.border);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(warning_ ? palette.modifiedText : palette.textSecondary);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

ImageModeToggle::ImageModeToggle(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont chipFont = font();
    chipFont.setPixelSize(11);
    setFont(chipFont);
    setCursor(Qt::PointingHandCursor);
}

// Changes the look alone and doesn't call onTap_, so the page can mirror its mode here from
// refresh() without starting a loop.
void ImageModeToggle::setOn(bool on) {
    on_ = on;
    update();
}

// The width depends on the label, so the layout must be told to ask for sizeHint() again; update()
// alone would repaint at the old width.
void ImageModeToggle::setLabel(const QString& label) {
    label_ = label;
    updateGeometry();
    update();
}

// The parts must agree with the positions in paintEvent. For a label 50 pixels wide the hint is
// 82: the icon takes 6 to 22, and the text box starts at 24 and is 82 - 28 = 54 wide, enough for
// the label.
QSize ImageModeToggle::sizeHint() const {
    return {fontMetrics().horizontalAdvance(label_) + 14 + 18, 22};
}

void ImageModeToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = paletteOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(on_ ? AppColours::accent : palette.border);
    painter.setBrush(on_ ? AppColours::accent : palette.surface);
    painter.drawRoundedRect(box, 3, 3);
    const QColor ink = on_ ? QColor(Qt::white) : palette.textSecondary;
    painter.setPen(ink);
    painter.setFont(materialIconFont(14));
    // The icon font draws this name as a single glyph, so the text must be painted with that font
    // and the widget's own font restored before the label.
    painter.drawText(QRectF(6, 0, 16, height()), Qt::AlignCenter, QStringLiteral("blur_on"));
    painter.setFont(font());
    painter.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label_);
}

// Acts on release and only inside the widget, so dragging off before letting go cancels the tap.
// It doesn't flip on_ itself: the callback changes the page's mode, and the page's refresh() then
// calls setOn().
void ImageModeToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

// --- The page ------------------------------------------------------------------

ImageComparePage::ImageComparePage(const QString& leftPath, const QString& rightPath,
                                   QWidget* parent)
    : QWidget(parent), leftPath_(leftPath), rightPath_(rightPath) {
    // Three full-page views share this stack: progress, error and compare. refresh() alone decides
    // which is current.
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    progress_ = new ProgressPanel(QString(), std::nullopt, std::nullopt, this);
    errorLabel_ = smallLabel(this, 13);
    errorLabel_->setObjectName(QStringLiteral("imageErrorText"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);

    compare_ = new QWidget(this);
    compare_->setFocusPolicy(Qt::StrongFocus);
    // The filter lets the page handle the arrow keys while this plain widget holds the focus.
    compare_->installEventFilter(this);
    auto* column = new QVBoxLayout(compare_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new QWidget(compare_);
    toolbar_->setFixedHeight(kToolbarHeight);
    toolbar_->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    // A nested layout of its own keeps the chips together on the left: rebuildFigures() appends to
    // it without having to know the positions of the controls after the stretch.
    figures_ = new QHBoxLayout;
    figures_->setSpacing(6);
    computing_ = smallLabel(toolbar_, 11);
    figures_->addWidget(computing_);
    bar->addLayout(figures_);
    bar->addStretch(1);
    reset_ = new HoverIconButton(QStringLiteral("center_focus_strong"), QString(), std::nullopt,
                                 toolbar_);
    connect(reset_, &QAbstractButton::clicked, this, [this] { setOffset(QPointF()); });
    bar->addWidget(reset_);
    overlayLabel_ = smallLabel(toolbar_, 11);
    bar->addWidget(overlayLabel_);
    opacitySlider_ = accentSlider(toolbar_, kOpacitySliderWidth);
    opacitySlider_->setObjectName(QStringLiteral("opacitySlider"));
    connect(opacitySlider_, &QSlider::valueChanged, this,
            [this](int value) { setOpacity(double(value) / kSliderSteps); });
    bar->addWidget(opacitySlider_);
    intensityLabel_ = smallLabel(toolbar_, 11);
    bar->addWidget(intensityLabel_);
    intensitySlider_ = accentSlider(toolbar_, kIntensitySliderWidth);
    intensitySlider_->setObjectName(QStringLiteral("intensitySlider"));
    // The inverse of the mapping used when the slider is set from an intensity: step 0 gives 1,
    // step 1000 gives 20.
    connect(intensitySlider_, &QSlider::valueChanged, this, [this](int value) {
        setIntensity(kMinIntensity + (kMaxIntensity - kMinIntensity) * value / kSliderSteps);
    });
    bar->addWidget(intensitySlider_);
    intensityValue_ = smallLabel(toolbar_, 11);
    bar->addWidget(intensityValue_);
    toggle_ = new ImageModeToggle([this] { setHeatmapMode(!heatmapMode_); }, toolbar_);
    bar->addWidget(toggle_);
    column->addWidget(toolbar_);

    auto* contentBox = new QWidget(compare_);
    content_ = new QStackedLayout(contentBox);
    content_->setContentsMargins(0, 0, 0, 0);
    // Shared by both overlay views, so a drag in either one moves the same offset and refresh()
    // shows it in both.
    const auto drag = [this](QPointF delta) { setOffset(offset_ + delta); };
    overlay_ = new ImageOverlayView(drag, contentBox);
    split_ = new QWidget(contentBox);
    auto* columns = new QHBoxLayout(split_);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Wraps a view in a column with a caption above it, and hands the caption label back through
    // the reference so refresh() can fill in its text and colours. The body is created without a
    // parent and gets its owner here.
    auto pane = [this](QWidget* body, QLabel*& caption) {
        auto* box = new QWidget(split_);
        auto* stackBox = new QVBoxLayout(box);
        stackBox->setContentsMargins(0, 0, 0, 0);
        stackBox->setSpacing(0);
        caption = smallLabel(box, 11, QFont::Medium);
        caption->setFixedHeight(kCaptionHeight);
        caption->setAlignment(Qt::AlignCenter);
        caption->setAutoFillBackground(true);
        body->setParent(box);
        stackBox->addWidget(caption);
        stackBox->addWidget(body, 1);
        return box;
    };
    paneOverlay_ = new ImageOverlayView(drag);
    heatmap_ = new ImageHeatmapView;
    columns->addWidget(pane(paneOverlay_, overlayCaption_), 1);
    auto* line = new QWidget(split_);
    line->setObjectName(QStringLiteral("imagePaneDivider"));
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    columns->addWidget(line);
    columns->addWidget(pane(heatmap_, heatmapCaption_), 1);
    content_->addWidget(overlay_);
    content_->addWidget(split_);
    column->addWidget(contentBox, 1);
    // A mouse press on one of these panels gives the compare view the focus, so the arrow keys
    // work after a click.
    for (QWidget* panel : {toolbar_, static_cast<QWidget*>(overlay_),
                           static_cast<QWidget*>(paneOverlay_), static_cast<QWidget*>(heatmap_)})
        panel->installEventFilter(this);

    stack_->addWidget(progress_);
    stack_->addWidget(errorLabel_);
    stack_->addWidget(compare_);

    ticker_.setInterval(kTickerMs);
    connect(&ticker_, &QTimer::timeout, this, [this] { progress_->refresh(); });

    // These calls emit valueChanged and so run setOpacity(), setIntensity() and refresh() at once.
    // They must stay below the creation and stacking of the widgets that refresh() uses. No image
    // exists yet, so those refreshes end at the progress view.
    opacitySlider_->setValue(int(std::lround(opacity_ * kSliderSteps)));
    intensitySlider_->setValue(int(std::lround((intensity_ - kMinIntensity) /
                                               (kMaxIntensity - kMinIntensity) * kSliderSteps)));
    refresh();
    // The first frame shows the progress panel; the load starts after it.
    QTimer::singleShot(0, this, [self = QPointer<ImageComparePage>(this)] {
        if (self)
            self->loadImagePair();
    });
}

ImageComparePage::~ImageComparePage() = default;

// Equal paths are a no-op, so calling this again doesn't reload a file whose contents changed.
// Otherwise everything belonging to the old pair is cleared before refresh(), which would
// otherwise show the old images or the old error. Steps still running for the old pair go stale
// when loadImagePair() raises the generation.
void ImageComparePage::setPaths(const QString& leftPath, const QString& rightPath) {
    if (leftPath == leftPath_ && rightPath == rightPath_)
        return;
    leftPath_ = leftPath;
    rightPath_ = rightPath;
    stopTicker();
    left_.reset();
    right_.reset();
    result_.reset();
    diffImage_.reset();
    error_.reset();
    progressValue_.reset();
    progressMessage_.reset();
    opacity_ = kDefaultOpacity;
    offset_ = QPointF();
    heatmapMode_ = false;
    // The fields are already reset, so the slider is moved silently; its signal would run
    // setOpacity() and one more refresh.
    const QSignalBlocker blocker(opacitySlider_);
    opacitySlider_->setValue(int(std::lround(opacity_ * kSliderSteps)));
    refresh();
    loadImagePair();
}

template <typename T>
void ImageComparePage::runStep(quint64 generation, std::function<T()> work,
                               std::function<void(T)> done) {
    // Being a child of the page, the watcher goes away with it, and the finished handler then
    // never runs. The worker may still be running at that point, so work must hold copies and not
    // use the page.
    auto* watcher = new QFutureWatcher<StepOutcome<T>>(this);
    // Runs on the UI thread. The generation is checked before the result is read, so a stale step
    // neither reports its error nor starts the next step of its chain.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, done] {
        watcher->deleteLater();
        if (!current(generation))
            return; // new paths since this step started
        const StepOutcome<T> outcome = watcher->result();
        if (!outcome.value) {
            fail(generation, outcome.error);
            return;
        }
        done(*outcome.value);
    });
    // The work is copied into the pool task. Exceptions derived from std::exception become the
    // error text that fail() shows; the value stays empty in that case.
    watcher->setFuture(QtConcurrent::run([work] {
        StepOutcome<T> outcome;
        try {
            outcome.value = work();
        } catch (const std::exception& error) {
            outcome.error = QString::fromStdString(error.what());
        }
        return outcome;
    }));
}

// Runs the steps strictly one after another: read left, decode left, read right, decode right,
// compare. Each done callback starts the next step with the same generation, so raising the number
// here cuts off an earlier chain wherever it is. A failing step ends the chain, so an unreadable
// left file means the right one isn't read.
void ImageComparePage::loadImagePair() {
    const quint64 generation = ++generation_;
    const AppLocalizations& texts = localizationsOrEnglish(this);
    ticker_.stop();
    loadStart_ = QDateTime::currentDateTime();
    ticker_.start();
    setProgress(0, texts.loadingLeftImage());
    // Copied into locals because the pool tasks capture them by value; the members may change
    // while a task runs.
    const QString leftPath = leftPath_;
    const QString rightPath = rightPath_;
    runStep<QByteArray>(
        generation, [leftPath] { return readImageFile(leftPath); },
        [this, generation, rightPath](QByteArray leftBytes) {
            setProgress(0.2, localizationsOrEnglish(this).decodingLeftImage());
            runStep<QImage>(
                generation, [leftBytes] { return decodeImageBytes(leftBytes); },
                [this, generation, rightPath](QImage leftImage) {
                    setProgress(0.45, localizationsOrEnglish(this).loadingRightImage());
                    runStep<QByteArray>(
                        generation, [rightPath] { return readImageFile(rightPath); },
                        [this, generation, leftImage](QByteArray rightBytes) {
                            setProgress(0.65, localizationsOrEnglish(this).decodingRightImage());
                            runStep<QImage>(
                                generation, [rightBytes] { return decodeImageBytes(rightBytes); },
                                [this, generation, leftImage](QImage rightImage) {
                                    // The pair is stored in one go after both decodes, so
                                    // refresh() never has just one side to show. Listeners of
                                    // imagesLoaded() can already use the overlay, while the
                                    // comparison goes on in the background with the same images,
                                    // shared and not modified.
                                    stopTicker();
                                    left_ = leftImage;
                                    right_ = rightImage;
                                    progressValue_.reset();
                                    progressMessage_.reset();
                                    refresh();
                                    Q_EMIT imagesLoaded();
                                    runStep<ImageDiffOutcome>(
                                        generation,
                                        [leftImage, rightImage] {
                                            return computeImageDiff(leftImage, rightImage);
                                        },
                                        [this](ImageDiffOutcome outcome) {
                                            // A pair too large to compare arrives here too: it has
                                            // a result but no difference image, so the mode toggle
                                            // stays hidden.
                                            result_ = outcome.result;
                                            diffImage_ = outcome.diffImage;
                                            refresh();
                                            Q_EMIT loadFinished();
                                        });
                                });
                        });
                });
        });
}

// Also reached when the comparison fails after both images are shown. The error view then replaces
// them, because refresh() tests error_ first. It stays until setPaths() clears it.
void ImageComparePage::fail(quint64 generation, const QString& message) {
    if (!current(generation))
        return;
    stopTicker();
    error_ = message;
    progressValue_.reset();
    progressMessage_.reset();
    refresh();
    Q_EMIT loadFinished();
}

void ImageComparePage::stopTicker() {
    ticker_.stop();
    loadStart_.reset();
}

void ImageComparePage::setProgress(double value, const QString& message) {
    progressValue_ = value;
    progressMessage_ = message;
    refresh();
}

// Serves the slider and outside callers alike. The blocker stops the slider from calling back with
// its rounded value: 0.12345 lands on step 123, which would overwrite the opacity with 0.123.
void ImageComparePage::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    const QSignalBlocker blocker(opacitySlider_);
    opacitySlider_->setValue(int(std::lround(opacity_ * kSliderSteps)));
    refresh();
}

// The offset is not limited, so the right image can be moved far out of view; the reset button
// sets it back to zero.
void ImageComparePage::setOffset(QPointF offset) {
    offset_ = offset;
    refresh();
}

void ImageComparePage::setHeatmapMode(bool on) {
    heatmapMode_ = on;
    refresh();
}

// Out-of-range values are clamped to 1 to 20. The slider is moved silently to keep the exact
// value: 4 lands on step 158, since 3 / 19 * 1000 is 157.9, and that step would read back as
// 4.002.
void ImageComparePage::setIntensity(double intensity) {
    intensity_ = std::clamp(intensity, kMinIntensity, kMaxIntensity);
    const QSignalBlocker blocker(intensitySlider_);
    intensitySlider_->setValue(int(std::lround((intensity_ - kMinIntensity) /
                                               (kMaxIntensity - kMinIntensity) * kSliderSteps)));
    refresh();
}

QStringList ImageComparePage::toolbarFigures() const {
    if (chips_.isEmpty())
        return {computing_->text()};
    QStringList texts;
    for (const ImageStatChip* chip : chips_)
        texts.append(chip->text());
    return texts;
}

bool ImageComparePage::figureIsWarning(int index) const {
    return index >= 0 && index < chips_.size() && chips_[index]->warning();
}

// isHidden() tells whether the control itself was hidden, so these queries also work while the
// page or a parent isn't on screen, where isVisible() would be false for everything.
bool ImageComparePage::resetButtonShown() const {
    return !reset_->isHidden();
}

bool ImageComparePage::intensityControlsShown() const {
    return !intensitySlider_->isHidden() && !intensityValue_->isHidden();
}

bool ImageComparePage::modeToggleShown() const {
    return !toggle_->isHidden();
}

QString ImageComparePage::errorText() const {
    return errorLabel_->text();
}

// Replaces all chips with those for the current result, or with none if there is no result. A size
// mismatch comes first. A result without difference data gets the too-large warning and no
// figures, since none were computed; otherwise three plain chips follow. A result thus has at
// least one chip, which refresh() relies on to tell whether the chips are up to date.
void ImageComparePage::rebuildFigures() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    for (ImageStatChip* chip : chips_)
        chip->deleteLater();
    chips_.clear();
    computing_->setVisible(!result_);
    computing_->setText(texts.computingDiff());
    if (!result_)
        return;
    auto add = [this](const QString& text, bool warning) {
        auto* chip = new ImageStatChip(text, warning, toolbar_);
        figures_->addWidget(chip);
        chips_.append(chip);
    };
    if (result_->sizeMismatch)
        add(texts.imageSizeMismatch(), true);
    if (!result_->diffRgba) {
        add(texts.imageTooLargeForPixelDiff(), true);
        return;
    }
    add(texts.imageRmseChip(QString::number(result_->rmse, 'f', 1)), false);
    add(texts.imageMaxDeltaChip(QString::number(result_->maxDelta)), false);
    add(texts.imagePercentDifferChip(QString::number(result_->percentDiffer, 'f', 1)), false);
}

// Brings every widget in line with the fields and may be called at any time after construction.
// The order of the tests matters: an error wins over images, and missing images over the compare
// view. Texts and colours are read anew each time, so a language or palette change needs little
// more than this call. Colours are set on child widgets, not on the page, so they don't trigger
// its own PaletteChange handling.
void ImageComparePage::refresh() {
    const AppPalette& palette = paletteOf(this);
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (error_) {
        errorLabel_->setText(texts.couldNotLoadImages(*error_));
        setTextColour(errorLabel_, palette.removedText);
        stack_->setCurrentWidget(errorLabel_);
        return;
    }
    if (!left_ || !right_) {
        progress_->setMessage(progressMessage_.value_or(texts.loadingImages()));
        progress_->setProgress(progressValue_);
        progress_->setStartTime(loadStart_);
        stack_->setCurrentWidget(progress_);
        return;
    }
    QPalette barPalette = toolbar_->palette();
    barPalette.setColor(QPalette::Window, palette.backgroundDeep);
    toolbar_->setPalette(barPalette);
    for (QLabel* caption : {overlayCaption_, heatmapCaption_}) {
        QPalette captionPalette = caption->palette();
        captionPalette.setColor(QPalette::Window, palette.backgroundDeep);
        captionPalette.setColor(QPalette::WindowText, palette.textSecondary);
        caption->setPalette(captionPalette);
    }
    if (QWidget* line = split_->findChild<QWidget*>(QStringLiteral("imagePaneDivider"))) {
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, palette.border);
        line->setPalette(linePalette);
    }
    setTextColour(computing_, palette.textMuted);
    for (QLabel* label : {overlayLabel_, intensityLabel_, intensityValue_})
        setTextColour(label, palette.textSecondary);
    // A result always has at least one chip; without one there are none.
    if (chips_.isEmpty() == result_.has_value())
        rebuildFigures();
    reset_->setToolTip(texts.resetOverlayPosition());
    reset_->setVisible(!offset_.isNull());
    overlayLabel_->setText(texts.overlayMode());
    intensityLabel_->setText(texts.intensityLabel());
    // Rounded for display only: an intensity of 4.4 reads as 4× while the heat map uses 4.4.
    intensityValue_->setText(QString::number(std::lround(intensity_)) + QStringLiteral("×"));
    for (QWidget* control :
         {static_cast<QWidget*>(intensityLabel_), static_cast<QWidget*>(intensitySlider_),
          static_cast<QWidget*>(intensityValue_)})
        control->setVisible(heatmapMode_);
    toggle_->setLabel(texts.heatmapMode());
    toggle_->setOn(heatmapMode_);
    toggle_->setVisible(diffImage_.has_value());
    overlayCaption_->setText(texts.overlayMode());
    heatmapCaption_->setText(texts.diffHeatmapLabel());
    // Both overlays get the state, including the hidden one, so switching the mode shows the same
    // opacity and offset at once.
    overlay_->setState(&*left_, &*right_, opacity_, offset_);
    paneOverlay_->setState(&*left_, &*right_, opacity_, offset_);
    // The heat map is fed only while its mode is on, so moving sliders in plain overlay mode
    // doesn't cost an intensified image.
    if (heatmapMode_ && diffImage_)
        heatmap_->setState(*diffImage_, intensity_);
    content_->setCurrentWidget(heatmapMode_ ? split_ : static_cast<QWidget*>(overlay_));
    // Must be read before the next line makes the compare view current.
    const bool firstShow = stack_->currentWidget() != compare_;
    stack_->setCurrentWidget(compare_);
    // The view takes the focus once in the page's life. Loading new paths later shows it again but
    // leaves the focus where the user has it.
    if (firstShow && !focusedOnce_) {
        focusedOnce_ = true;
        compare_->setFocus(Qt::OtherFocusReason);
    }
}

// Chip texts are fixed when a chip is made, and refresh() rebuilds chips only when they don't
// match the presence of a result, so a language change has to rebuild them explicitly.
void ImageComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        if (result_)
            rebuildFigures();
        refresh();
    } else if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

bool ImageComparePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched != compare_)
        compare_->setFocus(Qt::MouseFocusReason);
    if (watched == compare_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Moves by 1, or by 10 with Shift. The y axis points down, so Up is negative: Shift+Up
        // turns an offset of (0, 4) into (0, -6). Other keys leave the move at zero and change
        // nothing.
        const int step = isShiftPressed(key->modifiers()) ? kShiftArrowStep : kArrowStep;
        QPointF move;
        switch (key->key()) {
        case Qt::Key_Left:
            move = QPointF(-step, 0);
            break;
        case Qt::Key_Right:
            move = QPointF(step, 0);
            break;
        case Qt::Key_Up:
            move = QPointF(0, -step);
            break;
        case Qt::Key_Down:
            move = QPointF(0, step);
            break;
        default:
            break;
        }
        if (!move.isNull())
            setOffset(offset_ + move);
        // The keys travel on to the enclosing handlers.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrany
