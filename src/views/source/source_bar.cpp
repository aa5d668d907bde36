/*
 * Shows one source path in a bar where it can be edited, browsed to or, for a remote location,
 * fetched and watched. rebuild() derives the widgets' state from config_, editing_ and the host's
 * fetch status. Committed text from the editor, the history menu or the file picker goes through
 * submitSourcePath() to the path callback; config_ takes a new path when setConfig() is called.
 * Fetching is a separate step, started by Enter, the action button or retry, and the host's
 * remoteChanged signal brings the bar up to date.
 */
#include "views/source/source_bar.h"

#include "base/file_view_type.h"
#include "remote/core/remote_location.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/elided_path_text.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/host/page_host.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kRowHeight = SourceBar::rowHeight();
constexpr int kProgressSteps = 1000;
constexpr int kCopiedSnackMs = 1500;
constexpr int kEditorFailedSnackMs = 4000;
constexpr int kHistoryEntryWidth = 520;
constexpr std::chrono::milliseconds kHoverFade{100};

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

QFont pathFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

} // namespace

// --- SourceBarButton ----------------------------------------------------------

SourceBarButton::SourceBarButton(const QString& iconName, const QString& tooltip,
                                 std::optional<QColor> colour, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), colour_(colour),
      hover_(new HoverFlag(this, kHoverFade)) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by click, so pressing a button does not by itself take the focus
    // from the path editor.
    setFocusPolicy(Qt::TabFocus);
}

void SourceBarButton::setLook(const QString& iconName, const QString& tooltip,
                              std::optional<QColor> colour) {
    iconName_ = iconName;
    colour_ = colour;
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    update();
}

// Without a colour of its own the button asks the palette at each paint, so it follows a theme
// change without a new setLook().
QColor SourceBarButton::idleColour() const {
    return colour_.value_or(paletteOf(this).textSecondary);
}

bool SourceBarButton::isHovered() const {
    return hover_->value();
}

void SourceBarButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const qreal progress = hover_->progress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (progress > 0) {
        painter.setPen(QPen(hoverFadeIn(palette.border, progress), 1));
        painter.setBrush(hoverFadeIn(palette.surface, progress));
        // Half a pixel inwards puts the 1 pixel outline on pixel centres, which keeps it sharp and
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    paintMaterialIcon(painter, QRectF(rect()), iconName_,
                      hoverBlend(idleColour(), AppColours::accent, progress), kIconSize);
}

// --- the error line's text -------------------------------------------------------

QString fetchErrorText(const RemoteFetchStatus& status, const AppLocalizations& texts) {
    // Without an error kind there is nothing to report. Details missing from the status are filled
    // in below: 404 for a not-found without a code, and an empty text for a missing message.
    if (!status.errorKind)
        return {};
    switch (*status.errorKind) {
    case RemoteFetchErrorKind::notFound:
        return texts.notFoundWithCode(status.statusCode.value_or(404));
    case RemoteFetchErrorKind::unauthorized:
        return texts.authenticationFailed();
    case RemoteFetchErrorKind::connectionRefused:
        return texts.connectionRefused();
    case RemoteFetchErrorKind::hostKeyMismatch:
        return texts.hostKeyMismatch();
    case RemoteFetchErrorKind::tlsUntrusted:
        return texts.certificateNotTrusted();
    case RemoteFetchErrorKind::timeout:
        return texts.requestTimedOut();
    case RemoteFetchErrorKind::tooLarge:
        return texts.fileTooLargeRemote();
    case RemoteFetchErrorKind::unknown:
        return texts.fetchFailed(status.message.value_or(QString()));
    case RemoteFetchErrorKind::isDirectory:
    case RemoteFetchErrorKind::cancelled:
        return {};
    }
    return {};
}

// --- SourceBar --------------------------------------------------------------------

