/*
 * Runs HTTP downloads and metadata queries without blocking and hands the outcome of a request to
 * a callback. The entry functions turn a credential into checked headers, then give the request to
 * an HttpExchange that starts on a later turn of the event loop. The exchange sends one hop at a
 * time: the response head decides between redirect, failure, metadata and body. Its paths end by
 * stopping the timers, dropping the reply and only then calling back. The signal handlers share
 * headSeen_ and finished_, which make repeated or late signals harmless, and an event loop must be
 * running for anything to happen.
 */
#include "remote/http/http_client.h"

#include "base/logger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace kestrany {

namespace {

// Five redirects are followed and the sixth fails, because the counter is raised before it is
// compared.
constexpr int kMaxRedirects = 5;

// Trace records carry no secret: addresses lose their password, query and
// fragment (presigned addresses sign in the query), and header values are
// never written.
QString loggedUrl(const QUrl& url) {
    return url.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void trace(const QString& message) {
    appLogger().log(LogLevel::all, message);
}

// Shared by both timers of an exchange and by Qt's own timeout error, so a caller sees one kind
// and one text whichever of them fires.
RemoteFetchException timedOut() {
    return RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("Request timed out"));
}

RemoteFetchException tooLarge() {
    return RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
}

RemoteFetchException cancelled() {
    return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
}

// Turns a status that is not a success into a failure that keeps the number. A 503 with reason
// "Service Unavailable" reads "HTTP 503 Service Unavailable"; with an empty reason, as over
// HTTP/2, trimmed() removes the trailing space and leaves "HTTP 503".
RemoteFetchException statusFailure(int status, const QString& reason) {
    if (status == 401 || status == 403)
        return RemoteFetchException(RemoteFetchErrorKind::unauthorized,
                                    QStringLiteral("Authentication failed"), status);
    if (status == 404)
        return RemoteFetchException(RemoteFetchErrorKind::notFound, QStringLiteral("Not found"),
                                    status);
    return RemoteFetchException(
        RemoteFetchErrorKind::unknown,
        (QStringLiteral("HTTP ") + QString::number(status) + u' ' + reason).trimmed(), status);
}

// Lists the statuses whose "location" is followed. A 300 or 304 is not among them and ends as a
// failure, since it is not in the 200 to 299 range either.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int effectivePort(const QUrl& url) {
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Scheme, host and port must all agree. A redirect to another port of the same host therefore
// counts as a different origin and leaves the credential behind.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

// RFC 7230 token characters: what a header name may hold.
bool isHeaderName(const QByteArray& name) {
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    if (name.isEmpty())
        return false;
    // The test runs on UTF-8 bytes, so a space, a colon, a line break or any byte of a non-ASCII
    // letter makes the name invalid.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.contains(c);
    });
}

// A line break inside a value would end the header line and let the rest pass as further headers.
bool isHeaderValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// Checks a credential header before storing it, and throws instead of sending a damaged one. The
// headers go into a list apart from the ordinary ones, which is what lets send() leave them out
// after a redirect to another origin.
void addCredentialHeader(HttpRequest& request, const QString& name, const QString& value) {
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    if (!isHeaderName(nameBytes))
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("Invalid HTTP header name in the credential"));
    // The message quotes the header's name but not its value, which may be a secret.
    if (!isHeaderValue(valueBytes))
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("Invalid HTTP header value for ") + name);
    request.credentialHeaders.append({nameBytes, valueBytes});
}

// Builds text such as "CN=example.org, O=Example" for showing to a user. Several values of one
// attribute are joined by ", " too, so the result is not meant to be parsed back.
QString subjectText(const QSslCertificate& certificate) {
    QStringList parts;
    for (const QByteArray& attribute : certificate.subjectInfoAttributes())
        parts.append(QString::fromUtf8(attribute) + u'=' +
                     certificate.subjectInfo(attribute).join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(", "));
}

