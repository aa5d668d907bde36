#pragma once

// The root of the window: creates the app-wide objects once (tab list, app
// state, remote sources, settings), applies the theme and the language the
// settings ask for, and shows the home page.

#include "launch/startup.h"
#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/remote/remote_source_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/palette.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QApplication;
class QSettings;

namespace kestrany {

class AppPageHost;
class DialogHostKeyPrompt;
class HostKeyGate;
class NetworkRemoteDispatcher;
class HomeScreen;
class LocalizationScope;
class PageHost;

class AppRoot : public QMainWindow {
    Q_OBJECT
  public:
    using AppStateCallback = std::function<void(AppState&)>;
    // The store and the secure store outlive the root, and so do the remote
    // services when given (tests hand in their own dispatcher and timers; the
    // program's network clients otherwise).
    AppRoot(QSettings& store, SecureStore& secureStore, AppLaunch launch,
            AppStateCallback onAppStateCreated = {}, QWidget* parent = nullptr,
            RemoteControllerServices remoteServices = {});
    ~AppRoot() override;

    AppSettings& settings() { return *settings_; }
    AppState& appState() { return *appState_; }
    RemoteSourceController& remote() { return *remote_; }
    // The window's host-key trust for SFTP; nothing when the services came
    // from outside (a test's dispatcher).
    HostKeyGate* hostKeyGate() { return hostKeyGate_.get(); }
    ComparisonTabs& tabs() { return *tabs_; }
    HomeScreen& home() { return *home_; }
    // What the pages are given in place of the objects above.
    PageHost& pageHost();
    // The credential question of a fetch, as a dialog over this window.
    RemoteCredentialPrompt credentialPrompt();

    // Set by the merge page once the merged result is saved; until then a merge
    // window that closes reports failure.
    bool mergeSaved() const { return mergeSaved_; }
    void setMergeSaved() { mergeSaved_ = true; }
    // A merge page wrote its output. Started with "--merge", the program ends
    // here with 0 (no exit flow: the merge is what the caller waited for);
    // mergeOutputSaved also tells a handed-over merge waiting on that output.
    void reportMergeSaved(const QString& outputPath);
    // A merge page wrote its output with conflict markers still in it: a
    // handed-over merge waiting on that output learns that it is not merged.
    void reportMergeSavedWithConflicts(const QString& outputPath);

    // The brightness in effect: the setting, or the system's for "system".
    Brightness effectiveBrightness() const;
    // The interface language in effect ("de", "en", ...).
    QString effectiveLanguage() const;
    // The texts in that language, for every view below the root.
    const AppLocalizations& texts() const;

  Q_SIGNALS:
    void themeApplied(kestrany::Brightness brightness);
    void mergeOutputSaved(const QString& outputPath, bool resolved);

  protected:
    // Unsaved edits are saved, discarded or the close is cancelled first.
    void closeEvent(QCloseEvent* event) override;

  private:
    void applySettings();

    // The program's network clients, when no test hands in a dispatcher. SFTP
    // host keys the known_hosts file does not vouch for are put to the user
    // through the gate's dialog. They outlive the controller that uses them.
    std::unique_ptr<DialogHostKeyPrompt> hostKeyPrompt_;
    std::unique_ptr<HostKeyGate> hostKeyGate_;
    std::unique_ptr<NetworkRemoteDispatcher> dispatcher_;
    // Destroyed in reverse order: remote, app state, tabs, as the shell requires.
    std::unique_ptr<ComparisonTabs> tabs_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<RemoteSourceController> remote_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<AppPageHost> pageHost_; // over the four above; goes first
    HomeScreen* home_ = nullptr;
    LocalizationScope* localization_ = nullptr; // child of this window
    std::optional<Brightness> appliedBrightness_;
    bool mergeSaved_ = false;
};

// The system's own preference, judged by its default window colour.
Brightness systemBrightness();

} // namespace kestrany
