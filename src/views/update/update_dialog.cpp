/*
 * Asks a release source for the newest version and offers it in a non-modal dialog. The button
 * runs the check in two steps, first the release and then its changelog, and shows a turning ring
 * in place of its text until the answers are in. Its outside effects go through a set of
 * replaceable functions; the standard set opens the dialog or shows a snack bar. The dialog ends
 * in one of three ways: the version is stored as skipped, nothing is stored, or the download
 * address is handed to the browser. A press elsewhere in the parent window counts as the second.
 */
#include "views/update/update_dialog.h"

#include "base/logger.h"
#include "model/app_settings.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "update/version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kContentWidth = 480;
constexpr int kChangelogMaxHeight = 240;
constexpr int kUpToDateMs = 3000;
constexpr int kRingStepMs = 16;

// Plain text is set explicitly because QLabel otherwise guesses the format, and a changelog that
// looks like HTML would be rendered as markup.
QLabel* label(const QString& text, double points, const QColor& colour, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
    auto* shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    QFont font = shown->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    shown->setFont(font);
    shown->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(colour.name()));
    shown->setWordWrap(true);
    return shown;
}

} // namespace

UpdateDialogServices UpdateDialogServices::system() {
    return {[](const QUrl& address) { QDesktopServices::openUrl(address); }};
}

