/*
 * Copies, deletes and renames single local entries through POSIX calls, reporting failure as a
 * text and success as an empty one. All three operations turn away paths that isLocalEntryPath
 * rejects before they touch the disk. A copy is written to a temporary file beside its target and
 * then renamed into place; unless overwriting, it shares renameNoReplace with renaming, so a taken
 * name is not replaced. A folder is emptied through removeContents, relative to open descriptors,
 * before it is removed itself.
 */
#include "folders/ops/file_ops.h"

#include "folders/dir_entry.h"
#include "remote/core/remote_location.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrany {

namespace {

constexpr qsizetype kCopyChunkBytes = 256 * 1024;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// Owns one descriptor and closes it at the end of its scope. Copying is deleted, since two owners
// would close the same number twice; a negative number means none.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The number is forgotten before the system call, so the destructor does not close it again
    // even if this close fails; by then it may belong to another file. With nothing open the
    // answer is true.
    bool close() {
        if (fd_ < 0)
            return true;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// 0, or errno: the target must not exist. File systems without
// RENAME_NOREPLACE get link and unlink for files; for a folder, which cannot
// be linked, the name is checked just before the rename.
int renameNoReplace(const QByteArray& from, const QByteArray& to, bool isDirectory) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three mean that the flag is not supported here. Any other error, such as EEXIST or
    // EACCES, is a real answer and skips the fallbacks.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (!isDirectory) {
        // link fails if the target name exists, so the check and the taking of the name are one
        // step, as with the flag.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return 0;
        }
        if (errno == EEXIST)
            return EEXIST;
    }
    // Reached by folders and by files that could not be linked. lstat also sees a link that points
    // nowhere, which counts as existing; ENOENT is the answer that lets the rename go on.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// The folder and its missing parents; empty, or why not.
QString makeFolders(const QString& folder) {
    const QByteArray path = encoded(folder);
    struct stat st {};
    // stat follows links, so a link to a folder serves as the folder.
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return QStringLiteral("Cannot create the folder %1: %2")
            .arg(quoted(folder), errnoText(ENOTDIR));
    }
    // The search starts at 1 to skip the leading slash. For "/a/b" the first slash found is at 2,
    // giving "/a"; the next search finds none, so the whole path is made and the loop ends.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        // EEXIST is no failure: the parent was there already or was made meanwhile by someone
        // else. The stat below then tells whether it is a folder.
        if (::mkdir(prefix.constData(), 0755) != 0 && errno != EEXIST)
            return QStringLiteral("Cannot create the folder %1: %2")
                .arg(quoted(QFile::decodeName(prefix)), errnoText(errno));
        if (::stat(prefix.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QStringLiteral("Cannot create the folder %1: %2")
                .arg(quoted(QFile::decodeName(prefix)), errnoText(ENOTDIR));
        if (slash < 0)
            return {};
    }
}

// "/a/f" gives "/a", and "/f" gives "/" rather than an empty text.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Everything inside the open folder, links removed as links; empty, or why not.
QString removeContents(int dirFd, const QString& shown) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate; dirFd is still needed for the calls below.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        // Kept before close can change errno. When fdopendir fails, the duplicate is still ours to
        // close.
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        return QStringLiteral("Cannot delete %1: %2").arg(quoted(shown), errnoText(error));
    }
    // All names are read before anything is removed, so deletions do not disturb the listing, and
    // the listing's descriptor is closed before going deeper.
    std::vector<QByteArray> names;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QString path = shown + u'/' + QFile::decodeName(name);
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Someone else removed it meanwhile, which is the wanted outcome.
            if (errno == ENOENT)
                continue;
            return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the name has become a link since the check above,
            // so the deletion does not wander into the folder it points to.
            Fd sub(
                ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid())
                return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
            if (QString error = removeContents(sub.get(), path); !error.isEmpty())
                return error;
        }
        // unlinkat removes a folder only with AT_REMOVEDIR, and only once it is empty, hence after
        // the recursion.
        if (::unlinkat(dirFd, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
            errno != ENOENT)
            return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
    }
    return {};
}

} // namespace