SourceBar::SourceBar(PageHost& host, const SourceBarConfig& config, QWidget* parent)
    : QWidget(parent), host_(host), config_(config) {
    // The third argument chooses between the folder and the file dialog; both return an empty
    // string when the user cancels, which browse() takes as no choice.
    picker_ = [](QWidget* owner, const QString& start, bool folder) {
        return folder ? QFileDialog::getExistingDirectory(owner, QString(), start)
                      : QFileDialog::getOpenFileName(owner, QString(), start);
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* rowBox = new QWidget(this);
    rowBox->setFixedHeight(kRowHeight);
    row_ = new QHBoxLayout(rowBox);
    // rowBox fills no background, so the ground and border line that paintEvent() draws on the bar
    // show through. The border takes the last pixel of the 7 pixel bottom margin.
    row_->setContentsMargins(8, 6, 6, 7);
    row_->setSpacing(6);

    chip_ = new QLabel(rowBox);
    chip_->setObjectName(QStringLiteral("sourceBarLabel"));
    chip_->setAlignment(Qt::AlignCenter);
    chip_->setFont(appFont(10, QFont::Bold));
    chip_->setAutoFillBackground(true);
    chip_->setContentsMargins(6, 2, 6, 2);
    row_->addWidget(chip_, 0, Qt::AlignVCenter);

    pathStack_ = new QStackedWidget(rowBox);
    pathStack_->setObjectName(QStringLiteral("sourcePathBox"));
    clipboardText_ = new QLabel(QStringLiteral("<clipboard>"), pathStack_);
    QFont italic = clipboardText_->font();
    italic.setItalic(true);
    clipboardText_->setFont(italic);
    display_ = new ElidedPathText(QString(), TextStyle{pathFont(), QColor()}, QString(),
                                  std::nullopt, 1.0, pathStack_);
    display_->setCursor(Qt::IBeamCursor);
    // The filter sits on both the text and the box around it, so a click on the 8 pixel side
    // margin starts the editing as well.
    display_->installEventFilter(this);
    auto* displayBox = new QWidget(pathStack_);
    auto* displayRow = new QHBoxLayout(displayBox);
    displayRow->setContentsMargins(8, 0, 8, 0);
    displayRow->addWidget(display_, 1, Qt::AlignVCenter);
    displayBox->setCursor(Qt::IBeamCursor);
    displayBox->installEventFilter(this);
    editor_ = new QLineEdit(config_.path, pathStack_);
    editor_->setObjectName(QStringLiteral("sourcePathEditor"));
    editor_->setFont(pathFont());
    editor_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                 Qt::ImhUrlCharactersOnly);
    editor_->installEventFilter(this);
    // The order of these pages matters: rebuild() picks the display page by its index 1, because
    // displayBox is not kept in a member, while the other two are selected by pointer.
    pathStack_->addWidget(clipboardText_);
    pathStack_->addWidget(displayBox);
    pathStack_->addWidget(editor_);
    row_->addWidget(pathStack_, 1);
    // Enter commits the text first and then fetches it if it is a remote location, unless the bar
    // selects a directory. The typed text is used rather than config_.path, which holds the new
    // path only if the callback led to setConfig(). clearFocus() ends the editing by way of the
    // focus-out branch in eventFilter().
    connect(editor_, &QLineEdit::returnPressed, this, [this] {
        const QString typed = editor_->text().trimmed();
        submitSourcePath(typed);
        if (!config_.selectsDirectory && isRemoteLocation(typed))
            fetch(typed);
        editor_->clearFocus();
    });

    badge_ = new QLabel(rowBox);
    badge_->setObjectName(QStringLiteral("sourceBadge"));
    badge_->setFont(appFont(10, QFont::Bold));
    row_->addWidget(badge_, 0, Qt::AlignVCenter);

    historyButton_ =
        new SourceBarButton(QStringLiteral("history"), QString(), std::nullopt, rowBox);
    watchButton_ = new SourceBarButton(QStringLiteral("schedule"), QString(), std::nullopt, rowBox);
    actionButton_ =
        new SourceBarButton(QStringLiteral("insert_drive_file"), QString(), std::nullopt, rowBox);
    connect(historyButton_, &QAbstractButton::clicked, this, [this] { showPathHistoryMenu(); });
    connect(watchButton_, &QAbstractButton::clicked, this, &SourceBar::toggleWatch);
    connect(actionButton_, &QAbstractButton::clicked, this, &SourceBar::runAction);
    row_->addWidget(historyButton_);
    row_->addWidget(watchButton_);
    row_->addWidget(actionButton_);
    column->addWidget(rowBox);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("sourceFetchProgress"));
    progress_->setFixedHeight(2);
    progress_->setTextVisible(false);
    column->addWidget(progress_);

    errorLine_ = new QWidget(this);
    errorLine_->setObjectName(QStringLiteral("sourceFetchError"));
    errorLine_->setAutoFillBackground(true);
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(10, 2, 6, 2);
    // The icon font draws this name as a single glyph; in another font the word itself would
    // appear.
    auto* errorIcon = new QLabel(QStringLiteral("error_outline"), errorLine_);
    errorIcon->setFont(materialIconFont(14));
    errorIcon->setObjectName(QStringLiteral("sourceErrorIcon"));
    errorLabel_ = new QLabel(errorLine_);
    QFont errorFont = errorLabel_->font();
    errorFont.setPointSize(11);
    errorLabel_->setFont(errorFont);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    retry_ = new AppTextButton(
        QString(), [this] { fetch(config_.path); }, AppColours::accent, QFont::DemiBold,
        errorLine_);
    errorRow->addWidget(errorIcon);
    errorRow->addWidget(errorLabel_, 1);
    errorRow->addWidget(retry_);
    column->addWidget(errorLine_);

    connect(&host_, &PageHost::remoteChanged, this, &SourceBar::rebuild);
    rebuild();
}