// A password typed into the address is sent as a basic credential when no
// other credential is given; it never travels in the address itself.
RemoteCredential credentialWithUserInfo(const QUrl& uri, const RemoteCredential& credential) {
    // An explicit credential wins over the address. A user name without a password is not turned
    // into a credential.
    if (std::holds_alternative<NoneCredential>(credential) && !uri.password().isEmpty())
        return BasicCredential{uri.userName(), uri.password()};
    return credential;
}

// One request and its redirects, from sending to the answer. It owns its
// connection manager and deletes itself after delivering the answer.
class HttpExchange final : public QObject {
  public:
    enum class Mode { fetch, metadata };

    // The two timers split the waiting: the head timer covers a hop from sending until its status
    // is accepted, and the idle timer restarts with each body chunk. A slow download that keeps
    // moving is thus not cut off, however long it takes in total.
    HttpExchange(HttpRequest request, std::optional<TlsClientOptions> tls, Mode mode,
                 HttpTimeouts timeouts)
        : current_(std::move(request)), tls_(std::move(tls)), mode_(mode) {
        // Lowered once here because tlsAppliesTo compares it with a lowered host.
        if (tls_)
            tls_->host = tls_->host.toLower();
        manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        headTimer_.setSingleShot(true);
        headTimer_.setInterval(timeouts.head);
        idleTimer_.setSingleShot(true);
        idleTimer_.setInterval(timeouts.idleBody);
        connect(&headTimer_, &QTimer::timeout, this, [this] { fail(timedOut()); });
        connect(&idleTimer_, &QTimer::timeout, this, [this] { fail(timedOut()); });
    }

    // These fields are filled in between construction and start(). Only the callback that belongs
    // to the mode is used: fetchDone for a fetch, metadataDone for metadata.
    RemoteProgress progress;
    CancelTokenPtr token;
    bool fallbackAllowed = false;
    RemoteFetchDone fetchDone;
    std::function<void(HttpMetadataOutcome)> metadataDone;

    void start() {
        if (token) {
            // The token can outlive the exchange, so the callback holds a QPointer, which turns
            // null when the exchange is deleted.
            token->setOnCancel([self = QPointer<HttpExchange>(this)] {
                if (self)
                    self->fail(cancelled());
            });
            // Covers a cancel that is reported during the registration itself: the answer has then
            // been delivered and nothing may be sent.
            if (finished_)
                return;
        }
        send();
    }

  private:
    // TLS options belong to one host, whatever the port. After a redirect to another host the
    // default configuration applies, so a pin or a custom authority is not carried along.
    bool tlsAppliesTo(const QUrl& url) const { return tls_ && url.host().toLower() == tls_->host; }