// A relative path is refused too, so the helpers below can count on a leading slash.
bool isLocalEntryPath(const QString& path) {
    return path.startsWith(u'/') && !isRemoteLocation(path);
}

QString remoteEntryRefusal(const QString& path) {
    return QStringLiteral(
               "%1 is not in a local folder: it cannot be copied, deleted or renamed here")
        .arg(quoted(path));
}

QString copyOneFile(const CopyProgress& progress, bool overwrite, const QString& source,
                    const QString& target) {
    for (const QString& path : {source, target})
        if (!isLocalEntryPath(path))
            return remoteEntryRefusal(path);
    // Must exist before the temporary file can be made in it. Folders made here stay even if the
    // copy fails later.
    const QString folder = parentOf(target);
    if (QString error = makeFolders(folder); !error.isEmpty())
        return error;
    if (progress)
        progress(source);

    // With an empty path the reason is the error text alone; otherwise the path it concerns comes
    // before it.
    const auto failed = [&](const QString& path, int error) {
        return QStringLiteral("Cannot copy %1 to %2: %3")
            .arg(quoted(source), quoted(target),
                 path.isEmpty() ? errnoText(error)
                                : quoted(path) + QStringLiteral(": ") + errnoText(error));
    };
    // Never waits on a pipe that took the source's name.
    Fd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Asked of the open descriptor, so the kind and mode belong to the very file whose bytes are
    // read, even if the name changes hands.
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0)
        return failed({}, errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Cannot copy %1: it is not a regular file").arg(quoted(source));

    // Beside the target because rename works only within one file system. mkostemp writes the
    // chosen name over the X's, so temp holds the real path from then on.
    QByteArray temp = encoded(folder) + "/.kestrany-copy-XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid())
        return failed(folder, errno);
    bool placed = false;
    // Runs on each return below. Until placed is set the temporary file is ours to remove; after
    // the rename its name is gone.
    const auto removeTemp = qScopeGuard([&] {
        if (!placed)
            ::unlink(temp.constData());
    });
    std::unique_ptr<char[]> buffer(new char[kCopyChunkBytes]);
    while (true) {
        const ssize_t n = ::read(in.get(), buffer.get(), size_t(kCopyChunkBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed({}, errno);
        if (n == 0)
            break;
        // write may take less than it was offered: if 100000 of 262144 bytes go out, the next
        // round starts at offset 100000 with 162144 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes sets no errno, so EIO stands in for it and the loop cannot
            // spin.
            if (w <= 0)
                return failed({}, w < 0 ? errno : EIO);
            done += w;
        }
    }
    // mkostemp creates the file for its owner alone, so the source's permissions are set here. The
    // mask drops the set-user-ID, set-group-ID and sticky bits.
    if (::fchmod(out.get(), st.st_mode & 0777) != 0)
        return failed({}, errno);
    // The old target goes only for a complete new one.
    if (overwrite && ::fsync(out.get()) != 0)
        return failed({}, errno);
    // Closing can report a write error that was held back, so it comes before the file takes the
    // target's name.
    if (!out.close())
        return failed({}, errno);
    const QByteArray to = encoded(target);
    // rename swaps the file in as one step, so a reader finds the old content or the new. If the
    // target is a link, the link itself is replaced, not the file it points to.
    if (overwrite) {
        if (::rename(temp.constData(), to.constData()) != 0)
            return failed({}, errno);
    } else if (const int error = renameNoReplace(temp, to, false); error != 0) {
        if (error == EEXIST)
            return QStringLiteral("Cannot copy %1: %2 already exists")
                .arg(quoted(source), quoted(target));
        return failed({}, error);
    }
    placed = true;
    return {};
}

// isDirectory is what the caller believes; lstat tells what is there now, and a mismatch is
// refused, except that a link may stand for a folder.
QString deleteEntity(const QString& path, bool isDirectory) {
    if (!isLocalEntryPath(path))
        return remoteEntryRefusal(path);
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        // Already gone counts as deleted, so an entry below a folder deleted just before does not
        // stop the job.
        if (errno == ENOENT)
            return {};
        return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        // A file was to be deleted, so a folder that took its name is not emptied.
        if (!isDirectory)
            return QStringLiteral("Cannot delete %1: it is a folder now").arg(quoted(path));
        Fd dir(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid())
            return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
        // What was removed before a failure stays removed.
        if (QString error = removeContents(dir.get(), path); !error.isEmpty())
            return error;
        dir.close();
        if (::rmdir(name.constData()) != 0 && errno != ENOENT)
            return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
        return {};
    }
    // A link goes as a link, whatever it points to.
    if (isDirectory && !S_ISLNK(st.st_mode))
        return QStringLiteral("Cannot delete %1: it is no folder now").arg(quoted(path));
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return QStringLiteral("Cannot delete %1: %2").arg(quoted(path), errnoText(errno));
    return {};
}

