#pragma once

// The whole content of the window: the toolbar, the tab strip and a content
// area that shows the open tabs' pages, or the start page when no tab is open.
// It also handles the application-wide shortcuts and runs the start-up
// sequence once after the first frame.

#include "shell/window/tutorial_steps.h"
#include "shell/window/workspace_flows.h"
#include "update/release_feed.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;
class QStackedWidget;

namespace kestrany {

class AppRoot;
class HomeToolbar;
class TutorialOverlay;
struct WorkspaceData;

class HomeScreen : public QWidget {
    Q_OBJECT
  public:
    // Answers the restore offer: true restores the saved tabs. Tests replace it.
    using RestoreChooser = std::function<bool(QWidget* parent, int tabCount)>;

    explicit HomeScreen(AppRoot& root, QWidget* parent = nullptr);

    // The shortcut table: true when the key was handled (consumed).
    bool handleHomeKey(const QKeyEvent& event);

    // After the first frame: wait for the settings, show the user agreement until
    // it has been accepted once, offer the last session, start the tour on the
    // first run. Each step stops when the screen has gone.
    void runStartupSequence();
    void offerSessionRestore();
    void maybeStartTutorial();
    // After the first frame, beside the start-up sequence: at most once a day,
    // offers a newer release in the update dialog.
    void checkForUpdatesOnStart();
    // The release feed the automatic check asks; the network feed of this build
    // unless a test sets another before the screen is first shown.
    using ReleaseSourceFactory = std::function<std::unique_ptr<ReleaseSource>()>;
    void setReleaseSourceFactory(ReleaseSourceFactory factory) {
        makeReleaseSource_ = std::move(factory);
    }

    // The agreement page while it is shown; null otherwise.
    QWidget* agreementPage() const;
    TutorialOverlay* tutorialOverlay() const { return tutorial_; }
    // The page of the active tab when it shows a text comparison (the tour's
    // fourth step lights it up): the text page holding the active-page key;
    // null otherwise.
    QWidget* activeTextPage() const;
    // The key handed down to the page of the active file tab.
    const QObject* activePageKey() const { return activePageKey_; }
    void setRestoreChooser(RestoreChooser chooser) { chooseRestore_ = std::move(chooser); }

    // The file dialogs of the workspace flows (Ctrl+Shift+S, Ctrl+Shift+O and the
    // toolbar's workspace menu). Tests replace them.
    void setWorkspacePickers(WorkspacePickers pickers) { workspacePickers_ = std::move(pickers); }
    // Shows the keyboard shortcuts card (Ctrl+Shift+/, the Help menu); tests replace it.
    void setShortcutsPresenter(std::function<void()> present) {
        presentShortcuts_ = std::move(present);
    }

  Q_SIGNALS:
    void shortcutsRequested();
    void workspaceSaveRequested();
    void workspaceOpenRequested();
    void clipboardCompareRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void showContent();
    void afterAgreement();
    TutorialContext tutorialContext();
    void closeActiveTab();

    AppRoot& root_;
    HomeToolbar* toolbar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* startPage_ = nullptr;
    QWidget* tabPages_ = nullptr;
    QObject* activePageKey_ = nullptr;
    RestoreChooser chooseRestore_;
    WorkspacePickers workspacePickers_ = WorkspacePickers::system();
    std::function<void()> presentShortcuts_;
    bool startupRan_ = false;
    TutorialOverlay* tutorial_ = nullptr;
    QPointer<QWidget> agreement_;
    ReleaseSourceFactory makeReleaseSource_;
    std::unique_ptr<ReleaseSource> releaseSource_;
};

// The "Restore previous session?" dialog.
bool askRestoreSession(QWidget* parent, int tabCount);

} // namespace kestrany