SourceBar::~SourceBar() = default;

const AppLocalizations& SourceBar::texts() const {
    return localizationsOrEnglish(this);
}

void SourceBar::setConfig(const SourceBarConfig& config) {
    // The comparison has to come before the assignment, which would make both sides equal.
    const bool pathChanged = config.path != config_.path;
    config_ = config;
    // While the user edits, the typed text stays.
    if (pathChanged && !editing_)
        editor_->setText(config_.path); // no selection, caret at the end
    rebuild();
}

void SourceBar::setOnPathChanged(std::function<void(const QString&)> onPathChanged) {
    onPathChanged_ = std::move(onPathChanged);
}

// The clipboard is marked by a reserved path value rather than by a flag of its own, so it passes
// through the same config as a file.
bool SourceBar::isClipboardSide() const {
    return config_.path == QLatin1String(kClipboardSideKey);
}

bool SourceBar::isRemote() const {
    return isRemoteLocation(config_.path);
}

RemoteFetchStatus SourceBar::status() const {
    return isRemote() ? host_.remoteStatus(config_.path) : RemoteFetchStatus{};
}

// Decides what the one action button does, for both its look in rebuild() and its click in
// runAction(). Local paths browse, and remote ones follow the fetch phase: a running fetch can be
// cancelled, a finished one repeated, and an idle or failed one started. The clipboard has no
// action, and its test comes first since its key is no path to browse.
std::optional<SourceBar::Action> SourceBar::action() const {
    if (isClipboardSide())
        return std::nullopt;
    if (!isRemote())
        return config_.selectsDirectory ? Action::browseDirectory : Action::browseFile;
    switch (status().phase) {
    case RemoteFetchPhase::fetching:
        return Action::cancel;
    case RemoteFetchPhase::success:
        return Action::refetch;
    case RemoteFetchPhase::idle:
    case RemoteFetchPhase::error:
        break;
    }
    return Action::fetch;
}

// isHidden() reports what rebuild() decided, even before the window is on screen, where
// isVisible() would be false. The plain text comes from a property because the label itself holds
// rich text, with an icon when there is one.
QString SourceBar::badgeText() const {
    return badge_->isHidden() ? QString() : badge_->property("badgeText").toString();
}

QString SourceBar::errorText() const {
    return errorLine_->isHidden() ? QString() : errorLabel_->text();
}

