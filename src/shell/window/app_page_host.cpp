/*
 * Answers the pages' calls by forwarding them to the four app-wide objects and keeps no state of
 * its own beyond references to those objects and the credential prompt. Tabs and undo entries come
 * from the tab list; text, bytes, cached rows, bookmarks and path history from the app state;
 * fonts and intervals from the settings; fetches and watches from the remote controller. Changes
 * travel back the other way, as signals wired up once in the constructor.
 */
#include "shell/window/app_page_host.h"

#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/exit_flow.h"
#include "model/remote/remote_source_controller.h"
#include "shell/window/external_open.h"

#include <chrono>

namespace kestrany {

AppPageHost::AppPageHost(ComparisonTabs& tabs, AppState& state, AppSettings& settings,
                         RemoteSourceController& remote, QObject* parent)
    : PageHost(parent), tabs_(tabs), state_(state), settings_(settings), remote_(remote) {
    // The app state re-notifies every change of the tab list as well.
    connect(&state_, &AppState::changed, this, &PageHost::stateChanged);
    // These connections join signal to signal, so the host runs no code of its own between a
    // change and the pages hearing of it. Qt drops them when either end is destroyed.
    connect(&state_, &AppState::bookmarksChanged, this, &PageHost::bookmarksChanged);
    connect(&settings_, &AppSettings::changed, this, &PageHost::settingsChanged);
    connect(&remote_, &RemoteSourceController::changed, this, &PageHost::remoteChanged);
}

// A linear search by id that returns a copy: editing the result changes nothing in the tab list,
// so a page has to go through updateTab. An id that is not among the open tabs gives nullopt.
std::optional<ComparisonTab> AppPageHost::tab(const QString& id) const {
    for (const ComparisonTab& open : tabs_.tabs())
        if (open.id == id)
            return open;
    return std::nullopt;
}

void AppPageHost::updateTab(const QString& id, const TabChange& change) {
    tabs_.updateTab(id, change);
}

void AppPageHost::pushUndoSnapshot(const QString& key, const QStringList& lines) {
    tabs_.pushUndoSnapshot(key, lines);
}

void AppPageHost::pushUndo(const QString& key, const QStringList& lines) {
    tabs_.pushUndo(key, lines);
}

void AppPageHost::pushRedo(const QString& key, const QStringList& lines) {
    tabs_.pushRedo(key, lines);
}

// The entry is only handed back. This host does not put its lines into a text buffer, as it makes
// no setTextBuffer call here.
std::optional<UndoEntry> AppPageHost::popUndo() {
    return tabs_.popUndo();
}

std::optional<UndoEntry> AppPageHost::popRedo() {
    return tabs_.popRedo();
}

std::optional<QStringList> AppPageHost::textBufferFor(const QString& key) const {
    return state_.textBufferFor(key);
}

bool AppPageHost::hasTextBuffer(const QString& key) const {
    return state_.hasTextBuffer(key);
}

void AppPageHost::setTextBuffer(const QString& key, const QStringList& lines) {
    state_.setTextBuffer(key, lines);
}

void AppPageHost::discardBuffers(const QString& key) {
    state_.discardBuffers(key);
}

std::optional<QByteArray> AppPageHost::bytesFor(const QString& key) const {
    return state_.bytesFor(key);
}

bool AppPageHost::hasBytes(const QString& key) const {
    return state_.hasBytes(key);
}

void AppPageHost::removeBytes(const QString& key) {
    state_.removeBytes(key);
}

// The member hides the free function of the same name, so the call has to be written with its full
// namespace; unqualified, it would find this one-parameter method and not compile.
void AppPageHost::saveTextBuffer(const QString& key) {
    ::kestrany::saveTextBuffer(state_, key);
}

void AppPageHost::addPathHistory(const QString& path) {
    state_.addPathHistory(path);
}

SharedDiffRows AppPageHost::cachedResult(const QString& key) {
    return state_.cacheGet(key);
}

void AppPageHost::cacheResult(const QString& key, SharedDiffRows rows) {
    state_.cachePut(key, std::move(rows));
}

bool AppPageHost::identicalPopup() const {
    return state_.identicalPopup();
}

bool AppPageHost::mergeMode() const {
    return state_.mergeMode();
}

LineBookmarks AppPageHost::bookmarksFor(const QString& key) const {
    return state_.bookmarksFor(key);
}

void AppPageHost::setBookmarks(const QString& key, const LineBookmarks& marks) {
    state_.setBookmarks(key, marks);
}

// A snapshot by value: a page that keeps it has to ask again after settingsChanged. The
// initialisers are positional and must follow the field order of PageSettings.
PageSettings AppPageHost::settings() const {
    return PageSettings{settings_.fontSize(), settings_.syntaxHighlighting(),
                        settings_.showMinimap()};
}

void AppPageHost::setFontSize(double size) {
    settings_.setFontSize(size);
}

RemoteFetchStatus AppPageHost::remoteStatus(const QString& location) const {
    return remote_.statusFor(location);
}

QStringList AppPageHost::pathHistory() const {
    return state_.pathHistory();
}

// The prompt is chosen at each call, so one set later through setCredentialPrompt serves the
// fetches started after it.
void AppPageHost::fetchRemote(const QString& location) {
    remote_.fetchRemote(location, prompt_ ? prompt_ : noCredentialPrompt());
}

void AppPageHost::cancelRemoteFetch(const QString& location) {
    remote_.cancelRemoteFetch(location);
}

bool AppPageHost::isWatchingRemote(const QString& location) const {
    return remote_.isWatching(location);
}

void AppPageHost::startRemoteWatch(const QString& location) {
    // Read now: a later change of the setting applies to later watches only.
    remote_.startWatch(location, std::chrono::seconds(settings_.remoteWatchIntervalSeconds()));
}

void AppPageHost::stopRemoteWatch(const QString& location) {
    remote_.stopWatch(location);
}

// The editor is looked up at the time of the call, and the callback is moved on, leaving nothing
// of it in the host.
void AppPageHost::openInExternalEditor(const QString& path,
                                       std::function<void(std::optional<QString>)> done) {
    openWithEditor(path, settings_.externalEditor(), std::move(done));
}

} // namespace kestrany
