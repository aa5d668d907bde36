#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kestrany::testing {

// A scratch folder for one test; files are written as raw bytes so fixtures
// can hold any encoding or line ending.
class TempDir {
  public:
    TempDir();
    QString path() const { return dir_.path(); }
    // Writes bytes to <root>/<relative>, creating parent folders; returns the full path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    QString mkdir(const QString& relative) const;
    QString filePath(const QString& relative) const { return dir_.filePath(relative); }

  private:
    QTemporaryDir dir_;
};

QByteArray readAll(const QString& path);

} // namespace kestrany::testing