void SourceBar::rebuild() {
    const AppLocalizations& t = texts();
    const AppPalette& palette = paletteOf(this);
    const bool clipboard = isClipboardSide();
    const bool remote = isRemote();
    // One status is taken for badge, watch button, progress and error line, so these show the same
    // moment.
    const RemoteFetchStatus shown = status();

    chip_->setText(config_.label);
    QPalette chipColours = chip_->palette();
    chipColours.setColor(QPalette::Window, AppColours::accent);
    chipColours.setColor(QPalette::WindowText, Qt::black);
    chip_->setPalette(chipColours);

    if (clipboard) {
        // The clipboard side has no editing mode.
        editing_ = false;
        QPalette muted = clipboardText_->palette();
        muted.setColor(QPalette::WindowText, palette.textMuted);
        clipboardText_->setPalette(muted);
        pathStack_->setCurrentWidget(clipboardText_);
    } else if (editing_) {
        pathStack_->setCurrentWidget(editor_);
    } else {
        pathStack_->setCurrentIndex(1);
    }
    // A password typed into a location's user part is not shown on screen.
    display_->setText(withoutLocationPassword(config_.path));
    display_->setStyle(TextStyle{pathFont(), palette.text});
    display_->setPlaceholder(t.enterPathHint());
    display_->setPlaceholderStyle(TextStyle{pathFont(), palette.textMuted});
    editor_->setPlaceholderText(t.enterPathHint());
    errorOutline_ = remote && shown.phase == RemoteFetchPhase::error;
    applyEditorLook();

    // The badge: "Remote" after a fetch, "changed" for unsaved local content.
    QString badge;
    QString badgeIcon;
    if (remote && shown.phase == RemoteFetchPhase::success) {
        badge = t.remoteLabel();
        badgeIcon = QStringLiteral("cloud");
    } else if (!remote && config_.hasUnsavedEdits) {
        badge = t.changedWord();
    }
    badge_->setProperty("badgeText", badge);
    badge_->setVisible(!badge.isEmpty());
    if (!badge.isEmpty()) {
        const QString accent = AppColours::accent.name();
        // HexArgb puts alpha first in the name: 0.15 gives 38 of 255, so the tint reads #26
        // followed by the six colour digits, a form Qt style sheets accept.
        const QString tint = withAlpha(AppColours::accent, 0.15).name(QColor::HexArgb);
        const QString icon =
            badgeIcon.isEmpty()
                ? QString()
                : QStringLiteral("<span style=\"font-family:'Material Icons';\">%1</span> ")
                      .arg(badgeIcon);
        badge_->setTextFormat(Qt::RichText);
        // The label is rich text, so the word is escaped; an ampersand or angle bracket in a
        // translation would otherwise be read as markup.
        badge_->setText(icon + badge.toHtmlEscaped());
        badge_->setStyleSheet(
            QStringLiteral("QLabel#sourceBadge { color: %1; background: %2; border: 1px solid %1;"
                           " border-radius: 4px; padding: 1px 6px; }")
                .arg(accent, tint));
    }

    historyButton_->setVisible(!clipboard);
    historyButton_->setLook(QStringLiteral("history"), t.recentPaths(), std::nullopt);
    const bool watchShown = remote && shown.phase == RemoteFetchPhase::success;
    watchButton_->setVisible(watchShown);
    if (watchShown) {
        const bool watching = host_.isWatchingRemote(config_.path);
        watchButton_->setLook(QStringLiteral("schedule"),
                              watching ? t.watchingClickToStop() : t.watchForChanges(),
                              watching ? std::optional<QColor>(AppColours::accent) : std::nullopt);
    }
    const std::optional<Action> chosen = action();
    actionButton_->setVisible(chosen.has_value());
    if (chosen) {
        switch (*chosen) {
        case Action::browseFile:
            actionButton_->setLook(QStringLiteral("insert_drive_file"), t.browseFile(),
                                   std::nullopt);
            break;
        case Action::browseDirectory:
            actionButton_->setLook(QStringLiteral("folder_open"), t.browseDirectory(),
                                   std::nullopt);
            break;
        case Action::cancel:
            actionButton_->setLook(QStringLiteral("close"), t.cancelAction(), std::nullopt);
            break;
        case Action::refetch:
            actionButton_->setLook(QStringLiteral("refresh"), t.refetchFromSource(), std::nullopt);
            break;
        case Action::fetch:
            actionButton_->setLook(QStringLiteral("cloud_download"), t.fetchThisSource(),
                                   std::nullopt);
            break;
        }
    }

    // Under the row: the progress line while fetching, the error line after a failure.
    const bool fetching = remote && shown.phase == RemoteFetchPhase::fetching;
    progress_->setVisible(fetching);
    if (fetching) {
        // Without progress so far the bar takes the busy form that a range of 0 to 0 gives; with
        // the first value above 0 it switches to a real scale.
        if (shown.progress > 0) {
            progress_->setRange(0, kProgressSteps);
            // The fraction is clamped and scaled to 1000 steps: 0.4256 becomes 425.6 and then 426,
            // while 1.2 becomes 1 and fills the bar.
            progress_->setValue(
                int(std::lround(std::clamp(shown.progress, 0.0, 1.0) * kProgressSteps)));
        } else {
            progress_->setRange(0, 0); // indeterminate
        }
        QPalette bar = progress_->palette();
        bar.setColor(QPalette::Highlight, AppColours::accent);
        progress_->setPalette(bar);
    }
    const bool failed = remote && shown.phase == RemoteFetchPhase::error;
    errorLine_->setVisible(failed);
    if (failed) {
        QPalette ground = errorLine_->palette();
        ground.setColor(QPalette::Window, palette.removedBackground);
        ground.setColor(QPalette::WindowText, palette.removedText);
        errorLine_->setPalette(ground);
        errorLabel_->setText(fetchErrorText(shown, t));
        retry_->setLabel(t.retryAction());
    }
    update();
}

