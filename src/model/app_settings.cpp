/*
 * Holds the settings as fields in memory and copies changes to the QSettings store. Defaults apply
 * until loadSettings runs, either from the event loop or called directly; it fills the fields in
 * one pass and then notifies once. After that data flows one way, from setter to field to store,
 * and the store is not read again. Values pass through the same clamps on load and in the setters,
 * so both paths keep the same ranges.
 */
#include "model/app_settings.h"

#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kestrany {

// These texts are what the store holds, and loadSettings finds the mode by comparing against them;
// changing one would make saved themes fall back to system.
QString memberName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<double> clampFontSize(double size) {
    // Must come before the clamp: NaN compares false with both limits and would pass through
    // std::clamp unchanged.
    if (!std::isfinite(size))
        return std::nullopt;
    return std::clamp(size, kMinFontSize, kMaxFontSize);
}

int clampRemoteWatchInterval(qint64 seconds) {
    // Clamps in 64 bits before narrowing, so a stored 5000000000 becomes 600 instead of being cut
    // to some unrelated int.
    return static_cast<int>(std::clamp<qint64>(seconds, kMinRemoteWatchIntervalSeconds,
                                               kMaxRemoteWatchIntervalSeconds));
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

namespace {

QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

// A missing key (or, for numbers, a value that is no number) gives the fallback.
bool readFlag(const QSettings& store, const char* key, bool fallback) {
    const QVariant value = store.value(keyOf(key));
    // A backend that stores text returns strings; toBool reads "false", "0" and an empty string as
    // false and other text as true.
    return value.isValid() ? value.toBool() : fallback;
}

// Keeps a missing key apart from a stored empty string, so callers apply a default only when
// nothing was ever stored.
std::optional<QString> readText(const QSettings& store, const char* key) {
    const QVariant value = store.value(keyOf(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

AppSettings::AppSettings(QSettings* store, QObject* parent) : QObject(parent), store_(store) {
    // With this as the context object, Qt drops the queued call if the settings are destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, this, &AppSettings::loadSettings);
}

void AppSettings::loadSettings() {
    if (loadStarted_)
        return;
    // Set before anything is read or emitted, so a slot that calls loadSettings during the
    // notifications returns at once.
    loadStarted_ = true;
    const QSettings& store = *store_;

    const QString theme =
        readText(store, SettingsKey::themeMode).value_or(QStringLiteral("system"));
    // An unknown theme text matches no mode in the loop and leaves system in place.
    themeMode_ = ThemeMode::system;
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (memberName(mode) == theme) {
            themeMode_ = mode;
            break;
        }
    }

    const QString tag = readText(store, SettingsKey::locale).value_or(QString());
    // setLocale stores an empty string for "follow the system", so empty and missing both load as
    // none.
    locale_ = tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);

    syntaxHighlighting_ = readFlag(store, SettingsKey::syntaxHighlighting, true);
    showMinimap_ = readFlag(store, SettingsKey::showMinimap, true);
    autoCheckUpdates_ = readFlag(store, SettingsKey::autoCheckUpdates, true);

    skippedUpdateVersion_ = readText(store, SettingsKey::skippedUpdateVersion);

    const std::optional<QString> lastCheck = readText(store, SettingsKey::lastUpdateCheck);
    lastUpdateCheck_ = lastCheck ? parseIsoDateTime(*lastCheck) : std::nullopt;

    fontSize_ = kDefaultFontSize;
    const QVariant size = store.value(keyOf(SettingsKey::fontSize));
    bool sizeOk = false;
    // The 0.0 is only a filler: without a stored value sizeOk stays false and the default stands.
    const double storedSize = size.isValid() ? size.toDouble(&sizeOk) : 0.0;
    if (sizeOk)
        fontSize_ = clampFontSize(storedSize).value_or(kDefaultFontSize);

    eulaAccepted_ = readFlag(store, SettingsKey::eulaAccepted, false);
    tutorialCompleted_ = readFlag(store, SettingsKey::tutorialCompleted, false);

    externalEditor_ = readText(store, SettingsKey::externalEditor).value_or(QString());
    // The default applies only to a missing key; a password the user deliberately emptied loads as
    // empty.
    ftpAnonymousPassword_ = readText(store, SettingsKey::ftpAnonymousPassword)
                                .value_or(QString::fromLatin1(kDefaultFtpAnonymousPasswordSetting));

    remoteWatchIntervalSeconds_ = kDefaultRemoteWatchIntervalSeconds;
    const QVariant interval = store.value(keyOf(SettingsKey::remoteWatchIntervalSeconds));
    bool intervalOk = false;
    // Same pattern as the font size: a missing or unreadable interval stays at 60, while a stored
    // 2 is raised to 5.
    const qint64 storedInterval = interval.isValid() ? interval.toLongLong(&intervalOk) : 0;
    if (intervalOk)
        remoteWatchIntervalSeconds_ = clampRemoteWatchInterval(storedInterval);

    // Set before the signals, so slots of both already see isLoaded() as true.
    loaded_ = true;
    Q_EMIT changed();
    Q_EMIT loadFinished();
}

// setValue reports no result and QSettings flushes to permanent storage on its own schedule, so
// the setters need not wait for the disk.
void AppSettings::write(const char* key, const QVariant& value) {
    // The in-memory value stays changed whatever the store makes of the write.
    store_->setValue(keyOf(key), value);
}

void AppSettings::setThemeMode(ThemeMode mode) {
    themeMode_ = mode;
    Q_EMIT changed();
    write(SettingsKey::themeMode, memberName(mode));
}

void AppSettings::setSyntaxHighlighting(bool enabled) {
    // Besides saving a write, this stops loops: the field is assigned before changed is emitted,
    // so a slot that sets the same value again returns here.
    if (syntaxHighlighting_ == enabled)
        return;
    syntaxHighlighting_ = enabled;
    Q_EMIT changed();
    write(SettingsKey::syntaxHighlighting, enabled);
}

void AppSettings::setShowMinimap(bool enabled) {
    if (showMinimap_ == enabled)
        return;
    showMinimap_ = enabled;
    Q_EMIT changed();
    write(SettingsKey::showMinimap, enabled);
}

void AppSettings::setAutoCheckUpdates(bool enabled) {
    if (autoCheckUpdates_ == enabled)
        return;
    autoCheckUpdates_ = enabled;
    Q_EMIT changed();
    write(SettingsKey::autoCheckUpdates, enabled);
}

void AppSettings::setLocale(const std::optional<QString>& languageTag) {
    // An empty tag is turned into none, so the field never holds an empty string and matches what
    // a later load would give.
    locale_ = languageTag && !languageTag->isEmpty() ? languageTag : std::nullopt;
    Q_EMIT changed();
    write(SettingsKey::locale, locale_.value_or(QString()));
}

void AppSettings::setFontSize(double size) {
    const std::optional<double> clamped = clampFontSize(size);
    // Compares after clamping: at size 20 a request for 25 becomes 20 and causes neither a
    // notification nor a write. NaN and infinity are ignored.
    if (!clamped || *clamped == fontSize_)
        return;
    fontSize_ = *clamped;
    Q_EMIT changed();
    write(SettingsKey::fontSize, fontSize_);
}

void AppSettings::setExternalEditor(const QString& command) {
    if (externalEditor_ == command)
        return;
    externalEditor_ = command;
    Q_EMIT changed();
    write(SettingsKey::externalEditor, command);
}

void AppSettings::setFtpAnonymousPassword(const QString& password) {
    if (ftpAnonymousPassword_ == password)
        return;
    ftpAnonymousPassword_ = password;
    Q_EMIT changed();
    write(SettingsKey::ftpAnonymousPassword, password);
}

void AppSettings::setRemoteWatchInterval(int seconds) {
    // The limits apply before the comparison, so at 5 seconds a request for 1 changes nothing.
    const int clamped = clampRemoteWatchInterval(seconds);
    if (clamped == remoteWatchIntervalSeconds_)
        return;
    remoteWatchIntervalSeconds_ = clamped;
    Q_EMIT changed();
    write(SettingsKey::remoteWatchIntervalSeconds, clamped);
}

void AppSettings::setSkippedUpdateVersion(const QString& version) {
    skippedUpdateVersion_ = version;
    write(SettingsKey::skippedUpdateVersion, version);
}

void AppSettings::setLastUpdateCheck(const QDateTime& time) {
    lastUpdateCheck_ = time;
    // Written in the format parseIsoDateTime tries first, so the milliseconds survive the round
    // trip.
    write(SettingsKey::lastUpdateCheck, time.toString(Qt::ISODateWithMs));
}

void AppSettings::setEulaAccepted() {
    // One way only: no setter turns acceptance back to false.
    eulaAccepted_ = true;
    Q_EMIT changed();
    write(SettingsKey::eulaAccepted, true);
}

void AppSettings::startTutorial() {
    // Leaves tutorialCompleted_ as it is, so a finished tutorial can be run again without being
    // marked unfinished.
    tutorialStep_ = 0;
    Q_EMIT changed();
}

void AppSettings::nextTutorialStep() {
    if (!tutorialStep_)
        return;
    // Steps run from 0 to 4; going on from 4 ends the tutorial instead of reaching 5. Without a
    // running tutorial the call does nothing.
    if (*tutorialStep_ >= kLastTutorialStep) {
        finishTutorial();
        return;
    }
    tutorialStep_ = *tutorialStep_ + 1;
    Q_EMIT changed();
}

void AppSettings::previousTutorialStep() {
    // Step 0 is the floor: going back from it neither leaves the tutorial nor notifies.
    if (!tutorialStep_ || *tutorialStep_ == 0)
        return;
    tutorialStep_ = *tutorialStep_ - 1;
    Q_EMIT changed();
}

void AppSettings::finishTutorial() {
    // Both fields change before the single notification, so no slot sees the step gone while
    // completion is still missing. It also works with no step active, which marks the tutorial
    // completed without running it.
    tutorialStep_ = std::nullopt;
    tutorialCompleted_ = true;
    write(SettingsKey::tutorialCompleted, true);
    Q_EMIT changed();
}

} // namespace kestrany
