#include "model/app_state.h"

#include "base/logger.h"
#include "model/app_settings.h"
#include "model/comparison_tab.h"
#include "remote/core/remote_location.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>
#include <algorithm>

namespace kestrany {

namespace {

QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

// A stored value that is not a JSON list of texts reads as the empty history.
QStringList decodePathHistory(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return {};
    QStringList paths;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return {};
        paths.append(value.toString());
    }
    return paths;
}

} // namespace

AppState::AppState(ComparisonTabsBase* tabs, QSettings* store, AppLaunch launch, QObject* parent)
    : QObject(parent), tabs_(tabs), store_(store), launch_(std::move(launch)) {
    connect(tabs_, &ComparisonTabsBase::changed, this, &AppState::changed);
    QTimer::singleShot(0, this, &AppState::loadAppState);
}

// QObject's destructor drops the connection to the tab list, whichever of the
// two goes first.
AppState::~AppState() = default;

void AppState::loadAppState() {
    if (loadStarted_)
        return;
    loadStarted_ = true;
    QSettings& store = *store_;

    pathHistory_ = decodePathHistory(
        store.value(keyOf(SettingsKey::pathHistory), QStringLiteral("[]")).toString());

    tabs_->loadRecentComparisons(store);

    QString error;
    const QString storedProfiles =
        store.value(keyOf(SettingsKey::diffProfiles), QStringLiteral("[]")).toString();
    const std::optional<QList<DiffProfile>> profiles = profilesFromJsonText(storedProfiles, &error);
    if (profiles) {
        profiles_ = *profiles;
    } else {
        logWarning(QStringLiteral("Failed to parse diff profiles"), error);
        profiles_.clear();
        // The list starts empty and the next change of profiles writes over
        // the stored one: keep the text that could not be read beside it, so
        // that the user's profiles are not lost with it.
        store.setValue(QLatin1String(kUnreadableProfilesKey), storedProfiles);
    }

    const QString defaultId = store.value(keyOf(SettingsKey::defaultProfileId)).toString();
    defaultProfileId_ = defaultId.isEmpty() ? std::nullopt : std::optional<QString>(defaultId);

    // A value that is no integer keeps the default capacity; a cache needs room
    // for at least the one result being shown.
    bool sizeOk = false;
    const int cacheSize = store.value(keyOf(SettingsKey::diffCacheSize)).toInt(&sizeOk);
    diffCacheCapacity_ = sizeOk ? std::max(1, cacheSize) : kDefaultDiffCacheSize;
    diffCache_ = DiffResultCache(diffCacheCapacity_);

    // A "--merge" start serves the tool that waits for one merge: offering
    // to bring back an earlier session would stand between it and the merge.
    if (launch_.paths.isEmpty() && !launch_.mergeMode && !launch_.mergeArguments &&
        tabs_->autosaveHasContent())
        restoreOfferPending_ = true;

    loaded_ = true;
    Q_EMIT changed();

    if (!launch_.paths.isEmpty()) {
        const QString left = launch_.paths.at(0);
        const QString right = launch_.paths.size() > 1 ? launch_.paths.at(1) : QString();
        // Two archives compare as trees, as they do when handed to a running
        // window; as a file pair they showed as bytes.
        if (!isRemoteLocation(left) && !isRemoteLocation(right) && isArchivePath(left) &&
            isArchivePath(right))
            tabs_->addArchiveTab(left, right);
        else
            newTab(launch_.type.value_or(ComparisonType::file), std::nullopt, left, right);
    }
    if (launch_.mergeArguments) {
        const MergeArguments merge = *launch_.mergeArguments;
        launch_.mergeArguments.reset();
        openMergeStartTab(merge.base, merge.left, merge.output, merge.right);
    }
}

std::optional<QStringList> AppState::textBufferFor(const QString& key) const {
    const auto it = textBuffers_.constFind(key);
    if (it == textBuffers_.constEnd())
        return std::nullopt;
    return *it;
}

void AppState::setTextBuffer(const QString& key, const QStringList& lines) {
    textBuffers_.insert(key, lines);
    Q_EMIT changed();
}

void AppState::discardBuffers(const QString& key) {
    textBuffers_.remove(key);
    tabs_->removeHistoryFor(key);
    Q_EMIT changed();
}

std::optional<QByteArray> AppState::bytesFor(const QString& key) const {
    const auto it = byteBuffers_.constFind(key);
    if (it == byteBuffers_.constEnd())
        return std::nullopt;
    return *it;
}

void AppState::setBytes(const QString& key, const QByteArray& bytes) {
    byteBuffers_.insert(key, bytes);
    Q_EMIT changed();
}

void AppState::removeBytes(const QString& key) {
    byteBuffers_.remove(key);
    Q_EMIT changed();
}

void AppState::newTab(ComparisonType type, const std::optional<QString>& title, const QString& left,
                      const QString& right) {
    tabs_->addTab(left, right, title, type);
}

void AppState::openMergeStartTab(const QString& base, const QString& left, const QString& output,
                                 const QString& right) {
    tabs_->addMergeStartTab(base, left, output, right);
}

void AppState::openThreeWayTab(const QString& base, const QString& left, const QString& output,
                               const QString& right, const std::optional<QString>& title) {
    tabs_->addThreeWayTab(base, left, output, right, title);
}

void AppState::addPathHistory(const QString& typed) {
    // A password typed into a location is never kept in the history.
    const QString path = withoutLocationPassword(typed);
    if (path.isEmpty())
        return;
    pathHistory_.removeAll(path);
    pathHistory_.prepend(path);
    while (pathHistory_.size() > kPathHistoryLimit)
        pathHistory_.removeLast();
    savePathHistory();
}

void AppState::savePathHistory() {
    const QJsonDocument document(QJsonArray::fromStringList(pathHistory_));
    store_->setValue(keyOf(SettingsKey::pathHistory),
                     QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

void AppState::addProfile(const DiffProfile& profile) {
    profiles_.append(profile);
    Q_EMIT changed();
    saveProfiles();
}

void AppState::updateProfile(const DiffProfile& profile) {
    for (DiffProfile& existing : profiles_) {
        if (existing.id == profile.id)
            existing = profile;
    }
    Q_EMIT changed();
    saveProfiles();
}

void AppState::deleteProfile(const QString& id) {
    profiles_.removeIf([&](const DiffProfile& profile) { return profile.id == id; });
    if (defaultProfileId_ == id)
        defaultProfileId_.reset();
    Q_EMIT changed();
    saveProfiles();
}

void AppState::setDefaultProfile(const std::optional<QString>& id) {
    defaultProfileId_ = id && !id->isEmpty() ? id : std::nullopt;
    Q_EMIT changed();
    saveProfiles();
}

void AppState::saveProfiles() {
    store_->setValue(keyOf(SettingsKey::diffProfiles), profilesToJsonText(profiles_));
    store_->setValue(keyOf(SettingsKey::defaultProfileId), defaultProfileId_.value_or(QString()));
}

} // namespace kestrany