// Sets the style sheets only when the look differs from the last one applied, since rebuild() runs
// often and a new style sheet makes Qt restyle the widget. changeEvent() stores -1, which matches
// neither 0 nor 1, to force a new pass.
void SourceBar::applyEditorLook() {
    const int look = errorOutline_ ? 1 : 0;
    if (look == appliedLook_)
        return;
    appliedLook_ = look;
    const QString error = paletteOf(this).removedText.name();
    // The outline turns to the error colour while the location's fetch failed;
    // otherwise the theme's own field look (accent while focused) applies.
    editor_->setStyleSheet(errorOutline_
                               ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(error)
                               : QString());
    pathStack_->setStyleSheet(
        errorOutline_ ? QStringLiteral("QStackedWidget#sourcePathBox { border: 1px solid %1;"
                                       " border-radius: 4px; }")
                            .arg(error)
                      : QStringLiteral("QStackedWidget#sourcePathBox { border: 1px solid %1;"
                                       " border-radius: 4px; }")
                            .arg(paletteOf(this).border.name()));
}

// Hands the trimmed text to the page and records it in the history. An empty text still reaches
// the callback, so a path can be cleared, but it makes no history entry.
void SourceBar::submitSourcePath(const QString& text) {
    const QString path = text.trimmed();
    // The page may rebuild this bar, or drop it, from inside the callback.
    QPointer<SourceBar> self(this);
    if (onPathChanged_)
        onPathChanged_(path);
    if (self && !path.isEmpty())
        host_.addPathHistory(path);
}

void SourceBar::fetch(const QString& location) {
    if (location.isEmpty())
        return;
    host_.fetchRemote(location);
}

void SourceBar::cancelFetch() {
    host_.cancelRemoteFetch(config_.path);
}

void SourceBar::toggleWatch() {
    // The interval is the setting's at this moment; the host reads it.
    if (host_.isWatchingRemote(config_.path))
        host_.stopRemoteWatch(config_.path);
    else
        host_.startRemoteWatch(config_.path);
}

// Works out the action anew at the click instead of remembering the one shown, so a fetch that
// finished in between is repeated and not cancelled.
void SourceBar::runAction() {
    const std::optional<Action> chosen = action();
    if (!chosen)
        return;
    switch (*chosen) {
    case Action::browseFile:
    case Action::browseDirectory:
        browse();
        return;
    case Action::cancel:
        cancelFetch();
        return;
    case Action::refetch:
    case Action::fetch:
        fetch(config_.path);
        return;
    }
}

void SourceBar::browse() {
    if (!picker_)
        return;
    QString start;
    // A file starts the dialog in its folder, /data/in/a.csv in /data/in, and a directory in
    // itself; without a path the start stays empty. The pick is then committed like typed text and
    // nothing is fetched.
    if (!config_.path.isEmpty())
        start = config_.selectsDirectory ? config_.path : QFileInfo(config_.path).absolutePath();
    const QString picked = picker_(this, start, config_.selectsDirectory);
    if (!picked.isEmpty())
        submitSourcePath(picked);
}

void SourceBar::startEditing() {
    if (isClipboardSide() || editing_)
        return;
    // Set before rebuild(), which reads it to bring the editor page to the front.
    editing_ = true;
    rebuild();
    // After this frame the editor takes the focus, caret at the end.
    QTimer::singleShot(0, this, [self = QPointer<SourceBar>(this)] {
        // Editing can end before this runs, for example when the bar turns into the clipboard
        // side; the hidden editor must not take the focus then.
        if (!self || !self->editing_)
            return;
        self->editor_->setFocus(Qt::MouseFocusReason);
        self->editor_->deselect();
        self->editor_->setCursorPosition(int(self->editor_->text().size()));
    });
}