    // Sends the current hop; called by start() and again by redirect(). Everything that depends on
    // the address, including the TLS configuration and the credential headers, is worked out
    // afresh here from current_.
    void send() {
        QNetworkRequest request(current_.uri.adjusted(QUrl::RemoveUserInfo));
        // Qt must not follow redirects by itself, or the limits and the credential rule in
        // redirect() would be bypassed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Manual reuse keeps Qt from adding stored credentials, so the request carries just the
        // authorization set below.
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                             QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto& [name, value] : current_.headers)
            request.setRawHeader(name, value);
        // Set after the ordinary headers because setRawHeader replaces an earlier header of the
        // same name: the credential wins.
        if (credentialsKept_)
            for (const auto& [name, value] : current_.credentialHeaders)
                request.setRawHeader(name, value);
        if (current_.uri.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            if (tlsAppliesTo(current_.uri)) {
                // A pin verifies against no authority at all, so that the only
                // way in is the digest check in onSslErrors.
                if (tls_->pinnedSha256)
                    ssl.setCaCertificates({});
                else if (tls_->trustedCas)
                    ssl.setCaCertificates(*tls_->trustedCas);
            }
            request.setSslConfiguration(ssl);
        }
        // Reset for each hop, so the new reply's head is examined even though the handlers are the
        // same.
        headSeen_ = false;
        trace(QStringLiteral("HTTP ") + QString::fromLatin1(current_.method) + u' ' +
              loggedUrl(current_.uri));
        reply_ = current_.method == "HEAD" ? manager_.head(request) : manager_.get(request);
        connect(reply_, &QNetworkReply::metaDataChanged, this, &HttpExchange::onHead);
        connect(reply_, &QNetworkReply::readyRead, this, &HttpExchange::onData);
        connect(reply_, &QNetworkReply::finished, this, &HttpExchange::onFinished);
        connect(reply_, &QNetworkReply::sslErrors, this, &HttpExchange::onSslErrors);
        headTimer_.start();
    }

    // Runs when Qt could not verify the certificate. It remembers the certificate so that
    // networkFailure can attach it to the error, and lets the handshake go on only if a pin for
    // this host matches; otherwise Qt ends it with a handshake failure.
    void onSslErrors(const QList<QSslError>& errors) {
        QSslCertificate certificate = reply_->sslConfiguration().peerCertificate();
        if (certificate.isNull() && !errors.isEmpty())
            certificate = errors.first().certificate();
        if (certificate.isNull())
            return;
        const QString digest = certificateSha256(certificate);
        seenCertificate_ = PeerCertificate{digest, subjectText(certificate)};
        // The digest is lower-case hex without separators, so the pin is lowered before the
        // comparison. A pin written with colons does not match.
        if (tlsAppliesTo(current_.uri) && tls_->pinnedSha256 &&
            tls_->pinnedSha256->toLower() == digest) {
            // This has an effect only while the sslErrors signal is being handled, so the decision
            // cannot be put off to a later turn.
            reply_->ignoreSslErrors();
        }
    }

    // Acts once per hop on the first valid status. It is reached from metaDataChanged and, if that
    // came too early or not at all, from onFinished.
    void onHead() {
        if (finished_ || headSeen_)
            return;
        const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status there is no response head yet. The head timer keeps running and a later
        // signal tries again.
        if (!statusValue.isValid())
            return;
        const int status = statusValue.toInt();
        // headSeen_ stays false on this path, so onData ignores the body of a redirect answer. A
        // redirect status without "location" goes on as an ordinary status and becomes a failure.
        if (isRedirect(status) && reply_->hasRawHeader("location")) {
            redirect(status, QUrl::fromEncoded(reply_->rawHeader("location")));
            return;
        }
        headSeen_ = true;
        headTimer_.stop();
        const QString reason =
            reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        trace(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" from ") +
              loggedUrl(current_.uri));
        const bool success = status >= 200 && status <= 299;
        if (mode_ == Mode::metadata) {
            // An empty optional tells the caller that the server does not support the method, as
            // opposed to a failure. httpMetadata answers it with a ranged GET.
            if (fallbackAllowed && (status == 405 || status == 501))
                finishMetadata(std::nullopt);
            else if (success)
                finishMetadata(metadataOf(*reply_));
            else
                fail(statusFailure(status, reason));
            return;
        }
        if (!success) {
            fail(statusFailure(status, reason));
            return;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            contentLength_ = length.toLongLong();
            // Refuses an announced oversize before reading the body; a length exactly at the limit
            // passes. The running total in onData covers answers that announce no length or a
            // wrong one.
            if (*contentLength_ > kRemoteFetchSizeLimit) {
                fail(tooLarge());
                return;
            }
        }
        idleTimer_.start();
    }

    void redirect(int status, const QUrl& target) {
        const QUrl next = current_.uri.resolved(target);
        const QString scheme = next.scheme().toLower();
        if (++redirects_ > kMaxRedirects) {
            fail(RemoteFetchException(RemoteFetchErrorKind::unknown,
                                      QStringLiteral("Too many redirects"), status));
            return;
        }
        if ((scheme != u"http" && scheme != u"https") || next.host().isEmpty()) {
            fail(RemoteFetchException(RemoteFetchErrorKind::unknown,
                                      QStringLiteral("Redirect to an unsupported address refused"),
                                      status));
            return;
        }
        if (current_.uri.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
            scheme == u"http") {
            fail(RemoteFetchException(RemoteFetchErrorKind::unknown,
                                      QStringLiteral("Redirect from https to http refused"),
                                      status));
            return;
        }
        // Once the credential stayed behind it stays behind, also on the way back.
        if (!sameOrigin(current_.uri, next))
            credentialsKept_ = false;
        trace(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" redirect to ") +
              loggedUrl(next));
        // The old reply must be dropped before send() overwrites reply_, or its signals would
        // still arrive and be taken for those of the new hop.
        dropReply();
        current_.uri = next;
        send();
    }

    void onData() {
        // Bytes that arrive before the head is accepted stay in the reply's buffer and are read by
        // a later call, at the latest from onFinished.
        if (finished_ || !headSeen_)
            return;
        const QByteArray chunk = reply_->readAll();
        if (mode_ == Mode::metadata || (token && token->cancelled()))
            return;
        idleTimer_.start();
        total_ += chunk.size();
        // Counted before appending, so body_ does not grow past the limit even when the last chunk
        // would cross it.
        if (total_ > kRemoteFetchSizeLimit) {
            fail(tooLarge());
            return;
        }
        body_.append(chunk);
        // With 512 of 2048 bytes read this reports 0.25; the clamp holds it at 1 if more arrives
        // than was announced. Without a length, or with a length of zero, no progress is reported.
        if (progress && contentLength_ && *contentLength_ > 0)
            progress(std::clamp(double(total_) / double(*contentLength_), 0.0, 1.0));
    }

    void onFinished() {
        if (finished_)
            return;
        // An error status such as 404 also makes the reply report an error. The head is looked at
        // first so that such an answer becomes a status failure and not a network failure.
        if (!headSeen_ && reply_->error() != QNetworkReply::OperationCanceledError) {
            QNetworkReply* before = reply_;
            onHead(); // a head that came with the end
            // onHead may have delivered the outcome or followed a redirect. In the second case
            // reply_ already belongs to the next hop, and going on would judge that unfinished
            // reply.
            if (finished_ || reply_ != before)
                return;
        }
        if (reply_->error() != QNetworkReply::NoError || !headSeen_) {
            fail(networkFailure(*reply_));
            return;
        }
        // Collects what is still buffered. This can end the exchange, through the size limit or a
        // cancel made in the progress callback, hence the second check of finished_.
        onData();
        if (finished_)
            return;
        RemoteFetchResult result;
        result.bytes = std::move(body_);
        if (reply_->hasRawHeader("content-type"))
            result.contentType = QString::fromLatin1(reply_->rawHeader("content-type"));
        // This is the announced length and stays empty when the server sent none; the bytes
        // themselves tell what was received.
        result.size = contentLength_;
        result.lastModified = parseHttpDate(reply_->rawHeader("last-modified"));
        if (reply_->hasRawHeader("etag"))
            result.etag = QString::fromLatin1(reply_->rawHeader("etag"));
        finish(RemoteFetchOutcome(std::move(result)));
    }

    // Takes the size from "content-range" first: a reply to "bytes=0-0" carries "bytes 0-0/5120",
    // which gives 5120, while its content length is just 1. A HEAD answer, or a server that
    // ignores the range, has no such header and the content length is used.
    static RemoteMetadata metadataOf(const QNetworkReply& reply) {
        RemoteMetadata metadata;
        if (reply.hasRawHeader("etag"))
            metadata.etag = QString::fromLatin1(reply.rawHeader("etag"));
        metadata.lastModified = parseHttpDate(reply.rawHeader("last-modified"));
        static const QRegularExpression total(QStringLiteral(R"(/(\d+)\s*$)"));
        const QRegularExpressionMatch match =
            total.match(QString::fromLatin1(reply.rawHeader("content-range")));
        bool ok = false;
        if (match.hasMatch()) {
            const qint64 size = match.captured(1).toLongLong(&ok);
            // A number too large for qint64 clears ok and leads to the content length as well.
            if (ok)
                metadata.size = size;
        }
        if (!ok) {
            const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                metadata.size = length.toLongLong();
        }
        return metadata;
    }

    // Qt's text for a failed request may quote the address, query and all.
    QString withoutAddress(QString message) const {
        const QUrl sent = current_.uri.adjusted(QUrl::RemoveUserInfo);
        // Both the readable and the percent-encoded form are replaced, since they differ as soon
        // as the address holds escaped characters.
        for (const QString& form : {sent.toString(), QString::fromUtf8(sent.toEncoded())})
            message.replace(form, loggedUrl(sent));
        return message;
    }

    RemoteFetchException networkFailure(const QNetworkReply& reply) const {
        const QString message = withoutAddress(reply.errorString());
        switch (reply.error()) {
        case QNetworkReply::SslHandshakeFailedError: {
            RemoteFetchException failure(RemoteFetchErrorKind::tlsUntrusted, message);
            // The certificate travels with the failure so that the caller can show which one was
            // refused.
            return seenCertificate_ ? failure.withCertificate(*seenCertificate_) : failure;
        }
        case QNetworkReply::TimeoutError:
            return timedOut();
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return RemoteFetchException(RemoteFetchErrorKind::connectionRefused, message);
        default:
            return RemoteFetchException(RemoteFetchErrorKind::unknown, message);
        }
    }

    // Often called from the reply's own signal, where Qt is still setting the
    // reply up: it is aborted on the next turn of the event loop (or deleted
    // with the manager, whichever comes first) and is heard of no more.
    void dropReply() {
        if (!reply_)
            return;
        // From here on no signal of this reply reaches the exchange, which is what makes clearing
        // reply_ right after it possible.
        reply_->disconnect(this);
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        // The reply is the timer's context: if the manager is destroyed first and takes the reply
        // with it, the pending call is dropped instead of touching a deleted object.
        QTimer::singleShot(0, reply, [reply] {
            // A reply that has already ended (an error answer) is not aborted
            // again: Qt would report its error a second time.
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        });
    }

  public:
    // The common way out for timers, cancellation and the handlers. The first outcome wins: a
    // timeout that fires after a cancel finds finished_ set and does nothing.
    void fail(const RemoteFetchException& failure) {
        if (finished_)
            return;
        trace(QStringLiteral("HTTP request for ") + loggedUrl(current_.uri) +
              QStringLiteral(" failed: ") + failure.toString());
        if (mode_ == Mode::metadata)
            finishMetadataOutcome(HttpMetadataOutcome(failure));
        else
            finish(RemoteFetchOutcome(failure));
    }

  private:
    void finishMetadata(std::optional<RemoteMetadata> metadata) {
        finishMetadataOutcome(HttpMetadataOutcome(std::move(metadata)));
    }

    // Shuts the exchange down before the callback runs. Unsetting the token's callback matters
    // because the token may be used again after this request; deleteLater leaves the object alive
    // until the running handler has returned.
    void end() {
        finished_ = true;
        headTimer_.stop();
        idleTimer_.stop();
        if (token)
            token->setOnCancel(nullptr);
        dropReply();
        deleteLater();
    }

    void finish(RemoteFetchOutcome outcome) {
        // Moved out before end(), and called last, so whatever the callback does meets an exchange
        // that is already stopped.
        RemoteFetchDone done = std::move(fetchDone);
        end();
        if (done)
            done(std::move(outcome));
    }

    void finishMetadataOutcome(HttpMetadataOutcome outcome) {
        std::function<void(HttpMetadataOutcome)> done = std::move(metadataDone);
        end();
        if (done)
            done(std::move(outcome));
    }

    // One manager per exchange, so connections and cookies are not shared between requests. It
    // also owns the replies, which go away with it at the latest.
    QNetworkAccessManager manager_;
    HttpRequest current_;
    std::optional<TlsClientOptions> tls_;
    Mode mode_;
    QTimer headTimer_;
    QTimer idleTimer_;
    // Null between dropReply() and the next send(), and after the end.
    QNetworkReply* reply_ = nullptr;
    // Goes from true to false once and is not set back, even if a later redirect returns to the
    // first origin.
    bool credentialsKept_ = true;
    bool headSeen_ = false;
    bool finished_ = false;
    int redirects_ = 0;
    std::optional<qint64> contentLength_;
    qint64 total_ = 0;
    QByteArray body_;
    std::optional<PeerCertificate> seenCertificate_;
};