QString renameRefusal(const QString& newName) {
    if (newName.isEmpty())
        return QStringLiteral("A name cannot be empty");
    if (newName == u"." || newName == u"..")
        return QStringLiteral("%1 cannot be a name").arg(quoted(newName));
    // A slash would move the entry to another folder instead of renaming it.
    if (newName.contains(u'/'))
        return QStringLiteral("A name cannot hold \"/\"");
    // The system calls end a name at the first NUL, so the entry would get a shorter name than the
    // one given.
    if (newName.contains(QChar(u'\0')))
        return QStringLiteral("A name cannot hold a NUL character");
    return {};
}

RenameResult renameEntry(const QString& path, const QString& newName) {
    if (QString refusal = renameRefusal(newName); !refusal.isEmpty())
        return {{}, refusal};
    if (!isLocalEntryPath(path))
        return {{}, remoteEntryRefusal(path)};
    // "/a/b/" becomes "/a/b", so the name and the folder are split at the right slash. A closing
    // slash would also make lstat follow a link.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QString oldName = entryNameOfPath(trimmed);
    const QString folder = parentOf(trimmed);
    // Directly below the root the folder is left out, giving "/new" and not "//new".
    const QString newPath = (folder == u"/" ? QString() : folder) + u'/' + newName;
    if (newName == oldName)
        return {trimmed, {}};
    const auto failed = [&](const QString& why) {
        return RenameResult{{},
                            QStringLiteral("Cannot rename %1 to %2: %3")
                                .arg(quoted(trimmed), quoted(newName), why)};
    };
    const QByteArray from = encoded(trimmed);
    const QByteArray to = encoded(newPath);
    struct stat old {};
    if (::lstat(from.constData(), &old) != 0)
        return failed(errnoText(errno));
    const bool isDirectory = S_ISDIR(old.st_mode);
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) {
        // The same device and inode can also mean two hard links. Names such as "a" and "b" then
        // differ beyond case, and the rename is refused.
        const bool sameFile = existing.st_dev == old.st_dev && existing.st_ino == old.st_ino;
        if (!sameFile || newName.compare(oldName, Qt::CaseInsensitive) != 0)
            return failed(QStringLiteral("%1 already exists").arg(quoted(newName)));
        // The file system ignores case, so the new name finds the entry itself:
        // step aside under a name of ours, then take the new one.
        const QByteArray aside = encoded(folder) + "/.kestrany-rename-" +
                                 QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (const int error = renameNoReplace(from, aside, isDirectory); error != 0)
            return failed(errnoText(error));
        // Hard links "a" and "A" on a file system that heeds case get this far too: "a" has
        // stepped aside, "A" is still taken, so EEXIST comes back and the entry returns to its old
        // name.
        if (const int error = renameNoReplace(aside, to, isDirectory); error != 0) {
            ::rename(aside.constData(), from.constData());
            return failed(error == EEXIST ? QStringLiteral("%1 already exists").arg(quoted(newName))
                                          : errnoText(error));
        }
        return {newPath, {}};
    }
    // The name looked free above but may have been taken since, so the rename itself checks again.
    if (const int error = renameNoReplace(from, to, isDirectory); error != 0)
        return failed(error == EEXIST ? QStringLiteral("%1 already exists").arg(quoted(newName))
                                      : errnoText(error));
    return {newPath, {}};
}

} // namespace kestrany
