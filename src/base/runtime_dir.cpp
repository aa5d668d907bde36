/*
 * Finds a per-user folder, first under XDG_RUNTIME_DIR and else in the temporary folder, and
 * replaces files by writing a temporary one and renaming it over the target.
 */
#include "base/runtime_dir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {

namespace {

// A folder of ours: created 0700, or already there as a directory (not a link)
// owned by us that nobody else can enter.
bool ensurePrivateFolder(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat describes a symbolic link itself instead of its target, so a link fails the directory
    // test.
    if (::lstat(encoded.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // A folder with mode 0755 gives 0055 here and is narrowed to 0700; one that already has 0700
    // gives 0.
    if ((st.st_mode & 0077) != 0)
        return ::chmod(encoded.constData(), 0700) == 0;
    return true;
}

} // namespace

std::optional<QString> runtimeFolder() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists()) {
        const QString folder = xdg + QStringLiteral("/kestrany");
        if (ensurePrivateFolder(folder))
            return folder;
    }
    // The user id in the name keeps users who share the temporary folder apart.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/kestrany-") + QString::number(::geteuid());
    if (ensurePrivateFolder(folder))
        return folder;
    return std::nullopt;
}

bool writeRuntimeFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // Staying beside the target keeps the rename within one file system, and the process id keeps
    // two processes from writing the same temporary file.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    // Closed whether or not the sync worked, so the descriptor is not leaked.
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace kestrany
