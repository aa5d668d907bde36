#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kestrany {

// The whole file, or nothing on any failure (missing, a directory, no permission).
std::optional<QByteArray> readFileBytesOrNull(const QString& path);

// A file-system failure of a guarded write; the save flow's caller shows it.
class UserFileWriteError : public std::runtime_error {
  public:
    UserFileWriteError(const QString& path, const QString& reason);
    const QString& path() const { return path_; }
    const QString& reason() const { return reason_; }

  private:
    QString path_;
    QString reason_;
};

// Guarded writes of a user's file: WriteGuard::checkWrite first (StateError
// outside a save flow, nothing touched), then the whole content is replaced.
// The new content goes to a temporary file beside the target, which is renamed
// over it only once complete, so a failure at any point leaves the old file as
// it was; an existing file keeps its permissions. Throws UserFileWriteError.
void writeUserTextFile(const QString& path, const QString& text); // UTF-8, no byte-order mark
void writeUserBytesFile(const QString& path, const QByteArray& bytes);

} // namespace kestrany