// Starts on the next turn of the event loop, so that no answer arrives inside the caller's call.
void startLater(HttpExchange* exchange) {
    QTimer::singleShot(0, exchange, [exchange] { exchange->start(); });
}

// For failures found before an exchange exists: the caller still gets its answer after its own
// call has returned, just as with a real request. The lambda is mutable so that the outcome can be
// moved out of it.
template <typename Done, typename Outcome> void answerLater(Done done, Outcome outcome) {
    QTimer::singleShot(0, [done = std::move(done), outcome = std::move(outcome)]() mutable {
        done(std::move(outcome));
    });
}

} // namespace

// Adds the headers for the credential's kind and nothing for NoneCredential. Throws
// RemoteFetchException on an invalid name or value; with raw headers the earlier ones have been
// added by then, so the request should be discarded.
void applyHttpAuth(HttpRequest& request, const RemoteCredential& credential) {
    if (const auto* bearer = std::get_if<BearerCredential>(&credential)) {
        addCredentialHeader(request, QStringLiteral("Authorization"),
                            QStringLiteral("Bearer ") + bearer->token);
    } else if (const auto* basic = std::get_if<BasicCredential>(&credential)) {
        // User name "a" and password "b" give "a:b", sent as "Basic YTpi". The pair is encoded as
        // UTF-8 before base64.
        const QByteArray pair = (basic->username + u':' + basic->password).toUtf8();
        addCredentialHeader(request, QStringLiteral("Authorization"),
                            QStringLiteral("Basic ") + QString::fromLatin1(pair.toBase64()));
    } else if (const auto* apiKey = std::get_if<ApiKeyCredential>(&credential)) {
        addCredentialHeader(request, apiKey->headerName, apiKey->value);
    } else if (const auto* raw = std::get_if<RawHeadersCredential>(&credential)) {
        for (const auto& [name, value] : raw->headers)
            addCredentialHeader(request, name, value);
    }
}

