#pragma once

// The maker's release feed: a small JSON document at <base>/latest.json naming
// the latest version, its download addresses and a plain-text changelog.
//
// Both documents are read over https only, with the system's trust store and
// nothing added to it: an address with another scheme is never requested, and
// a redirect may not leave https. Nothing fetched here is ever run; the
// download address is only offered to the user.

#include "base/timers.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kestrany {

struct ReleaseInfo {
    QString version;
    QString changelogUrl; // may be empty
    QString downloadUrl;  // the macOS download; may be empty
    std::optional<QString> changelog;
    friend bool operator==(const ReleaseInfo&, const ReleaseInfo&) = default;
};

// The whole time one request may take, connection and TLS included.
inline constexpr std::chrono::milliseconds kUpdateRequestTimeout{5000};

// The release in a feed body when it is newer than current; nothing for a body
// that is no JSON object, a value of the wrong type, or a version not newer.
// Missing keys read as empty.
std::optional<ReleaseInfo> parseReleaseFeed(const QByteArray& body, const QString& current);

// Where the feed lives: base (scheme and host, no trailing slash) + "/latest.json".
QUrl releaseFeedUrl(const QString& base);
// The base this build checks against.
QString standardReleaseFeedBase();

// True for an absolute https address with a host: the only kind fetched here
// or handed to the system for a download.
bool isHttpsAddress(const QString& address);

// Fetches the feed and the changelog. Answers arrive on the owner's thread from
// the event loop, never inside the call; every failure answers nothing.
class ReleaseSource {
  public:
    using ReleaseAnswer = std::function<void(std::optional<ReleaseInfo>)>;
    using TextAnswer = std::function<void(std::optional<QString>)>;
    virtual ~ReleaseSource() = default;
    virtual void fetchLatestRelease(ReleaseAnswer answer) = 0;
    // Nothing for an empty or non-https address.
    virtual void fetchChangelog(const QString& address, TextAnswer answer) = 0;
};

// Over Qt Network. Destroying it aborts what is in flight without answering.
class NetworkReleaseSource final : public QObject, public ReleaseSource {
    Q_OBJECT
  public:
    explicit NetworkReleaseSource(QString feedBase = standardReleaseFeedBase(),
                                  TimerSource& timers = systemTimers(),
                                  QString currentVersion = QString(), QObject* parent = nullptr);
    ~NetworkReleaseSource() override;

    void fetchLatestRelease(ReleaseAnswer answer) override;
    void fetchChangelog(const QString& address, TextAnswer answer) override;

  private:
    // answer gets the body of a 200 answer, or nothing.
    void get(const QUrl& url, std::function<void(std::optional<QByteArray>)> answer);

    QString feedBase_;
    TimerSource& timers_;
    QString currentVersion_;
    QNetworkAccessManager* network_;
};

} // namespace kestrany
