#include "cli/folder_compare.h"

#include "cli/local_files.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrany::cli {

namespace {

using FileId = std::pair<dev_t, ino_t>;
// Directories on the path from the root down to the current level, per side.
using AncestorSet = std::set<FileId>;

constexpr qint64 kCompareChunkBytes = 1 << 20;

struct SideListing {
    QList<QPair<QString, bool>> children; // name -> is a directory (links followed)
    QHash<QString, bool> kinds;           // the same, for lookups
    bool readable = true;
    QString error; // why it could not be listed
};

std::optional<FileId> directoryId(const QString& path) {
    struct stat st {};
    if (::stat(encodeLocalName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Lists the direct children of a root; a root that is a file or missing lists
// nothing and is not an error, a directory that cannot be opened is unreadable.
SideListing listSide(const QString& root) {
    SideListing listing;
    if (root.isEmpty())
        return listing;
    const QByteArray encoded = encodeLocalName(root);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        listing.readable = errno == ENOTDIR || errno == ENOENT;
        if (!listing.readable)
            listing.error = QString::fromLocal8Bit(std::strerror(errno));
        return listing;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = decodeLocalName(entry->d_name);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        struct stat st {};
        const QByteArray child = encoded + '/' + entry->d_name;
        const bool isDir = ::stat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        listing.children.append({name, isDir});
        listing.kinds.insert(name, isDir);
    }
    ::closedir(dir);
    return listing;
}

std::optional<bool> kindOf(const SideListing& side, const QString& name) {
    const auto it = side.kinds.constFind(name);
    if (it == side.kinds.constEnd())
        return std::nullopt;
    return *it;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Byte-for-byte identity, sizes first, then the contents in chunks. A file that
// cannot be read gives false, and with problemPath set says which and why.
bool compareFiles(const QString& leftPath, const QString& rightPath, QString* problemPath,
                  QString* reason) {
    if (leftPath.isEmpty() || rightPath.isEmpty())
        return false;
    const auto fail = [&](const QString& path) {
        if (problemPath) {
            *problemPath = path;
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    };
    // Sizes first, from the names: a pipe or a device inside a tree is never
    // opened (opening a FIFO would wait for a writer).
    struct stat ls {};
    struct stat rs {};
    if (::stat(encodeLocalName(leftPath).constData(), &ls) != 0)
        return fail(leftPath);
    if (::stat(encodeLocalName(rightPath).constData(), &rs) != 0)
        return fail(rightPath);
    if (!S_ISREG(ls.st_mode) || !S_ISREG(rs.st_mode) || ls.st_size != rs.st_size)
        return false;
    Descriptor left{::open(encodeLocalName(leftPath).constData(), O_RDONLY | O_CLOEXEC)};
    if (left.fd < 0)
        return fail(leftPath);
    Descriptor right{::open(encodeLocalName(rightPath).constData(), O_RDONLY | O_CLOEXEC)};
    if (right.fd < 0)
        return fail(rightPath);
    // Chunks keep memory flat however large the pair is.
    QByteArray a(kCompareChunkBytes, Qt::Uninitialized);
    QByteArray b(kCompareChunkBytes, Qt::Uninitialized);
    const auto readFull = [](int fd, QByteArray& buffer) -> qsizetype {
        qsizetype got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += n;
        }
        return got;
    };
    while (true) {
        const qsizetype na = readFull(left.fd, a);
        if (na < 0)
            return fail(leftPath);
        const qsizetype nb = readFull(right.fd, b);
        if (nb < 0)
            return fail(rightPath);
        if (na != nb || std::memcmp(a.constData(), b.constData(), size_t(na)) != 0)
            return false;
        if (na == 0)
            return true;
    }
}

class FolderLister {
  public:
    std::vector<HeadlessFolderEntry> list(const QString& leftRoot, const QString& rightRoot,
                                          const QString& prefix, bool* unreadable = nullptr) {
        // Entering a directory already on this side's path would loop: that side
        // then lists nothing at this level.
        const std::optional<FileId> leftId = enter(leftRoot, leftAncestors_);
        const std::optional<FileId> rightId = enter(rightRoot, rightAncestors_);
        const bool leftLoops = !leftRoot.isEmpty() && !leftId && directoryId(leftRoot);
        const bool rightLoops = !rightRoot.isEmpty() && !rightId && directoryId(rightRoot);

        const SideListing left = leftLoops ? SideListing{} : listSide(leftRoot);
        const SideListing right = rightLoops ? SideListing{} : listSide(rightRoot);
        if (unreadable)
            *unreadable = !left.readable || !right.readable;
        if (!left.readable)
            problems_.push_back({leftRoot, left.error});
        if (!right.readable)
            problems_.push_back({rightRoot, right.error});

        std::vector<HeadlessFolderEntry> out = merge(left, right, leftRoot, rightRoot, prefix);

        if (leftId)
            leftAncestors_.erase(*leftId);
        if (rightId)
            rightAncestors_.erase(*rightId);
        return out;
    }

  private:
    // Returns the id pushed onto the ancestors, or nothing (not a directory, or
    // already on the path).
    static std::optional<FileId> enter(const QString& root, AncestorSet& ancestors) {
        if (root.isEmpty())
            return std::nullopt;
        const std::optional<FileId> id = directoryId(root);
        if (!id || !ancestors.insert(*id).second)
            return std::nullopt;
        return id;
    }

    std::vector<HeadlessFolderEntry> merge(const SideListing& left, const SideListing& right,
                                           const QString& leftRoot, const QString& rightRoot,
                                           const QString& prefix) {
        struct Name {
            QString name;
            QString lower;
            bool isDir;
        };
        std::vector<Name> names;
        for (const auto& [name, isDir] : left.children)
            names.push_back({name, name.toLower(), isDir});
        for (const auto& [name, isDir] : right.children)
            if (!kindOf(left, name))
                names.push_back({name, name.toLower(), isDir});
        // Directories first, then by lower-cased name; names equal in lower case
        // fall back to code-unit order so the output is deterministic.
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            if (const int c = QString::compare(a.lower, b.lower); c != 0)
                return c < 0;
            return QString::compare(a.name, b.name) < 0;
        });

        std::vector<HeadlessFolderEntry> out;
        for (const Name& n : names) {
            const QString path = prefix.isEmpty() ? n.name : prefix + QLatin1Char('/') + n.name;
            const std::optional<bool> leftKind = kindOf(left, n.name);
            const std::optional<bool> rightKind = kindOf(right, n.name);
            const QString leftChild = leftKind ? leftRoot + QLatin1Char('/') + n.name : QString();
            const QString rightChild =
                rightKind ? rightRoot + QLatin1Char('/') + n.name : QString();

            if (!leftKind || !rightKind) {
                const bool isDir = leftKind ? *leftKind : *rightKind;
                const DiffStatus status = leftKind ? DiffStatus::removed : DiffStatus::added;
                out.push_back({isDir, path, status});
                if (isDir) {
                    for (HeadlessFolderEntry e : list(leftChild, rightChild, path)) {
                        e.status = status;
                        out.push_back(std::move(e));
                    }
                }
            } else if (*leftKind != *rightKind) {
                out.push_back({false, path, DiffStatus::modified});
            } else if (!*leftKind) {
                QString problemPath;
                QString reason;
                const bool same = compareFiles(leftChild, rightChild, &problemPath, &reason);
                if (!reason.isEmpty())
                    problems_.push_back({problemPath, reason});
                out.push_back({false, path, same ? DiffStatus::same : DiffStatus::modified});
            } else {
                bool unreadable = false;
                std::vector<HeadlessFolderEntry> sub =
                    list(leftChild, rightChild, path, &unreadable);
                const bool allSame = std::all_of(sub.begin(), sub.end(), [](const auto& e) {
                    return e.status == DiffStatus::same;
                });
                out.push_back(
                    {true, path, allSame && !unreadable ? DiffStatus::same : DiffStatus::modified});
                std::move(sub.begin(), sub.end(), std::back_inserter(out));
            }
        }
        return out;
    }

    AncestorSet leftAncestors_;
    AncestorSet rightAncestors_;

  public:
    std::vector<FolderProblem> problems_;
};

} // namespace

std::vector<HeadlessFolderEntry> listFolderDiff(const QString& leftRoot, const QString& rightRoot,
                                                const QString& prefix) {
    return FolderLister().list(leftRoot, rightRoot, prefix);
}

bool filesIdentical(const QString& leftPath, const QString& rightPath) {
    return compareFiles(leftPath, rightPath, nullptr, nullptr);
}

bool compareFoldersHeadless(const QString& leftRoot, const QString& rightRoot,
                            const QString& format, QTextStream& out,
                            std::vector<FolderProblem>* problems) {
    FolderLister lister;
    const std::vector<HeadlessFolderEntry> entries = lister.list(leftRoot, rightRoot, QString());
    if (problems)
        *problems = std::move(lister.problems_);
    writeFolderResult(entries, leftRoot, rightRoot, format, out);
    return std::all_of(entries.begin(), entries.end(),
                       [](const HeadlessFolderEntry& e) { return e.status == DiffStatus::same; });
}

} // namespace kestrany::cli
