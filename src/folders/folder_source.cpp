#include "folders/folder_source.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrany {

FolderSource::~FolderSource() = default;

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString qtDecode(QByteArrayView bytes) {
    return QFile::decodeName(bytes.toByteArray());
}

QByteArray qtEncode(const QString& name) {
    return QFile::encodeName(name);
}

// prefix + name in one allocation (QString's operator+ copies the prefix and
// then grows it again: a few hundred instructions per entry of a large tree).
QString joined(const QString& prefix, const QString& name) {
    QString path(prefix.size() + name.size(), Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(prefix.cbegin(), prefix.cend(), out);
    std::copy(name.cbegin(), name.cend(), out + prefix.size());
    return path;
}

QDateTime modifiedTime(const struct stat& st) {
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Closes on every way out.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    int fd = -1;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills the buffer up to its size, fewer bytes only at the end; -1 on failure.
qsizetype readFull(int fd, char* buffer, qsizetype size) {
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

class LocalFolderSource final : public FolderSource {
  public:
    explicit LocalFolderSource(LocalNameCodec codec)
        : decode_(codec.decode ? codec.decode : qtDecode),
          encode_(codec.encode ? codec.encode : qtEncode) {}

    FolderListing list(const QString& path) const override {
        return listLevel(path, false, nullptr);
    }
    FolderListing listBrief(const QString& path) const override {
        return listLevel(path, true, nullptr);
    }
    FolderListing listBriefWithId(const QString& path, std::optional<FolderId>& id) const override {
        return listLevel(path, true, &id);
    }

    void describe(ListedEntity& entity) const override {
        if (entity.described)
            return;
        entity.described = true;
        struct stat st {};
        if (::stat(encode_(entity.path).constData(), &st) != 0)
            entity.error = errorText(errno);
        else
            fill(entity, st);
    }

    std::optional<FolderId> folderId(const QString& path) const override {
        struct stat st {};
        if (path.isEmpty() || ::stat(encode_(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::nullopt;
        return FolderId{quint64(st.st_dev), quint64(st.st_ino)};
    }

    PairCheck identical(const QString& leftPath, const QString& rightPath) const override {
        PairCheck check;
        // Non-blocking, so that a name that became a pipe since it was listed is
        // never waited on; a regular file reads the same either way.
        constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        Descriptor left{::open(encode_(leftPath).constData(), kFlags)};
        struct stat ls {};
        if (left.fd < 0 || ::fstat(left.fd, &ls) != 0) {
            check.leftError = errorText(errno);
            return check;
        }
        Descriptor right{::open(encode_(rightPath).constData(), kFlags)};
        struct stat rs {};
        if (right.fd < 0 || ::fstat(right.fd, &rs) != 0) {
            check.rightError = errorText(errno);
            return check;
        }
        if (!S_ISREG(ls.st_mode) || !S_ISREG(rs.st_mode) || ls.st_size != rs.st_size)
            return check;
        if (ls.st_dev == rs.st_dev && ls.st_ino == rs.st_ino) {
            check.identical = true;
            return check;
        }
        // One pair of chunk buffers per worker thread: memory stays flat however
        // large the files, and nothing is allocated per pair.
        thread_local std::unique_ptr<char[]> a(new char[kByteCheckChunkBytes]);
        thread_local std::unique_ptr<char[]> b(new char[kByteCheckChunkBytes]);
        while (true) {
            const qsizetype na = readFull(left.fd, a.get(), kByteCheckChunkBytes);
            if (na < 0) {
                check.leftError = errorText(errno);
                return check;
            }
            const qsizetype nb = readFull(right.fd, b.get(), kByteCheckChunkBytes);
            if (nb < 0) {
                check.rightError = errorText(errno);
                return check;
            }
            if (na != nb || std::memcmp(a.get(), b.get(), size_t(na)) != 0)
                return check;
            if (na < kByteCheckChunkBytes) {
                check.identical = true;
                return check;
            }
        }
    }

  private:
    static void fill(ListedEntity& entity, const struct stat& st) {
        entity.isDirectory = S_ISDIR(st.st_mode);
        entity.size.reset();
        if (S_ISREG(st.st_mode))
            entity.size = qint64(st.st_size);
        if (entity.isDirectory)
            entity.folderId = FolderId{quint64(st.st_dev), quint64(st.st_ino)};
        entity.modified = modifiedTime(st);
    }

    // A brief listing takes the kind of a regular file, a special file or a
    // directory from the directory itself; links (to follow them) and unknown
    // kinds are still queried. A directory's identity, when asked for, is read
    // from it once it is opened to be listed (listBriefWithId).
    FolderListing listLevel(const QString& path, bool brief, std::optional<FolderId>* id) const {
        FolderListing listing;
        if (path.isEmpty())
            return listing;
        const QByteArray encoded = encode_(path);
        // The directory is read with getdents64 itself: opendir would query
        // the directory's status once more and allocate a buffer per listing,
        // and a tree of thousands of small folders pays both per folder.
        Descriptor dir{::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (dir.fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                listing.error = errorText(errno);
            return listing;
        }
        struct stat own {};
        if (id && ::fstat(dir.fd, &own) == 0)
            *id = FolderId{quint64(own.st_dev), quint64(own.st_ino)};
        const QString prefix = path + QLatin1Char('/');
        thread_local std::unique_ptr<char[]> buffer(new char[kDirectoryBufferBytes]);
        while (true) {
            const long got = ::syscall(SYS_getdents64, dir.fd, buffer.get(), kDirectoryBufferBytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                listing.error = errorText(errno);
                break;
            }
            if (got == 0)
                break;
            std::size_t records = 0;
            for (long offset = 0; offset < got; ++records)
                offset += reinterpret_cast<const DirectoryRecord*>(buffer.get() + offset)->length;
            listing.entities.reserve(listing.entities.size() + records);
            for (long offset = 0; offset < got;) {
                const auto* item = reinterpret_cast<const DirectoryRecord*>(buffer.get() + offset);
                offset += item->length;
                addEntity(listing, dir.fd, prefix, item->name, item->type, brief);
            }
        }
        return listing;
    }

    // The records getdents64 fills the buffer with.
    struct DirectoryRecord {
        quint64 inode;
        qint64 next;
        unsigned short length;
        unsigned char type;
        char name[1]; // NUL-terminated, padded to the record's length
    };
    static constexpr unsigned kDirectoryBufferBytes = 32 * 1024;

    void addEntity(FolderListing& listing, int dirFd, const QString& prefix, const char* raw,
                   unsigned char type, bool brief) const {
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            return;
        ListedEntity entity;
        entity.name = decode_(QByteArrayView(raw));
        if (entity.name.isEmpty())
            return;
        entity.path = joined(prefix, entity.name);
        if (brief && type != DT_LNK && type != DT_UNKNOWN) {
            // A regular file or a directory waits for describe; a pipe or
            // a device has no length to compare and is never opened.
            entity.isDirectory = type == DT_DIR;
            entity.described = type != DT_REG && type != DT_DIR;
            listing.entities.push_back(std::move(entity));
            return;
        }
        struct stat st {};
        if (::fstatat(dirFd, raw, &st, 0) != 0)
            entity.error = errorText(errno);
        else
            fill(entity, st);
        listing.entities.push_back(std::move(entity));
    }

    QString (*decode_)(QByteArrayView);
    QByteArray (*encode_)(const QString&);
};

} // namespace

bool onFolderPath(const std::vector<FolderId>& ancestors, const std::optional<FolderId>& id) {
    return id && std::find(ancestors.begin(), ancestors.end(), *id) != ancestors.end();
}

FolderListing listBriefOffPath(const FolderSource& source, const QString& path,
                               std::optional<FolderId>& id,
                               const std::vector<FolderId>& ancestors) {
    if (path.isEmpty() || onFolderPath(ancestors, id))
        return {};
    const bool known = id.has_value();
    FolderListing listing = source.listBriefWithId(path, id);
    if (!known && onFolderPath(ancestors, id))
        return {};
    return listing;
}

std::shared_ptr<const FolderSource> localFolderSource(LocalNameCodec codec) {
    return std::make_shared<LocalFolderSource>(codec);
}

const FolderSource& defaultLocalFolderSource() {
    static const LocalFolderSource source{LocalNameCodec{}};
    return source;
}

} // namespace kestrany
