#include "base/file_io.h"

#include "base/write_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrany {

std::optional<QByteArray> readFileBytesOrNull(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

UserFileWriteError::UserFileWriteError(const QString& path, const QString& reason)
    : std::runtime_error(
          (QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ") + reason)
              .toStdString()),
      path_(path), reason_(reason) {}

namespace {

void replaceFileContent(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file in the target's folder and renames it
    // over the target on commit; it copies an existing file's permissions to the
    // new one and discards the temporary file when anything fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UserFileWriteError(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw UserFileWriteError(path, reason);
    }
    if (!file.commit())
        throw UserFileWriteError(path, file.errorString());
}

} // namespace

void writeUserBytesFile(const QString& path, const QByteArray& bytes) {
    WriteGuard::checkWrite(path);
    replaceFileContent(path, bytes);
}

void writeUserTextFile(const QString& path, const QString& text) {
    WriteGuard::checkWrite(path);
    replaceFileContent(path, text.toUtf8());
}

} // namespace kestrany
