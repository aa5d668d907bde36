#pragma once

// The local object-store stand-in of cloud_test_server.py, one process per
// fixture, bound to 127.0.0.1.

#include <QProcess>
#include <QString>
#include <memory>

namespace kestrany::testing {

class LocalCloudServer {
  public:
    // mode: "s3", "azure" or "gcs"; root: a folder whose sub-folders are buckets.
    LocalCloudServer(const QString& mode, const QString& root);
    ~LocalCloudServer();
    LocalCloudServer(const LocalCloudServer&) = delete;
    LocalCloudServer& operator=(const LocalCloudServer&) = delete;

    bool started() const { return port_ > 0; }
    // "http://127.0.0.1:<port>"
    QString base() const;
    QString errors() const;

  private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

} // namespace kestrany::testing
