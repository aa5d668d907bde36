/*
 * Builds the window's content and drives what happens around it: shortcuts, the switch between
 * start page and tab pages, the guided tour and the start-up steps. Key presses either act on the
 * tabs and app state directly or emit a signal, whose queued handler opens the dialog later. The
 * first show event queues two independent runs, the start-up sequence and the update check. The
 * sequence goes from settings to agreement to restore offer to tour, each step started by the end
 * of the one before, and callbacks that may come late hold a guarded pointer to the screen.
 */
#include "shell/window/home_screen.h"

#include "model/exit_flow.h"
#include "model/unsaved_changes.h"
#include "model/workspace.h"
#include "shell/window/app_root.h"
#include "shell/window/eula_dialog.h"
#include "shell/window/exit_dialog.h"
#include "shell/window/file_compare_page.h"
#include "shell/window/home_toolbar.h"
#include "shell/window/start_page.h"
#include "shell/window/tab_pages.h"
#include "shell/window/tab_strip.h"
#include "shell/window/tutorial_overlay.h"
#include "ui/views/buttons.h"
#include "ui/views/keyboard_shortcuts_dialog.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/palette.h"
#include "update/update_check.h"
#include "views/text/text_compare_page.h"
#include "views/update/update_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

HomeScreen::HomeScreen(AppRoot& root, QWidget* parent)
    : QWidget(parent), root_(root), chooseRestore_(askRestoreSession) {
    // Lets the screen hold keyboard focus itself, so shortcuts reach keyPressEvent when no child
    // has focus.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new HomeToolbar(root_, this);
    column->addWidget(toolbar_);
    column->addWidget(new ComparisonTabStrip(root_, this));
    connect(this, &HomeScreen::clipboardCompareRequested, toolbar_, &HomeToolbar::compareClipboard);
    connect(toolbar_, &HomeToolbar::workspaceSaveRequested, this,
            &HomeScreen::workspaceSaveRequested);
    connect(toolbar_, &HomeToolbar::workspaceOpenRequested, this,
            &HomeScreen::workspaceOpenRequested);
    connect(toolbar_, &HomeToolbar::shortcutsRequested, this, &HomeScreen::shortcutsRequested);
    // Queued: the flows open modal dialogs, which must not run inside the key
    // or menu handler that asked for them.
    connect(
        this, &HomeScreen::workspaceSaveRequested, this,
        [this] { saveWorkspace(this, root_, workspacePickers_); }, Qt::QueuedConnection);
    connect(
        this, &HomeScreen::workspaceOpenRequested, this,
        [this] { openWorkspace(this, root_, workspacePickers_); }, Qt::QueuedConnection);
    presentShortcuts_ = [this] {
        showKeyboardShortcuts(this, root_.texts().keyboardShortcuts(), root_.texts().closeAction());
    };
    connect(
        this, &HomeScreen::shortcutsRequested, this,
        [this] {
            if (presentShortcuts_)
                presentShortcuts_();
        },
        Qt::QueuedConnection);
    content_ = new QStackedWidget(this);
    content_->setObjectName(QStringLiteral("contentArea"));
    startPage_ = new StartPage(root_, content_);
    activePageKey_ = new QObject(this);
    activePageKey_->setObjectName(QStringLiteral("activePageKey"));
    auto* pages = new TabPages(root_, content_);
    pages->setActivePageKey(activePageKey_);
    tabPages_ = pages;
    content_->addWidget(startPage_);
    content_->addWidget(tabPages_);
    column->addWidget(content_, 1);
    connect(&root_.tabs(), &ComparisonTabsBase::changed, this, &HomeScreen::showContent);
    // The changed signal reports later changes only, so the first choice of page is made by hand.
    showContent();

    // Handed over as a function, so each call builds the steps with the texts of that moment. The
    // targets are functions too: a widget such as the active text page is looked up when a step
    // asks for it, not when the tour is set up.
    const auto steps = [this] {
        TutorialTargets targets;
        targets.filesButton = [this]() -> QWidget* { return toolbar_->filesButton(); };
        targets.contentArea = [this]() -> QWidget* { return content_; };
        targets.activeTextPage = [this] { return activeTextPage(); };
        targets.foldersButton = [this]() -> QWidget* { return toolbar_->foldersButton(); };
        const AppLocalizations& texts = root_.texts();
        return buildTutorialSteps(texts, texts.filesLabel(), texts.foldersLabel(), targets);
    };
    tutorial_ = new TutorialOverlay(
        root_.settings(), steps,
        [this] {
            TutorialContext context = tutorialContext();
            tutorialNext(context);
        },
        [this] {
            TutorialContext context = tutorialContext();
            tutorialBack(context);
        },
        this);
}

