#include "shell/window/app_root.h"

#include "remote/dispatch/network_dispatcher.h"
#include "remote/ssh/sftp_dispatch.h"
#include "shell/window/app_page_host.h"
#include "shell/window/exit_dialog.h"
#include "shell/window/home_screen.h"
#include "ui/l10n/locale_resolution.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "views/source/remote_source_dialog.h"
#include "views/ssh/host_key_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace kestrany {

namespace {

// The platform's palette as it was before the app theme replaced it: the only
// sign of the system's light or dark preference that Qt 6.4 offers.
std::optional<Brightness>& platformBrightness() {
    static std::optional<Brightness> brightness;
    return brightness;
}

} // namespace

Brightness systemBrightness() {
    if (!platformBrightness()) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        platformBrightness() = window.lightness() < 128 ? Brightness::dark : Brightness::light;
    }
    return *platformBrightness();
}

AppRoot::AppRoot(QSettings& store, SecureStore& secureStore, AppLaunch launch,
                 AppStateCallback onAppStateCreated, QWidget* parent,
                 RemoteControllerServices remoteServices)
    : QMainWindow(parent) {
    systemBrightness(); // read before the first theme is installed
    setWindowTitle(QStringLiteral("Kestrany"));
    if (!remoteServices.dispatcher) {
        hostKeyPrompt_ = std::make_unique<DialogHostKeyPrompt>(this);
        hostKeyGate_ = std::make_unique<HostKeyGate>();
        hostKeyGate_->setPrompt(hostKeyPrompt_.get());
        dispatcher_ = std::make_unique<NetworkRemoteDispatcher>();
        dispatcher_->setHostKeyGate(hostKeyGate_.get());
        remoteServices.dispatcher = dispatcher_.get();
    }
    tabs_ = std::make_unique<ComparisonTabs>(&store);
    appState_ = std::make_unique<AppState>(tabs_.get(), &store, std::move(launch));
    // Fetched remote sides land in the app state's buffers.
    remote_ =
        std::make_unique<RemoteSourceController>(&secureStore, appState_.get(), remoteServices);
    // Saved credentials load after start-up, not during it.
    QTimer::singleShot(0, remote_.get(), &RemoteSourceController::loadKeychainEntries);
    if (onAppStateCreated)
        onAppStateCreated(*appState_);
    settings_ = std::make_unique<AppSettings>(&store);
    pageHost_ = std::make_unique<AppPageHost>(*tabs_, *appState_, *settings_, *remote_);
    pageHost_->setCredentialPrompt(credentialPrompt());

    connect(settings_.get(), &AppSettings::changed, this, &AppRoot::applySettings);
    applySettings(); // the language first: the home screen's texts come from it

    home_ = new HomeScreen(*this, this);
    setCentralWidget(home_);
}

AppRoot::~AppRoot() {
    pageHost_.reset();
    remote_.reset();
    appState_.reset();
    tabs_.reset();
}

PageHost& AppRoot::pageHost() {
    return *pageHost_;
}

RemoteCredentialPrompt AppRoot::credentialPrompt() {
    QPointer<AppRoot> window(this);
    return [window](const RemoteCredentialQuestion& question, RemoteCredentialAnswer answer) {
        // A question that outlives the window is answered with nothing.
        if (!window) {
            answer(std::nullopt);
            return;
        }
        promptForRemoteCredential(window, question, std::move(answer));
    };
}

Brightness AppRoot::effectiveBrightness() const {
    switch (settings_->themeMode()) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return systemBrightness();
}

QString AppRoot::effectiveLanguage() const {
    return resolveAppLanguage(settings_->locale().value_or(QString()),
                              QLocale::system().uiLanguages());
}

void AppRoot::closeEvent(QCloseEvent* event) {
    const ExitAnswer answer =
        handleExitRequest(this, *appState_, exitTabsOf(tabs_->tabs()), texts(), [this](int code) {
            // In merge mode "Save all" ends with 0 and "Discard all" with 1.
            if (code == 0)
                setMergeSaved();
        });
    if (answer == ExitAnswer::exit)
        event->accept();
    else
        event->ignore();
}

void AppRoot::reportMergeSaved(const QString& outputPath) {
    Q_EMIT mergeOutputSaved(outputPath, true);
    if (appState_->mergeMode()) {
        setMergeSaved();
        QCoreApplication::exit(0);
    }
}

void AppRoot::reportMergeSavedWithConflicts(const QString& outputPath) {
    // The page itself ends a --merge start with 1; only waiting callers are told here.
    Q_EMIT mergeOutputSaved(outputPath, false);
}

const AppLocalizations& AppRoot::texts() const {
    return localization_->localizations();
}

void AppRoot::applySettings() {
    if (dispatcher_)
        dispatcher_->setFtpAnonymousPassword(settings_->ftpAnonymousPassword());
    const Brightness brightness = effectiveBrightness();
    if (appliedBrightness_ != brightness) {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyAppTheme(*app, buildAppTheme(AppPalette::of(brightness), brightness));
        appliedBrightness_ = brightness;
        Q_EMIT themeApplied(brightness);
    }
    const QString language = effectiveLanguage();
    // First, so that screens relabelling on the switch format in the new language.
    QLocale::setDefault(QLocale(language));
    if (!localization_ || localization_->localizations().localeName() != language) {
        std::shared_ptr<const AppLocalizations> texts = lookupAppLocalizations(language);
        if (localization_)
            localization_->setLocalizations(std::move(texts));
        else
            localization_ = new LocalizationScope(this, std::move(texts));
    }
}

} // namespace kestrany
