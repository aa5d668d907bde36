#pragma once

// S3 objects and folder listings: virtual-hosted URLs on AWS, path style on a
// custom endpoint, every request signed unless the access is public, sent
// through the shared HTTP(S) runner with the platform's trust.

#include "folders/remote_lister.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/http/http_client.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kestrany {

// One entry of a remote folder as the protocol reports it.
struct RemoteDirEntry {
    QString name; // without any folder part
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified; // UTC
    friend bool operator==(const RemoteDirEntry&, const RemoteDirEntry&) = default;
};

struct S3ListPage {
    std::vector<RemoteDirEntry> entries;
    std::optional<QString> nextContinuationToken;
};

// What an S3 request takes from outside: the environment of the default chain
// and the clock of the signature.
struct S3Context {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    HttpTimeouts timeouts = {};
};

QUrl s3ObjectUri(const S3Location& location, const RemoteCredential& credential,
                 const S3Context& context = {});
QUrl s3BucketUri(const S3Location& location, const RemoteCredential& credential,
                 const S3Context& context = {});

// Unsigned for the none credential, else signed (the signature headers travel
// as credential headers: they stay behind on a redirect to another host).
// Throws RemoteFetchException (unauthorized) when no keys can be found.
HttpRequest s3Request(const QByteArray& method, const QUrl& uri, const RemoteCredential& credential,
                      const QString& region, const S3Context& context = {});
HttpRequest s3ObjectRequest(const QByteArray& method, const S3Location& location,
                            const RemoteCredential& credential, const S3Context& context = {});

void fetchS3Object(const S3Location& location, const RemoteCredential& credential,
                   RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                   const S3Context& context = {});
// HEAD of the object, without the range-GET fall-back.
void s3ObjectMetadata(const S3Location& location, const RemoteCredential& credential,
                      RemoteMetadataDone done, const S3Context& context = {});

// Folders first, then files, each in document order. Never fails: what it
// cannot read is left out.
S3ListPage parseListObjectsV2(const QString& xml, const QString& prefix);

using S3ListOutcome = std::variant<std::vector<RemoteDirEntry>, RemoteFetchException>;
// ListObjectsV2 with the delimiter "/", every page, answered once on the event loop.
void listS3Objects(const S3Location& location, const RemoteCredential& credential,
                   std::function<void(S3ListOutcome)> done, const S3Context& context = {});

// "s3://bucket/" + key (with "/" added) + name, and "/" at the end of a folder.
QString s3ChildLocation(const S3Location& folder, const QString& name, bool isFolder);

class S3Lister final : public RemoteLister {
  public:
    S3Lister(S3Location root, RemoteCredential credential, S3Context context = {})
        : root_(std::move(root)), credential_(std::move(credential)), context_(std::move(context)) {
    }
    QString location() const override { return root_.text; }
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override;

  private:
    S3Location root_;
    RemoteCredential credential_;
    S3Context context_;
};

std::vector<DirEntry> s3DirEntries(const S3Location& folder,
                                   const std::vector<RemoteDirEntry>& entries);

} // namespace kestrany
