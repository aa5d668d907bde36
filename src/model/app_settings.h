#pragma once

// The user's settings for the life of the window, mirrored key by key in the
// preferences store. One instance, created by the root view; pages read the
// values and change them only through the setters.
//
// The store is injected and not owned: the application passes its QSettings,
// tests a QSettings on a temporary file. UI thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class QSettings;

namespace kestrany {

enum class ThemeMode { system, light, dark };
QString memberName(ThemeMode mode);

namespace SettingsKey {
inline constexpr const char* themeMode = "themeMode";
inline constexpr const char* locale = "locale";
inline constexpr const char* syntaxHighlighting = "syntaxHighlighting";
inline constexpr const char* showMinimap = "showMinimap";
inline constexpr const char* autoCheckUpdates = "autoCheckUpdates";
inline constexpr const char* skippedUpdateVersion = "skippedUpdateVersion";
inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";
inline constexpr const char* fontSize = "fontSize";
inline constexpr const char* eulaAccepted = "eulaAccepted";
inline constexpr const char* tutorialCompleted = "tutorialCompleted";
inline constexpr const char* externalEditor = "externalEditor";
inline constexpr const char* remoteWatchIntervalSeconds = "remoteWatchIntervalSeconds";
// The password anonymous FTP logins send (servers expect an e-mail-like text).
inline constexpr const char* ftpAnonymousPassword = "ftpAnonymousPassword";
// Keys owned by other parts of the application, listed here so that every key
// the program uses is in one place.
inline constexpr const char* windowWidth = "windowWidth";
inline constexpr const char* windowHeight = "windowHeight";
inline constexpr const char* windowX = "windowX";
inline constexpr const char* windowY = "windowY";
inline constexpr const char* windowScreenConfig = "windowScreenConfig";
inline constexpr const char* pathHistory = "pathHistory";
inline constexpr const char* recentComparisons = "recentComparisons";
inline constexpr const char* diffProfiles = "diffProfiles";
inline constexpr const char* defaultProfileId = "defaultProfileId";
inline constexpr const char* diffCacheSize = "diffCacheSize";
} // namespace SettingsKey

inline constexpr double kDefaultFontSize = 13;
inline constexpr double kMinFontSize = 10;
inline constexpr double kMaxFontSize = 20;
inline constexpr int kDefaultRemoteWatchIntervalSeconds = 60;
// The same value as the FTP client's own default.
inline constexpr const char* kDefaultFtpAnonymousPasswordSetting = "anonymous@";
inline constexpr int kMinRemoteWatchIntervalSeconds = 5;
inline constexpr int kMaxRemoteWatchIntervalSeconds = 600;
inline constexpr int kLastTutorialStep = 4;

class AppSettings : public QObject {
    Q_OBJECT
  public:
    // Applies the defaults and queues loadSettings for the next turn of the event
    // loop, so readers see the defaults until the load has notified.
    explicit AppSettings(QSettings* store, QObject* parent = nullptr);

    // Reads every key once, clamping numbers into range; writes nothing back.
    // Runs once: later calls (and the queued call after an explicit one) do nothing.
    void loadSettings();
    bool isLoaded() const { return loaded_; }

    ThemeMode themeMode() const { return themeMode_; }
    bool syntaxHighlighting() const { return syntaxHighlighting_; }
    bool eulaAccepted() const { return eulaAccepted_; }
    bool tutorialCompleted() const { return tutorialCompleted_; }
    std::optional<int> tutorialStep() const { return tutorialStep_; }
    bool showMinimap() const { return showMinimap_; }
    bool autoCheckUpdates() const { return autoCheckUpdates_; }
    const std::optional<QString>& skippedUpdateVersion() const { return skippedUpdateVersion_; }
    const std::optional<QDateTime>& lastUpdateCheck() const { return lastUpdateCheck_; }
    double fontSize() const { return fontSize_; }
    const QString& externalEditor() const { return externalEditor_; }
    const QString& ftpAnonymousPassword() const { return ftpAnonymousPassword_; }
    int remoteWatchIntervalSeconds() const { return remoteWatchIntervalSeconds_; }
    // A language tag such as "de"; none follows the system.
    const std::optional<QString>& locale() const { return locale_; }

    // Each setter changes the field and emits changed first, then writes its key.
    void setThemeMode(ThemeMode mode);                         // always applies
    void setSyntaxHighlighting(bool enabled);                  // only when different
    void setShowMinimap(bool enabled);                         // only when different
    void setAutoCheckUpdates(bool enabled);                    // only when different
    void setLocale(const std::optional<QString>& languageTag); // always; none stores ""
    void setFontSize(double size);                             // clamped, then only when different
    void setExternalEditor(const QString& command);            // only when different
    void setFtpAnonymousPassword(const QString& password);     // only when different
    void setRemoteWatchInterval(int seconds);                  // clamped, then only when different
    void setSkippedUpdateVersion(const QString& version);      // no notification
    void setLastUpdateCheck(const QDateTime& time);            // no notification
    void setEulaAccepted();                                    // always

    // The tutorial's step lives in memory only.
    void startTutorial();
    void nextTutorialStep();
    void previousTutorialStep();
    void finishTutorial();

  Q_SIGNALS:
    void changed();
    // Once, right after the notification that ends the load.
    void loadFinished();

  private:
    void write(const char* key, const QVariant& value);

    QSettings* store_;
    bool loaded_ = false;
    bool loadStarted_ = false;

    ThemeMode themeMode_ = ThemeMode::system;
    bool syntaxHighlighting_ = true;
    bool eulaAccepted_ = false;
    bool tutorialCompleted_ = false;
    std::optional<int> tutorialStep_;
    bool showMinimap_ = true;
    bool autoCheckUpdates_ = true;
    std::optional<QString> skippedUpdateVersion_;
    std::optional<QDateTime> lastUpdateCheck_;
    double fontSize_ = kDefaultFontSize;
    QString externalEditor_;
    QString ftpAnonymousPassword_ = QString::fromLatin1(kDefaultFtpAnonymousPasswordSetting);
    int remoteWatchIntervalSeconds_ = kDefaultRemoteWatchIntervalSeconds;
    std::optional<QString> locale_;
};

// Clamps used on load and by the setters. A non-finite size gives nothing: the
// loader keeps the default and the setter ignores it.
std::optional<double> clampFontSize(double size);
int clampRemoteWatchInterval(qint64 seconds);

// ISO-8601 with milliseconds; nothing for text that does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

} // namespace kestrany