UpdateDialog::UpdateDialog(ReleaseInfo release, AppSettings& settings,
                           UpdateDialogServices services, QWidget* parent)
    : QDialog(parent), release_(std::move(release)), settings_(settings),
      services_(std::move(services)) {
    // Texts and colours are looked up from the parent when there is one, otherwise from the dialog
    // itself.
    const AppLocalizations& texts = localizationsOrEnglish(parent ? parent : this);
    const AppPalette& palette = paletteOf(parent ? parent : this);
    setObjectName(QStringLiteral("updateDialog"));
    // The selector names this one object, so border and background do not spread to child widgets.
    // It matches through the object name set just above.
    setStyleSheet(QStringLiteral("QDialog#updateDialog { background: %1; border: 1px solid %2; "
                                 "border-radius: 6px; }")
                      .arg(palette.surface.name(), palette.border.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(0);

    // The version comes from the network: shown as text, never as markup.
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("updateTitle"));
    title->setTextFormat(Qt::RichText);
    // Rich text is needed to colour the version alone, hence the escaping: "1<2" becomes "1&lt;2".
    // Both values go into a single arg() call, so a "%1" inside the version is not taken for a
    // placeholder.
    title->setText(QStringLiteral("Kestrany <span style=\"color: %1\">%2</span> available")
                       .arg(AppColours::accent.name(), release_.version.toHtmlEscaped()));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1").arg(palette.text.name()));
    column->addWidget(title);
    column->addSpacing(16);

    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(label(texts.youHaveVersion(), 12, palette.textSecondary, content));
    rows->addSpacing(16);
    rows->addWidget(label(texts.whatsNew(), 12, palette.text, content, QFont::DemiBold));
    rows->addSpacing(6);

    auto* box = new QScrollArea(content);
    box->setObjectName(QStringLiteral("changelogBox"));
    // Lets the label follow the width of the box and wrap, which is why no horizontal scroll bar
    // is needed. Text taller than the maximum height scrolls vertically.
    box->setWidgetResizable(true);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setMaximumHeight(kChangelogMaxHeight);
    box->setStyleSheet(
        QStringLiteral("QScrollArea#changelogBox { background: %1; border: 1px solid "
                       "%2; border-radius: 4px; }")
            .arg(palette.background.name(), palette.border.name()));
    QLabel* body = nullptr;
    // A missing changelog does not stop the offer; a muted, italic notice takes its place.
    if (release_.changelog) {
        body = label(*release_.changelog, 12, palette.text, box);
        body->setObjectName(QStringLiteral("changelogText"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(12);
        body->setFont(mono);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else {
        body = label(texts.changelogUnavailable(), 12, palette.textMuted, box);
        body->setObjectName(QStringLiteral("changelogUnavailable"));
        QFont italic = body->font();
        italic.setItalic(true);
        body->setFont(italic);
    }
    body->setContentsMargins(10, 10, 10, 10);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the label here.
    box->setWidget(body);
    rows->addWidget(box);
    column->addWidget(content);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 16, 16, 12);
    // The stretch in front pushes the three buttons to the right.
    actions->addStretch(1);
    auto* skip = new AppTextButton(
        texts.skipThisVersion(), [this] { skipThisVersion(); }, palette.textMuted, std::nullopt,
        this);
    skip->setObjectName(QStringLiteral("skipVersionButton"));
    auto* later = new AppTextButton(
        texts.remindMeLater(), [this] { remindMeLater(); }, std::nullopt, std::nullopt, this);
    later->setObjectName(QStringLiteral("remindLaterButton"));
    auto* get = new PrimaryButton(
        texts.downloadAction(), [this] { download(); }, this);
    get->setObjectName(QStringLiteral("downloadButton"));
    actions->addWidget(skip);
    actions->addWidget(later);
    actions->addWidget(get);
    column->addLayout(actions);
}

// Under delete-on-close, reject() only schedules the deletion, so release_ and settings_ can still
// be used after it. The settings object is held by reference and must outlive the dialog.
void UpdateDialog::skipThisVersion() {
    reject();
    settings_.setSkippedUpdateVersion(release_.version);
}

// Stores nothing, unlike skipping. A press outside the dialog ends here too.
void UpdateDialog::remindMeLater() {
    reject();
}

void UpdateDialog::download() {
    // Only an https address reaches the browser: a feed that names a file: or
    // an http: address (or none) must not make the program open it.
    if (isHttpsAddress(release_.downloadUrl) && services_.openAddress)
        services_.openAddress(QUrl(release_.downloadUrl, QUrl::StrictMode));
    else
        appLogger().warning(
            QStringLiteral("Update download address refused: not an https address"));
    // The dialog closes whether or not the address was opened.
    accept();
}

void UpdateDialog::closeOnPressOutside(QWidget* window) {
    if (!window)
        return;
    outside_ = window;
    // The filter sits on the application because a press goes to whichever child widget is under
    // the pointer, and a filter on the window alone would not see it. Qt drops the filter when the
    // dialog is destroyed.
    qApp->installEventFilter(this);
}

bool UpdateDialog::eventFilter(QObject* watched, QEvent* event) {
    // The visibility test matters between closing and deletion, when the filter is still installed
    // but must let presses through.
    if (outside_ && isVisible() && event->type() == QEvent::MouseButtonPress) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Presses inside the dialog have the dialog as their window() and pass on untouched, as do
        // those in other top-level windows.
        if (widget && widget->window() == outside_) {
            remindMeLater();
            // Swallows the press, so the control beneath is not triggered by the click that
            // dismisses the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

UpdateDialog* showUpdateDialog(QWidget* place, const ReleaseInfo& release, AppSettings& settings,
                               UpdateDialogServices services) {
    // The top-level window serves as parent and as the area watched for outside presses. Without a
    // place there is neither, and the dialog closes through its own controls.
    QWidget* window = place ? place->window() : nullptr;
    auto* dialog = new UpdateDialog(release, settings, std::move(services), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the window must still see the press that closes the dialog.
    dialog->closeOnPressOutside(window);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

UpdateCheckButton::Services UpdateCheckButton::standard(AppSettings& settings) {
    // The answer may arrive after the settings object is gone; the guard is then null and no
    // dialog opens.
    const QPointer<AppSettings> guard(&settings);
    Services services;
    services.makeSource = [] { return std::make_unique<NetworkReleaseSource>(); };
    services.showRelease = [guard](QWidget* place, const ReleaseInfo& release) {
        if (guard)
            showUpdateDialog(place, release, *guard);
    };
    services.notify = [](QWidget* place, const QString& text) {
        showSnackBar(place, text, kUpToDateMs);
    };
    return services;
}

UpdateCheckButton::UpdateCheckButton(Services services, QWidget* parent)
    : QAbstractButton(parent), services_(std::move(services)) {
    setCursor(Qt::PointingHandCursor);
    setText(localizationsOrEnglish(parent ? parent : this).checkForUpdates());
    connect(this, &QAbstractButton::clicked, this, &UpdateCheckButton::checkNow);
}

UpdateCheckButton::~UpdateCheckButton() = default;

void UpdateCheckButton::checkNow() {
    // The button is disabled during a check, but this method can also be called directly, and a
    // second call must not start a parallel request.
    if (busy_)
        return;
    // The source is created on the first check and kept for later ones.
    if (!source_ && services_.makeSource)
        source_ = services_.makeSource();
    if (!source_)
        return;
    setBusy(true);
    // The answers come only while source_ lives, and it lives with this button:
    // a button gone with its section hears nothing more.
    source_->fetchLatestRelease([this](std::optional<ReleaseInfo> release) {
        // An empty answer ends the check here with the up-to-date message; no changelog is
        // requested.
        if (!release) {
            setBusy(false);
            if (services_.notify)
                services_.notify(this, localizationsOrEnglish(this).upToDate());
            return;
        }
        // The release is copied into the second callback because the first one's parameter is gone
        // when the changelog arrives. The copy is mutable so the text, or its absence, can be
        // filled in before the release is shown.
        source_->fetchChangelog(release->changelogUrl,
                                [this, release = *release](std::optional<QString> text) mutable {
                                    release.changelog = std::move(text);
                                    setBusy(false);
                                    if (services_.showRelease)
                                        services_.showRelease(this, release);
                                });
    });
}

// A ringTimer_ of 0 means no timer is running. Testing it keeps repeated calls from starting a
// second timer or killing one that is not there.
void UpdateCheckButton::setBusy(bool busy) {
    busy_ = busy;
    setEnabled(!busy);
    if (busy && !ringTimer_)
        ringTimer_ = startTimer(kRingStepMs);
    if (!busy && ringTimer_) {
        killTimer(ringTimer_);
        ringTimer_ = 0;
    }
    update();
}

void UpdateCheckButton::timerEvent(QTimerEvent* event) {
    // Other timers belong to the base class, which uses its own for animated clicks.
    if (event->timerId() != ringTimer_) {
        QAbstractButton::timerEvent(event);
        return;
    }
    // One turn takes 360 / 12 = 30 steps of 16 ms, about half a second. The angle wraps from 348
    // to 0, so it stays below 360.
    ringAngle_ = (ringAngle_ + 12) % 360;
    update();
}

// Uses the same size and weight as paintEvent and leaves 8 px at the sides and 6 px above and
// below. It ignores busy_, so the layout does not shift when the ring replaces the text.
QSize UpdateCheckButton::sizeHint() const {
    QFont font = this->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 12};
}

void UpdateCheckButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paletteOf(this).accent;
    if (busy_) {
        const qreal side = 14;
        const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        painter.setPen(QPen(accent, 2));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Angle 0
        // starts at 90 degrees, the top, and angle 90 at three o'clock, so the ring turns
        // clockwise. The span of -270 degrees leaves a quarter open.
        painter.drawArc(ring, (90 - ringAngle_) * 16, -270 * 16);
        return;
    }
    QFont font = this->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(accent);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace kestrany
