/*
 * Builds, signs and sends S3 requests, and lists a folder across as many answer pages as the
 * server gives. A location and credential first become a URI, which s3Request signs, so the URI
 * must be complete, query included, before it gets there. Listing keeps its progress in a shared
 * state object that the pending callback holds, and asks for the next page from within the answer
 * to the last one. Credential failures before sending reach the caller through done from the event
 * loop. S3Lister turns the collected entries, or the failure's message, into the result for its
 * caller.
 */
#include "remote/cloud/s3_client.h"

#include "remote/cloud/aws_credentials.h"
#include "remote/cloud/aws_signing.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace kestrany {

namespace {

// Each "/"-separated segment encoded on its own, so the key's folders stay folders.
QString encodeKeyPath(const QString& key) {
    QStringList segments;
    for (const QString& segment : key.split(QLatin1Char('/')))
        segments.append(awsUriEncode(segment));
    return segments.join(QLatin1Char('/'));
}

QUrl endpointUrl(const QString& endpoint) {
    const QString text = endpoint.trimmed();
    return QUrl(text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text);
}

QUrl s3Uri(const S3Location& location, const RemoteCredential& credential, const S3Context& context,
           const QString& encodedKeyPath) {
    QUrl uri;
    if (const std::optional<QString> endpoint = s3Endpoint(credential)) {
        const QUrl base = endpointUrl(*endpoint);
        uri.setScheme(base.scheme());
        uri.setHost(base.host());
        uri.setPort(base.port());
        QString path = QLatin1Char('/') + awsUriEncode(location.bucket);
        // A null key path means the bucket itself, and then no slash follows the bucket name.
        if (!encodedKeyPath.isNull())
            path += QLatin1Char('/') + encodedKeyPath;
        // The path is already encoded, and tolerant mode keeps its percent signs from being
        // encoded a second time.
        uri.setPath(path, QUrl::TolerantMode);
    } else {
        uri.setScheme(QStringLiteral("https"));
        uri.setHost(location.bucket + QStringLiteral(".s3.") +
                    s3Region(credential, context.environment) + QStringLiteral(".amazonaws.com"));
        uri.setPath(QLatin1Char('/') + encodedKeyPath, QUrl::TolerantMode);
    }
    return uri;
}

// The five XML character references, each decoded once: "&amp;lt;" is "&lt;".
QString decodeXmlReferences(const QString& text) {
    static const QRegularExpression reference(QStringLiteral("&(amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text between matches is copied unchanged and decoded output is not scanned again, which
        // is what limits each reference to one decoding. The pattern admits five names, so the
        // final else below can be nothing but apos.
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else
            out += QLatin1Char('\'');
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

std::optional<QString> elementText(const QString& xml, const QString& name) {
    // The lazy match ends at the first closing tag, and the option lets it run across line breaks.
    // The name goes into the pattern unescaped, so it must be a plain tag name, and the opening
    // tag must have no attributes. The text returned is raw; callers decode references where they
    // need to.
    const QRegularExpression pattern(QLatin1Char('<') + name + QStringLiteral(">(.*?)</") + name +
                                         QLatin1Char('>'),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(xml);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString relativeName(QString name, const QString& prefix) {
    // With prefix "photos/", the key "photos/a.jpg" gives "a.jpg" and the folder "photos/2024/"
    // gives "2024". A key equal to the prefix gives an empty name, which callers skip.
    if (!prefix.isEmpty() && name.startsWith(prefix))
        name = name.mid(prefix.size());
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

QString listingPrefix(const S3Location& location) {
    QString prefix = location.key;
    // The closing slash confines the listing to the folder: "photos" alone would also match
    // "photos-old/x.jpg". An empty key stays empty and lists the bucket's top level.
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return prefix;
}

template <typename Outcome, typename Done> void failLater(Done done, RemoteFetchException failure) {
    // Outcome has to be named at the call, as it cannot be deduced from the arguments. The failure
    // is copied or moved into the timer's lambda because the exception caught by the caller is
    // gone by the time it runs.
    QTimer::singleShot(
        0, [done = std::move(done), failure = std::move(failure)] { done(Outcome(failure)); });
}

} // namespace

QUrl s3ObjectUri(const S3Location& location, const RemoteCredential& credential,
                 const S3Context& context) {
    return s3Uri(location, credential, context, encodeKeyPath(location.key));
}

QUrl s3BucketUri(const S3Location& location, const RemoteCredential& credential,
                 const S3Context& context) {
    return s3Uri(location, credential, context, QString());
}

HttpRequest s3Request(const QByteArray& method, const QUrl& uri, const RemoteCredential& credential,
                      const QString& region, const S3Context& context) {
    HttpRequest request;
    request.method = method;
    request.uri = uri;
    // Public access needs no keys, so the request leaves unsigned and the credential lookup, which
    // would throw for this kind, is not reached.
    if (std::holds_alternative<NoneCredential>(credential))
        return request;
    // May read the credentials file and throws when no keys are found. The callers that send
    // requests catch this and report it through done.
    const AwsKeys keys = resolveAwsCredentials(credential, context.environment);
    const auto headers = signS3Request(keys.accessKeyId, QString::fromLatin1(method), region,
                                       keys.secretAccessKey, keys.sessionToken, uri, context.now());
    for (const auto& [name, value] : headers) {
        // Qt writes the same Host header itself (host, and the port when it is not the default).
        if (name == "host")
            continue;
        // The headers that carry authorization go into credentialHeaders, while the date and
        // payload hash stay among the plain ones. Both groups belong to one signature, so their
        // values must not be changed afterwards.
        if (name == "Authorization" || name == "x-amz-security-token")
            request.credentialHeaders.append({name, value});
        else
            request.headers.append({name, value});
    }
    return request;
}

HttpRequest s3ObjectRequest(const QByteArray& method, const S3Location& location,
                            const RemoteCredential& credential, const S3Context& context) {
    // URI and signature take the region from the same function, so an Amazon host name and the
    // signing scope cannot name different regions.
    return s3Request(method, s3ObjectUri(location, credential, context), credential,
                     s3Region(credential, context.environment), context);
}

void fetchS3Object(const S3Location& location, const RemoteCredential& credential,
                   RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                   const S3Context& context) {
    HttpRequest request;
    try {
        request = s3ObjectRequest("GET", location, credential, context);
    } catch (const RemoteFetchException& failure) {
        // Credential trouble is reported the same way as a failed request, through done and after
        // this function has returned.
        failLater<RemoteFetchOutcome>(std::move(done), failure);
        return;
    }
    runHttpRequest(request, std::nullopt, std::move(progress), std::move(token), std::move(done),
                   context.timeouts);
}

void s3ObjectMetadata(const S3Location& location, const RemoteCredential& credential,
                      RemoteMetadataDone done, const S3Context& context) {
    HttpRequest request;
    try {
        request = s3ObjectRequest("HEAD", location, credential, context);
    } catch (const RemoteFetchException& failure) {
        failLater<RemoteMetadataOutcome>(std::move(done), failure);
        return;
    }
    metadataRequest(
        request, std::nullopt, false,
        [done = std::move(done)](HttpMetadataOutcome outcome) {
            if (auto* failure = std::get_if<RemoteFetchException>(&outcome)) {
                done(RemoteMetadataOutcome(*failure));
                return;
            }
            // Success without metadata becomes a default RemoteMetadata rather than an error.
            done(RemoteMetadataOutcome(
                std::get<std::optional<RemoteMetadata>>(outcome).value_or(RemoteMetadata{})));
        },
        context.timeouts);
}

S3ListPage parseListObjectsV2(const QString& xml, const QString& prefix) {
    S3ListPage page;
    // Searching inside CommonPrefixes matters because the answer also repeats the requested prefix
    // in a Prefix element of its own, which is not a folder entry.
    static const QRegularExpression folders(
        QStringLiteral("<CommonPrefixes>.*?<Prefix>(.*?)</Prefix>.*?</CommonPrefixes>"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = folders.globalMatch(xml); it.hasNext();) {
        // References are decoded before the prefix is cut off, since prefix is plain text: for
        // "a&b/" the answer holds "a&amp;b/", which would not match undecoded.
        const QString name =
            relativeName(decodeXmlReferences(it.next().captured(1).trimmed()), prefix);
        if (!name.isEmpty())
            page.entries.push_back(RemoteDirEntry{name, true, std::nullopt, std::nullopt});
    }
    static const QRegularExpression contents(QStringLiteral("<Contents>(.*?)</Contents>"),
                                             QRegularExpression::DotMatchesEverythingOption);
    for (auto it = contents.globalMatch(xml); it.hasNext();) {
        const QString body = it.next().captured(1);
        const QString key =
            decodeXmlReferences(elementText(body, QStringLiteral("Key")).value_or(QString()));
        // Some tools create an empty object named like the folder itself, such as "photos/". It
        // would otherwise show up as a nameless file within its own folder.
        if (key.isEmpty() || key == prefix)
            continue;
        const QString name = relativeName(key, prefix);
        if (name.isEmpty())
            continue;
        RemoteDirEntry entry{name, false, std::nullopt, std::nullopt};
        // A missing or unparsable size leaves the field empty instead of dropping the entry, and
        // the date below is treated alike.
        if (const auto size = elementText(body, QStringLiteral("Size"))) {
            bool ok = false;
            const qint64 value = size->trimmed().toLongLong(&ok);
            if (ok)
                entry.size = value;
        }
        if (const auto modified = elementText(body, QStringLiteral("LastModified"))) {
            const QDateTime time = QDateTime::fromString(modified->trimmed(), Qt::ISODateWithMs);
            if (time.isValid())
                entry.modified = time.toUTC();
        }
        page.entries.push_back(std::move(entry));
    }
    // The token counts only when the page says it is truncated. Comparing the optional directly
    // makes a missing IsTruncated unequal to "true", which ends the listing.
    if (elementText(xml, QStringLiteral("IsTruncated")) == QStringLiteral("true"))
        page.nextContinuationToken = elementText(xml, QStringLiteral("NextContinuationToken"));
    return page;
}

void listS3Objects(const S3Location& location, const RemoteCredential& credential,
                   std::function<void(S3ListOutcome)> done, const S3Context& context) {
    // Everything the later pages need is copied in here, because the caller's references may be
    // gone when the first answer arrives.
    struct State {
        S3Location location;
        RemoteCredential credential;
        S3Context context;
        QString prefix;
        std::vector<RemoteDirEntry> entries;
        std::function<void(S3ListOutcome)> done;
        std::function<void(std::optional<QString>)> next;
        QString lastToken;
    };
    auto state = std::make_shared<State>();
    state->location = location;
    state->credential = credential;
    state->context = context;
    state->prefix = listingPrefix(location);
    state->done = std::move(done);
    // next is stored inside the state, so a strong pointer in its lambda would make the state own
    // itself and never be freed. The local state covers the first call; afterwards the callback of
    // the pending request or timer holds it.
    std::weak_ptr<State> weak = state;
    state->next = [weak](std::optional<QString> token) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        QUrl uri = s3BucketUri(s->location, s->credential, s->context);
        // The delimiter makes the server fold deeper keys into CommonPrefixes, so one level is
        // listed: "a/b/c.txt" under prefix "a/" arrives as the folder "a/b/". The parameters need
        // no particular order here because signing sorts its own copy.
        QString query = QStringLiteral("list-type=2&delimiter=%2F");
        if (!s->prefix.isEmpty())
            query += QStringLiteral("&prefix=") + awsUriEncode(s->prefix);
        if (token)
            query += QStringLiteral("&continuation-token=") + awsUriEncode(*token);
        // The query must be complete before s3Request below, as the signature covers it. Values
        // are already encoded, so "a b/" is sent as "a%20b%2F".
        uri.setQuery(query, QUrl::TolerantMode);
        HttpRequest request;
        try {
            // Each page is signed anew with the current time and freshly resolved keys, since the
            // continuation token is part of the signed query.
            request = s3Request("GET", uri, s->credential,
                                s3Region(s->credential, s->context.environment), s->context);
        } catch (const RemoteFetchException& failure) {
            // Keeps the state alive until the answer has been delivered.
            QTimer::singleShot(0, [s, failure] {
                // Every ending moves done out of the state and clears next before calling it, so
                // the listing can neither report twice nor ask for another page.
                auto finish = std::move(s->done);
                s->next = nullptr;
                finish(S3ListOutcome(failure));
            });
            return;
        }
        runHttpRequest(
            request, std::nullopt, nullptr, nullptr,
            [s](RemoteFetchOutcome outcome) {
                if (auto* failure = std::get_if<RemoteFetchException>(&outcome)) {
                    auto finish = std::move(s->done);
                    s->next = nullptr;
                    finish(S3ListOutcome(*failure));
                    return;
                }
                const QByteArray& bytes = std::get<RemoteFetchResult>(outcome).bytes;
                // Stateless makes a character cut off at the end of the answer count as an error
                // instead of being held back for more input. Decoding happens on the conversion to
                // QString, so hasError() has to be asked after that line.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString xml = decoder.decode(bytes);
                if (decoder.hasError()) {
                    auto finish = std::move(s->done);
                    s->next = nullptr;
                    finish(S3ListOutcome(RemoteFetchException(
                        RemoteFetchErrorKind::unknown,
                        QStringLiteral("The listing answer is not valid UTF-8"))));
                    return;
                }
                S3ListPage page = parseListObjectsV2(xml, s->prefix);
                // Pages are appended in the order they arrive. Within a page folders precede
                // files, but over several pages the two may alternate.
                for (RemoteDirEntry& entry : page.entries)
                    s->entries.push_back(std::move(entry));
                // An absent or empty token marks the last page, and control falls through to the
                // successful end below.
                if (page.nextContinuationToken && !page.nextContinuationToken->isEmpty()) {
                    // A server that hands back the token it was given would
                    // keep the listing going for ever.
                    if (*page.nextContinuationToken == s->lastToken) {
                        auto finish = std::move(s->done);
                        s->next = nullptr;
                        finish(S3ListOutcome(RemoteFetchException(
                            RemoteFetchErrorKind::unknown,
                            QStringLiteral("The listing repeats its continuation token"))));
                        return;
                    }
                    // Stored before the next request so that its answer can be compared. On the
                    // first page lastToken is still empty and cannot equal the non-empty token
                    // tested above.
                    s->lastToken = *page.nextContinuationToken;
                    s->next(page.nextContinuationToken);
                    return;
                }
                auto finish = std::move(s->done);
                s->next = nullptr;
                // Entries are handed over once, at the end. A failure on a later page discards
                // what earlier pages brought.
                finish(S3ListOutcome(std::move(s->entries)));
            },
            s->context.timeouts);
    };
    state->next(std::nullopt);
}

QString s3ChildLocation(const S3Location& folder, const QString& name, bool isFolder) {
    QString key = folder.key;
    if (!key.isEmpty() && !key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    QString text = QStringLiteral("s3://") + folder.bucket + QLatin1Char('/') + key + name;
    if (isFolder)
        text += QLatin1Char('/');
    return text;
}

std::vector<DirEntry> s3DirEntries(const S3Location& folder,
                                   const std::vector<RemoteDirEntry>& entries) {
    std::vector<DirEntry> out;
    out.reserve(entries.size());
    // A folder is passed on without a size even if its entry has one, and a missing time becomes
    // an invalid QDateTime, which readers must test with isValid().
    for (const RemoteDirEntry& e : entries)
        out.emplace_back(e.name, s3ChildLocation(folder, e.name, e.isDirectory), e.isDirectory,
                         e.isDirectory ? std::nullopt : e.size, e.modified.value_or(QDateTime()));
    return out;
}

void S3Lister::list(const QString& pathOrLocation, QObject* context,
                    std::function<void(RemoteListResult)> done) {
    // Text that does not parse as an S3 location, including one of another kind, lists the root
    // instead of failing.
    S3Location target = root_;
    if (const auto parsed = parseRemoteLocation(pathOrLocation))
        if (const auto* s3 = std::get_if<S3Location>(&*parsed))
            target = *s3;
    // The guard turns null when context is destroyed, and the answer is then dropped without
    // calling done. A null context has the same effect from the start, so callers must pass a live
    // object.
    QPointer<QObject> guard(context);
    listS3Objects(
        target, credential_,
        [target, guard, done = std::move(done)](S3ListOutcome outcome) {
            if (!guard)
                return;
            RemoteListResult result;
            if (auto* failure = std::get_if<RemoteFetchException>(&outcome))
                result.error = failure->message();
            else
                result.entries =
                    s3DirEntries(target, std::get<std::vector<RemoteDirEntry>>(outcome));
            done(std::move(result));
        },
        context_);
}

} // namespace kestrany