// Built afresh for each tour button press. The visibility test goes through a guarded pointer, so
// it answers false rather than touching a destroyed screen.
TutorialContext HomeScreen::tutorialContext() {
    const QPointer<HomeScreen> self(this);
    return TutorialContext{root_.settings(),
                           root_.appState(),
                           root_.tabs(),
                           [self] { return self && self->isVisible(); },
                           {}};
}

// Narrows down in three steps: the current page must be a file page, its view type must be text,
// and its viewer must hold this screen's key. The last test rules out a text page that has not
// been given the key, or has lost it. The static cast holds because the constructor stores nothing
// but a TabPages in tabPages_.
QWidget* HomeScreen::activeTextPage() const {
    auto* pages = static_cast<TabPages*>(tabPages_);
    auto* filePage = qobject_cast<FileComparePage*>(pages->currentPage());
    if (!filePage || filePage->viewType() != FileViewType::text)
        return nullptr;
    auto* text = qobject_cast<TextComparePage*>(filePage->viewer());
    return text && text->activePageKey() == activePageKey_ ? text : nullptr;
}

QWidget* HomeScreen::agreementPage() const {
    return agreement_;
}

void HomeScreen::showContent() {
    content_->setCurrentWidget(root_.tabs().tabs().isEmpty() ? startPage_ : tabPages_);
}

