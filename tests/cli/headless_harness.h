#pragma once

#include "cli/headless_runner.h"

#include <QTextStream>
#include <functional>

namespace kestrany::cli::testing {

struct RunResult {
    int code = -1;
    QString out;
    QString err;
};

// A fetcher that answers from a table of location text to bytes, or fails.
class FakeFetcher final : public RemoteFetcher {
  public:
    std::function<RemoteFetchResult(const QString& what)> answer;
    QStringList calls;

    RemoteFetchResult fetchHttpFile(const HttpLocation& l, const RemoteCredential& c) override {
        lastCredential = c;
        return record(l.uri.toString());
    }
    RemoteFetchResult fetchSftpFile(const SftpLocation& l, const RemoteCredential& c,
                                    KnownHostStore&) override {
        lastCredential = c;
        return record(l.text);
    }
    RemoteFetchResult fetchS3Object(const S3Location& l, const RemoteCredential& c) override {
        lastCredential = c;
        return record(l.text);
    }
    RemoteFetchResult fetchAzureBlob(const AzureBlobLocation& l,
                                     const RemoteCredential& c) override {
        lastCredential = c;
        return record(u"az://"_qs + l.container + u'/' + l.blob);
    }
    RemoteFetchResult fetchGcsObject(const GcsLocation& l, const RemoteCredential& c) override {
        lastCredential = c;
        return record(u"gs://"_qs + l.bucket + u'/' + l.object);
    }
    RemoteFetchResult fetchFtpFile(const FtpLocation& l, const RemoteCredential& c) override {
        lastCredential = c;
        return record(l.text);
    }

    RemoteCredential lastCredential = NoneCredential{};

  private:
    RemoteFetchResult record(const QString& what) {
        calls.append(what);
        return answer ? answer(what) : RemoteFetchResult{};
    }
};

inline RunResult runInProcess(const QStringList& args, RemoteFetcher* fetcher = nullptr,
                              const QString& tempFolder = QString()) {
    RunResult result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    UnavailableRemoteFetcher unavailable;
    HeadlessEnvironment env;
    env.out = &out;
    env.err = &err;
    env.fetcher = fetcher ? fetcher : &unavailable;
    env.tempFolder = tempFolder;
    result.code = runHeadless(QStringList{u"--headless"_qs} + args, env);
    out.flush();
    err.flush();
    return result;
}

} // namespace kestrany::cli::testing