// An empty result means that the default verification applies. That is the answer for
// systemDefault, and also for a pin without a digest or an authority file that is unset,
// unreadable or holds no certificate.
std::optional<TlsClientOptions> tlsOptionsForEntry(const TlsTrustEntry& entry) {
    TlsClientOptions options;
    options.host = entry.host.toLower();
    switch (entry.mode) {
    case TlsTrustMode::systemDefault:
        return std::nullopt;
    case TlsTrustMode::pinSha256:
    case TlsTrustMode::allowSelfSigned:
        // "Allow self-signed" trusts the certificate the user was shown, not
        // whatever certificate the host presents next.
        if (!entry.sha256 || entry.sha256->isEmpty())
            return std::nullopt;
        options.pinnedSha256 = *entry.sha256;
        return options;
    case TlsTrustMode::customCa: {
        if (!entry.caPemPath || entry.caPemPath->isEmpty())
            return std::nullopt;
        QFile file(*entry.caPemPath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (certificates.isEmpty())
            return std::nullopt;
        options.trustedCas = certificates;
        return options;
    }
    }
    return std::nullopt;
}

// Produces 64 lower-case hex digits over the whole certificate in DER form; onSslErrors compares
// pins with this exact form.
QString certificateSha256(const QSslCertificate& certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// Tries the three date forms of HTTP in turn. The C locale keeps English day and month names
// readable under any system language; empty or unreadable text gives nothing.
std::optional<QDateTime> parseHttpDate(const QByteArray& text) {
    const QString simplified = QString::fromLatin1(text).simplified();
    if (simplified.isEmpty())
        return std::nullopt;
    const QLocale c = QLocale::c();
    for (const QString& format : {QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"),
                                  QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'"),
                                  QStringLiteral("ddd MMM d HH:mm:ss yyyy")}) {
        QDateTime time = c.toDateTime(simplified, format);
        if (!time.isValid())
            continue;
        // The pattern "-yy " occurs only in the second format, so a four-digit year before 1970 is
        // left as it is.
        if (format.contains(QStringLiteral("-yy ")) && time.date().year() < 1970)
            time = time.addYears(100); // two-digit years of RFC 850 dates
        // 'GMT' is matched as plain text, so the parsed time counts as local. Setting the zone
        // keeps the clock reading and declares it UTC, without a conversion.
        time.setTimeZone(QTimeZone::utc());
        return time;
    }
    return std::nullopt;
}

// Runs a request whose headers are complete: no credential is applied here, so authorization must
// already be in credentialHeaders. The exchange has no parent and deletes itself at its end.
void runHttpRequest(const HttpRequest& request, const std::optional<TlsClientOptions>& tls,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    HttpTimeouts timeouts) {
    auto* exchange = new HttpExchange(request, tls, HttpExchange::Mode::fetch, timeouts);
    exchange->progress = std::move(progress);
    exchange->token = std::move(token);
    exchange->fetchDone = std::move(done);
    startLater(exchange);
}

void fetchHttpFile(const HttpLocation& location, const RemoteCredential& credential,
                   const std::optional<TlsClientOptions>& tls, RemoteProgress progress,
                   CancelTokenPtr token, RemoteFetchDone done, HttpTimeouts timeouts) {
    HttpRequest request;
    request.uri = location.uri;
    try {
        applyHttpAuth(request, credentialWithUserInfo(location.uri, credential));
    } catch (const RemoteFetchException& failure) {
        answerLater(std::move(done), RemoteFetchOutcome(failure));
        return;
    }
    runHttpRequest(request, tls, std::move(progress), std::move(token), std::move(done), timeouts);
}

void metadataRequest(const HttpRequest& request, const std::optional<TlsClientOptions>& tls,
                     bool fallbackAllowed, std::function<void(HttpMetadataOutcome)> done,
                     HttpTimeouts timeouts) {
    auto* exchange = new HttpExchange(request, tls, HttpExchange::Mode::metadata, timeouts);
    exchange->fallbackAllowed = fallbackAllowed;
    exchange->metadataDone = std::move(done);
    startLater(exchange);
}

// Asks with HEAD and, if the server answers 405 or 501, once more with a GET for a single byte.
// Either way done receives one outcome, later than this call.
void httpMetadata(const HttpLocation& location, const RemoteCredential& credential,
                  const std::optional<TlsClientOptions>& tls, RemoteMetadataDone done,
                  HttpTimeouts timeouts) {
    HttpRequest head;
    head.method = "HEAD";
    head.uri = location.uri;
    try {
        applyHttpAuth(head, credentialWithUserInfo(location.uri, credential));
    } catch (const RemoteFetchException& failure) {
        answerLater(std::move(done), RemoteMetadataOutcome(failure));
        return;
    }
    const auto toOutcome = [](HttpMetadataOutcome outcome) -> RemoteMetadataOutcome {
        if (auto* failure = std::get_if<RemoteFetchException>(&outcome))
            return *failure;
        // An absent answer becomes empty metadata, not a failure.
        return std::get<std::optional<RemoteMetadata>>(outcome).value_or(RemoteMetadata{});
    };
    metadataRequest(
        head, tls, true,
        [head, tls, done = std::move(done), toOutcome, timeouts](HttpMetadataOutcome outcome) {
            const auto* answer = std::get_if<std::optional<RemoteMetadata>>(&outcome);
            if (!answer || answer->has_value()) {
                done(toOutcome(std::move(outcome)));
                return;
            }
            // No HEAD here: the first byte tells the size through "content-range".
            HttpRequest range = head;
            // Starts from the original address with the credential headers already in the copy and
            // with a redirect count of its own. Fallback is off this time, so a second 405 is
            // reported as a failure.
            range.method = "GET";
            range.headers.append({QByteArray("range"), QByteArray("bytes=0-0")});
            metadataRequest(
                range, tls, false,
                [done, toOutcome](HttpMetadataOutcome second) { done(toOutcome(second)); },
                timeouts);
        },
        timeouts);
}

} // namespace kestrany