// Keys the table does not handle go to the base class, which leaves them for the parent widget.
void HomeScreen::keyPressEvent(QKeyEvent* event) {
    if (handleHomeKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool HomeScreen::handleHomeKey(const QKeyEvent& event) {
    // Key-down and key-repeat both arrive as key presses.
    if (event.type() != QEvent::KeyPress)
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!isControlPressed(modifiers))
        return false;
    const bool shift = isShiftPressed(modifiers);
    ComparisonTabs& tabs = root_.tabs();
    const int key = event.key();
    // Tested before the shift branch, so Ctrl+T and Ctrl+Shift+T both open a file tab.
    if (key == Qt::Key_T) {
        root_.appState().newTab(ComparisonType::file);
        return true;
    }
    if (shift) {
        switch (key) {
        case Qt::Key_V:
            Q_EMIT clipboardCompareRequested();
            return true;
        // The same physical key may be reported as a slash or, with shift applied, as a question
        // mark, so both are taken.
        case Qt::Key_Slash:
        case Qt::Key_Question:
            Q_EMIT shortcutsRequested();
            return true;
        case Qt::Key_S:
            Q_EMIT workspaceSaveRequested();
            return true;
        case Qt::Key_O:
            Q_EMIT workspaceOpenRequested();
            return true;
        default:
            // Other shifted keys fall through to the tests below; Ctrl+Shift+W therefore closes a
            // tab just as Ctrl+W does.
            break;
        }
    }
    if (key == Qt::Key_W) {
        // With no tab open there is nothing to close, yet the key still counts as handled.
        if (!tabs.tabs().isEmpty())
            closeActiveTab();
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Digits count from one and tabs from zero: Ctrl+3 gives index 2. With only two tabs open,
        // 2 < 2 fails, so the selection stays and the key is still consumed.
        const int index = key - Qt::Key_1;
        if (index < tabs.tabs().size())
            tabs.selectTab(index);
        return true;
    }
    return false;
}

void HomeScreen::closeActiveTab() {
    closeTabAskingFirst(root_.tabs(), root_.appState(), root_.tabs().activeTabIndex(),
                        root_.texts(), this);
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget is shown again after each hide, so the flag keeps start-up to the first time.
    if (startupRan_)
        return;
    startupRan_ = true;
    setFocus();
    // After the first frame; the update check runs beside the start-up sequence,
    // so its dialog may open over the agreement.
    QTimer::singleShot(0, this, &HomeScreen::runStartupSequence);
    QTimer::singleShot(0, this, &HomeScreen::checkForUpdatesOnStart);
}

void HomeScreen::checkForUpdatesOnStart() {
    // The feed lives with the screen: when the screen goes, so does the check.
    releaseSource_ =
        makeReleaseSource_ ? makeReleaseSource_() : std::make_unique<NetworkReleaseSource>();
    // A factory may return null, which turns the automatic check off.
    if (!releaseSource_)
        return;
    // The callbacks below can run after the screen is gone, so they test this pointer instead of
    // capturing the screen itself.
    const QPointer<HomeScreen> self(this);
    runAutomaticUpdateCheck(root_.settings(), *releaseSource_,
                            {[] { return QDateTime::currentDateTimeUtc(); },
                             [self] { return self && self->isVisible(); },
                             [self](const ReleaseInfo& release) {
                                 if (self)
                                     showUpdateDialog(self, release, self->root_.settings());
                             }});
}

void HomeScreen::runStartupSequence() {
    const QPointer<HomeScreen> self(this);
    // Runs either at once or from the settings' load signal, hence the check that the screen still
    // exists.
    const auto afterSettings = [self] {
        if (!self)
            return;
        if (self->root_.settings().eulaAccepted()) {
            self->afterAgreement();
            return;
        }
        // The page covers the screen until it is accepted; declining ends the
        // program, so closing always means accepted.
        auto* page = new EulaDialog(self->root_.settings(), self);
        // Kept in a QPointer, so it turns null by itself once the page is deleted.
        self->agreement_ = page;
        // Queued, so the restore dialog opens after the page's own closing code has returned.
        connect(
            page, &EulaDialog::closed, self,
            [self] {
                if (self)
                    self->afterAgreement();
            },
            Qt::QueuedConnection);
        page->show();
        page->raise();
        page->setFocus(Qt::OtherFocusReason);
    };
    // Settings already loaded would not signal again, so that case goes on directly. The
    // single-shot connection keeps a later reload from running the sequence a second time.
    if (root_.settings().isLoaded())
        afterSettings();
    else
        connect(&root_.settings(), &AppSettings::loadFinished, this, afterSettings,
                Qt::SingleShotConnection);
}

// The default chooser blocks until it is answered, so the tour begins after the restore question
// and not on top of it.
void HomeScreen::afterAgreement() {
    offerSessionRestore();
    maybeStartTutorial();
}

void HomeScreen::maybeStartTutorial() {
    if (!root_.settings().tutorialCompleted())
        root_.settings().startTutorial();
}

void HomeScreen::offerSessionRestore() {
    AppState& state = root_.appState();
    if (!state.restoreOfferPending())
        return;
    state.clearRestoreOffer(); // at most once per start
    // The offer is already used up here, so a missing path, an unreadable file or a refusal is not
    // followed by another offer in this run.
    const std::optional<QString> path = autosavePath();
    if (!path)
        return;
    const std::optional<WorkspaceData> saved = readWorkspaceFile(*path);
    if (!saved)
        return;
    // Without a chooser nothing is restored; otherwise it is told how many tabs were saved.
    if (chooseRestore_ && chooseRestore_(this, int(saved->tabs.size())))
        root_.tabs().restoreWorkspace(*saved);
}

// Runs modally and returns true only for the restore button. Start fresh, Escape and closing the
// dialog all count as a refusal.
bool askRestoreSession(QWidget* parent, int tabCount) {
    // The texts may be missing, for instance without a parent; the labels are then empty, but the
    // buttons still work.
    const AppLocalizations* texts = AppLocalizations::of(parent ? parent->window() : nullptr);
    const AppPalette& palette = paletteOf(parent);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("restoreSessionDialog"));
    // The selector names this dialog, so its frame and background are not passed on to the labels
    // and buttons inside.
    dialog.setStyleSheet(QStringLiteral("QDialog#restoreSessionDialog { background: %1; border: "
                                        "1px solid %2; border-radius: 6px; }")
                             .arg(palette.surface.name(), palette.border.name()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(texts ? texts->restorePreviousSession() : QString(), &dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1").arg(palette.text.name()));
    auto* body = new QLabel(texts ? texts->sessionTabsAvailable(tabCount) : QString(), &dialog);
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(12);
    body->setFont(bodyFont);
    body->setStyleSheet(QStringLiteral("color: %1").arg(palette.textSecondary.name()));
    layout->addWidget(title);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(16, 0, 16, 12);
    buttons->addStretch(1);
    buttons->addWidget(new AppTextButton(
        texts ? texts->startFresh() : QString(), [&dialog] { dialog.reject(); }, palette.textMuted,
        std::nullopt, &dialog));
    buttons->addWidget(new AppTextButton(
        texts ? texts->restoreAction() : QString(), [&dialog] { dialog.accept(); }, palette.accent,
        QFont::Bold, &dialog));
    layout->addLayout(buttons);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kestrany
