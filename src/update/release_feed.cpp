/*
 * Fetches the feed and changelog over https and turns them into optional results. Both public
 * fetches end in get(), which applies the address check, deadline, redirect rule and size limit,
 * and hands on a body or nothing. Feed bodies then pass through parseReleaseFeed(), while
 * changelogs are only decoded as UTF-8. Timeouts and oversized downloads abort the reply, which
 * brings them to the same finished handler as other outcomes.
 */
#include "update/release_feed.h"

#include "update/version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

#ifndef KESTRANY_UPDATE_FEED_BASE
#define KESTRANY_UPDATE_FEED_BASE "https://kestrany.app"
#endif

namespace kestrany {

namespace {

// The feed is a few hundred bytes and a changelog a few kilobytes; anything
// far larger is not what the maker publishes and is not held in memory.
constexpr qint64 kMaxDocumentBytes = 4 * 1024 * 1024;

// A missing key reads as empty text; a present key of another type is a fault.
std::optional<QString> textOrEmpty(const QJsonObject& object, const char* key) {
    // A JSON null is present and not a string, so it counts as a fault, unlike a missing key.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

// Types are checked before versions are compared, so one wrongly typed value rejects the feed even
// if its version is newer. The changelog text is left unset, as the feed carries only its address.
std::optional<ReleaseInfo> parseReleaseFeed(const QByteArray& body, const QString& current) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject feed = document.object();
    const std::optional<QString> version = textOrEmpty(feed, "version");
    const std::optional<QString> changelogUrl = textOrEmpty(feed, "changelogUrl");
    if (!version || !changelogUrl)
        return std::nullopt;
    QString downloadUrl;
    const QJsonValue downloads = feed.value(QLatin1String("downloads"));
    // Missing downloads, or downloads without the macos key, leave the address empty and the
    // release still counts.
    if (!downloads.isUndefined()) {
        if (!downloads.isObject())
            return std::nullopt;
        const std::optional<QString> macos = textOrEmpty(downloads.toObject(), "macos");
        if (!macos)
            return std::nullopt;
        downloadUrl = *macos;
    }
    if (!isNewerVersion(*version, current))
        return std::nullopt;
    return ReleaseInfo{*version, *changelogUrl, downloadUrl, std::nullopt};
}

QUrl releaseFeedUrl(const QString& base) {
    QString text = base;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + QStringLiteral("/latest.json"));
}

QString standardReleaseFeedBase() {
    return QString::fromUtf8(KESTRANY_UPDATE_FEED_BASE);
}

bool isHttpsAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// An empty currentVersion stands for the built-in kCurrentVersion. The timers are held by
// reference and must outlive this object.
NetworkReleaseSource::NetworkReleaseSource(QString feedBase, TimerSource& timers,
                                           QString currentVersion, QObject* parent)
    : QObject(parent), feedBase_(std::move(feedBase)), timers_(timers),
      currentVersion_(currentVersion.isEmpty() ? QString::fromLatin1(kCurrentVersion)
                                               : std::move(currentVersion)),
      network_(new QNetworkAccessManager(this)) {}

NetworkReleaseSource::~NetworkReleaseSource() {
    // Aborting emits finished; nobody may hear it once this object is going.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        // The disconnection must come first because abort() emits finished at once and would run
        // the answer. network_ still exists here, since QObject deletes its children after this
        // body.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void NetworkReleaseSource::fetchLatestRelease(ReleaseAnswer answer) {
    get(releaseFeedUrl(feedBase_),
        [answer = std::move(answer), current = currentVersion_](std::optional<QByteArray> body) {
            // A failed request, a malformed feed and a version that is not newer all look alike to
            // the caller.
            answer(body ? parseReleaseFeed(*body, current) : std::nullopt);
        });
}

void NetworkReleaseSource::fetchChangelog(const QString& address, TextAnswer answer) {
    if (address.isEmpty() || !isHttpsAddress(address)) {
        // Queued, so that the caller never gets its answer inside its own call. With this object
        // as the context, the answer is dropped if the source is destroyed first.
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    get(QUrl(address, QUrl::StrictMode),
        [answer = std::move(answer)](std::optional<QByteArray> body) {
            // An empty body gives empty text, not nothing; only a failed request gives nothing.
            answer(body ? std::optional<QString>(QString::fromUtf8(*body)) : std::nullopt);
        });
}

void NetworkReleaseSource::get(const QUrl& url,
                               std::function<void(std::optional<QByteArray>)> answer) {
    // Covers the feed address as well, which is built from feedBase_ without a check of its own.
    if (!isHttpsAddress(url.toString())) {
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    // https → https only; the system's trust store decides, and a certificate
    // error fails the request (no sslErrors handler ignores anything).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = network_->get(request);
    const QPointer<QNetworkReply> watched(reply);
    // Aborting makes the reply finish with an error, so a timeout is answered by the finished
    // handler and only once. The QPointer covers a reply that has already been deleted.
    std::shared_ptr<OneShotTimer> deadline = timers_.oneShot(kUpdateRequestTimeout, [watched] {
        if (watched)
            watched->abort();
    });
    deadline->start();
    // Counts the bytes received, so the limit holds even when the server announces no length.
    // Exactly 4,194,304 bytes still pass.
    connect(reply, &QNetworkReply::downloadProgress, this, [watched](qint64 received, qint64) {
        if (watched && received > kMaxDocumentBytes)
            watched->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [reply, deadline, answer = std::move(answer)]() mutable {
                // This handler shares ownership of the deadline, which keeps the timer alive while
                // the request runs. Stopping it comes before the answer, on every path.
                deadline->stop();
                reply->deleteLater();
                // Without an HTTP response the attribute is empty and reads as 0, so it fails the
                // test for 200. The reply's url() is the one reached after redirects, so the
                // scheme test applies to the final address.
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->error() != QNetworkReply::NoError || status != 200 ||
                    reply->url().scheme() != QLatin1String("https")) {
                    answer(std::nullopt);
                    return;
                }
                const QByteArray body = reply->readAll();
                // Checks the complete body again, so the limit does not depend on when progress
                // was reported.
                if (body.size() > kMaxDocumentBytes) {
                    answer(std::nullopt);
                    return;
                }
                answer(body);
            });
}

} // namespace kestrany