void SourceBar::editorLostFocus() {
    // Several focus-out events can queue up calls; the first ends the editing and the later ones
    // stop here. The same test covers a rebuild() that left editing mode for the clipboard side.
    if (!editing_)
        return;
    // The order matters: with editing_ off, rebuild() brings back the display page, and a
    // setConfig() made from inside the callback may update the editor text, which it leaves alone
    // during editing.
    editing_ = false;
    rebuild();
    // Losing the focus commits the text but never fetches.
    submitSourcePath(editor_->text());
}

// The menu opens without blocking and deletes itself when it closes, so the returned pointer must
// not be kept beyond that.
QMenu* SourceBar::showPathHistoryMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("sourcePathHistory"));
    const QStringList history = host_.pathHistory();
    if (history.isEmpty()) {
        QAction* none = menu->addAction(texts().noRecentPaths());
        none->setEnabled(false);
    }
    const QFontMetrics metrics(menu->font());
    // Long entries are cut at the right to 520 pixels for display. The data, the tooltip and the
    // commit use the full entry, since the shortened text is no usable path.
    for (const QString& entry : history) {
        QAction* item =
            menu->addAction(metrics.elidedText(entry, Qt::ElideRight, kHistoryEntryWidth));
        item->setData(entry);
        item->setToolTip(entry);
        // Choosing an entry commits it; it never fetches.
        connect(item, &QAction::triggered, this, [this, entry] { submitSourcePath(entry); });
    }
    menu->popup(historyButton_->mapToGlobal(QPoint(0, historyButton_->height())));
    return menu;
}

QMenu* SourceBar::showPathContextMenu(const QPoint& position) {
    // Without a path both entries would have nothing to act on; the null result tells
    // contextMenuEvent() to pass the event on.
    if (config_.path.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("sourcePathMenu"));
    // The chosen entry runs once the menu has closed.
    QAction* copy = menu->addAction(texts().copyPathToClipboard());
    connect(copy, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, &SourceBar::copyPathToClipboard); });
    QAction* open = menu->addAction(texts().openInExternalEditor());
    connect(open, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, &SourceBar::openSourceInEditor); });
    menu->popup(mapToGlobal(position));
    return menu;
}

void SourceBar::copyPathToClipboard() {
    if (config_.path.isEmpty())
        return;
    // Clipboard managers keep what they are given: never a password.
    QGuiApplication::clipboard()->setText(withoutLocationPassword(config_.path));
    if (isVisible())
        showSnackBar(this, texts().pathCopied(), kCopiedSnackMs);
}

void SourceBar::openSourceInEditor() {
    if (config_.path.isEmpty())
        return;
    host_.openInExternalEditor(
        config_.path, [self = QPointer<SourceBar>(this)](std::optional<QString> error) {
            // An answer without an error stays silent. The bar may be hidden or destroyed when the
            // host reports back, so the guarded pointer is tested before it is used.
            if (!error || !self || !self->isVisible())
                return;
            showSnackBar(self, self->texts().externalEditorFailed(*error), kEditorFailedSnackMs);
        });
}

void SourceBar::contextMenuEvent(QContextMenuEvent* event) {
    if (showPathContextMenu(event->pos()) != nullptr)
        event->accept();
    else
        event->ignore();
}

bool SourceBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::FocusOut) {
        // Deferred: the focus change finishes before the bar rebuilds.
        QTimer::singleShot(0, this, &SourceBar::editorLostFocus);
    } else if (watched != editor_ && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // Other buttons pass through to the watched widget, which leaves the way to the context
        // menu open. The left press is consumed, so neither the text nor its box acts on it after
        // the switch to the editor.
        if (press->button() == Qt::LeftButton) {
            startEditing();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SourceBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        appliedLook_ = -1; // the outline colours follow the theme
    // Runs after the reset above; otherwise applyEditorLook() would find the look unchanged and
    // keep the old theme's colours.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        rebuild();
}

void SourceBar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    // The painting covers the row and not the full height, because the progress and error lines
    // can stand below it.
    const QRect row(0, 0, width(), kRowHeight);
    painter.fillRect(row, palette.backgroundDeep);
    painter.fillRect(QRect(0, kRowHeight - 1, width(), 1), palette.border);
}

} // namespace kestrany
