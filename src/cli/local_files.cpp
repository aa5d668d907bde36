/*
 * Turns file names into the strings the program works with and back into bytes, and reads local
 * inputs through plain POSIX calls. A path is encoded to its bytes right before the system call
 * that takes it. LocalReader::open settles what the path is and hands out a reader that owns the
 * descriptor. Both reading methods go through readInto, the one place that moves the file
 * position, notes the end and adds to the stream count, so a first block and the rest can be read
 * by separate calls. Failures come back as values holding the system's error text, not as
 * exceptions.
 */
#include "cli/local_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrany::cli {

namespace {

// Added to a byte of 0x80 or more that belongs to no valid sequence: 0xE9 becomes U+DCE9. Bytes
// below 0x80 are valid alone and are not kept this way.
constexpr char16_t kKeptByteBase = 0xDC00;

bool isKeptByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The valid UTF-8 sequence at data[0]: its length (0 when the bytes there are
// no valid sequence) and the code point it encodes.
struct Utf8Sequence {
    int length = 0;
    char32_t value = 0;
};

// Reads data[0] without a check, so the caller must have at least one byte left. The lead byte
// gives the length and the smallest code point that needs that length. E2 82 AC: the lead gives 2,
// then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
Utf8Sequence validSequence(const unsigned char* data, qsizetype available) {
    const unsigned char lead = data[0];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80)
        return {1, lead};
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return {};
    }
    // Must come before the loop below, which would otherwise read past the end of a name cut in
    // mid-sequence.
    if (available < length)
        return {};
    // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((data[i] & 0xC0) != 0x80)
            return {};
        value = (value << 6) | (data[i] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800) and encoded surrogates. Were ED B2 80
    // accepted, it would decode to U+DC80, the same unit that stands for a kept byte 0x80.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return {length, value};
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString decodeLocalName(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Most names are ASCII: one conversion of the whole, no copy per sequence.
    if (std::all_of(data, data + bytes.size(), [](unsigned char c) { return c < 0x80; }))
        return QString::fromLatin1(bytes);
    QString name;
    // No sequence gives more units than it has bytes, so this room is enough.
    name.reserve(bytes.size());
    qsizetype i = 0;
    // Each sequence is decoded here, not by QString::fromUtf8: that drops a
    // byte order mark at the start of its input, so a name holding U+FEFF
    // would be listed without it and never open again.
    while (i < bytes.size()) {
        const Utf8Sequence sequence = validSequence(data + i, bytes.size() - i);
        if (sequence.length == 0) {
            // Just one byte is kept and the next is tried as a new lead, so C3 28 becomes U+DCC3
            // followed by "(".
            name += QChar(char16_t(kKeptByteBase + data[i]));
            ++i;
            continue;
        }
        if (sequence.value >= 0x10000) {
            name += QChar(QChar::highSurrogate(sequence.value));
            name += QChar(QChar::lowSurrogate(sequence.value));
        } else {
            name += QChar(char16_t(sequence.value));
        }
        i += sequence.length;
    }
    return name;
}

// Units outside the kept range are gathered into runs and converted together; a kept unit ends the
// run and is written as its single byte. "a", U+DCE9, "b" gives 61 E9 62.
QByteArray encodeLocalName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(name).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (!isKeptByte(unit))
            continue;
        flushRun(i);
        bytes += char(unit - kKeptByteBase);
        runStart = i + 1;
    }
    flushRun(name.size());
    return bytes;
}

// U+DCE9 is shown as "\xe9". The result is for display and must not be used to open a file: a name
// that really holds those four characters looks the same.
QString printableName(const QString& name) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return isKeptByte(c.unicode()); }))
        return name;
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (isKeptByte(c.unicode()))
            out +=
                QStringLiteral("\\x%1").arg(c.unicode() - kKeptByteBase, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QByteArray patchHeaderName(const QString& name) {
    const QByteArray bytes = encodeLocalName(name);
    bool needsQuotes = false;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass for a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u == '\\' || u < 0x20 || u >= 0x7F)
            needsQuotes = true;
    }
    // The tab marks where an unquoted name with blanks ends; a quoted name has its closing quote
    // for that.
    if (!needsQuotes)
        return bytes.contains(' ') ? bytes + '\t' : bytes;
    QByteArray quoted = "\"";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\a':
            quoted += "\\a";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\v':
            quoted += "\\v";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            if (u < 0x20 || u >= 0x7F) {
                // Room for the backslash, three digits and the final zero: 0xE9 is written as
                // \351.
                char octal[5];
                std::snprintf(octal, sizeof octal, "\\%03o", unsigned(u));
                quoted += octal;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

// A dangling link or a path that leads through a plain file counts as missing. Other failures,
// such as a folder that may not be searched, give other, so they are not reported as absence.
LocalKind localKind(const QString& path) {
    struct stat st {};
    if (::stat(encodeLocalName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LocalKind::missing : LocalKind::other;
    return S_ISDIR(st.st_mode) ? LocalKind::directory : LocalKind::other;
}

LocalReader::LocalReader(int fd, bool regular, qint64 size)
    : fd_(fd), regular_(regular), size_(size) {}

// The source gives up its descriptor, else its destructor would close the one the new object reads
// from.
LocalReader::LocalReader(LocalReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), regular_(other.regular_), size_(other.size_),
      end_(other.end_), consumed_(other.consumed_) {}

LocalReader::~LocalReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::variant<LocalReader, LocalFolder, ReadFailure> LocalReader::open(const QString& path) {
    const int fd = ::open(encodeLocalName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadFailure{errnoText(errno)};
    // Asks the open descriptor, not the path again, so the answer is about the very file that will
    // be read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return ReadFailure{errnoText(error)};
    }
    // A folder opens for reading without an error, so it has to be told apart here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return LocalFolder{};
    }
    return LocalReader(fd, S_ISREG(st.st_mode), S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
}

// Grows the buffer by count, then trims it to what arrived, also on failure. A short read is not
// taken for the end; only a read of 0 bytes is. A 10-byte file read with count 4096 takes two
// reads and sets end_, while one of exactly 4096 bytes leaves end_ false until the next call.
std::optional<ReadFailure> LocalReader::readInto(QByteArray& into, qsizetype count,
                                                 qint64 streamLimit) {
    const qsizetype start = into.size();
    into.resize(start + count);
    qsizetype got = 0;
    while (got < count && !end_) {
        const ssize_t n = ::read(fd_, into.data() + start + got, size_t(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            into.resize(start + got);
            return ReadFailure{errnoText(errno)};
        }
        if (n == 0)
            end_ = true;
        got += n;
    }
    into.resize(start + got);
    consumed_ += got;
    // Checked over all calls together and after the bytes were appended. A stream of exactly
    // streamLimit bytes passes, one more byte fails.
    if (!regular_ && consumed_ > streamLimit)
        return ReadFailure{
            QStringLiteral("the input goes on beyond %1 MiB").arg(streamLimit >> 20)};
    return std::nullopt;
}

MappedFile::~MappedFile() {
    ::munmap(const_cast<void*>(data_), size_t(size_));
}

QByteArray MappedFile::bytes() const {
    return QByteArray::fromRawData(static_cast<const char*>(data_), size_);
}

// Takes the size anew, since the file may have changed after open. The mapping leaves the read
// position alone and stays valid after the reader closes its descriptor.
std::shared_ptr<const MappedFile> LocalReader::mapWhole(qint64 minimumBytes) const {
    if (!regular_ || fd_ < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < minimumBytes ||
        st.st_size < 1)
        return nullptr;
#if defined(MAP_POPULATE)
    // Populated at once: the pages come from the page cache in one call, not
    // one fault each.
    constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
    constexpr int kFlags = MAP_PRIVATE;
#endif
    void* data = ::mmap(nullptr, size_t(st.st_size), PROT_READ, kFlags, fd_, 0);
    if (data == MAP_FAILED)
        return nullptr;
#if !defined(MAP_POPULATE)
    ::madvise(data, size_t(st.st_size), MADV_WILLNEED);
#endif
    return std::make_shared<const MappedFile>(data, qsizetype(st.st_size));
}

std::optional<ReadFailure> LocalReader::readRest(QByteArray& bytes, qint64 streamLimit) {
    // A regular file is read into one buffer of its size; a file that grows
    // meanwhile, and every stream, goes on in chunks.
    constexpr qsizetype kChunk = qsizetype(1) << 20;
    // A total for the buffer, including what it already holds: with size_ 10000 and a first block
    // of 4096 bytes, the next read asks for 5904.
    qsizetype expected = regular_ ? std::max<qsizetype>(qsizetype(size_), bytes.size()) : 0;
    bytes.reserve(expected);
    while (!end_) {
        const qsizetype at = bytes.size();
        if (regular_ && at >= expected) {
            // At the size the file had: one small read beside the buffer tells
            // whether it ended, without growing the buffer for nothing.
            QByteArray probe;
            if (auto failure = readInto(probe, 4096, streamLimit))
                return failure;
            bytes += probe;
            // The file grew, so further reads aim for another chunk beyond what is now held.
            expected = bytes.size() + kChunk;
            continue;
        }
        const qsizetype want = regular_ ? expected - at : kChunk;
        if (at + want > bytes.capacity()) {
            // Geometric growth keeps reading linear; a stream never grows past
            // what the limit lets it hold.
            qsizetype capacity = std::max(2 * bytes.capacity(), at + want);
            if (!regular_)
                capacity = std::min<qsizetype>(capacity, qsizetype(streamLimit) + kChunk + 1);
            bytes.reserve(std::max(capacity, at + want));
        }
        if (auto failure = readInto(bytes, want, streamLimit))
            return failure;
    }
    // Doubling can leave much of a stream's buffer unused; this gives it back.
    if (!regular_)
        bytes.squeeze();
    return std::nullopt;
}

std::variant<QByteArray, LocalFolder, ReadFailure> readLocalSide(const QString& path,
                                                                 qint64 streamLimit) {
    auto opened = LocalReader::open(path);
    if (auto* failure = std::get_if<ReadFailure>(&opened))
        return *failure;
    if (std::holds_alternative<LocalFolder>(opened))
        return LocalFolder{};
    QByteArray bytes;
    if (auto failure = std::get<LocalReader>(opened).readRest(bytes, streamLimit))
        return *failure;
    return bytes;
}

// Opens the folder without reading an entry. A path that is no folder also gives an error text
// here.
std::optional<QString> folderReadError(const QString& path) {
    DIR* dir = ::opendir(encodeLocalName(path).constData());
    if (!dir)
        return errnoText(errno);
    ::closedir(dir);
    return std::nullopt;
}

} // namespace kestrany::cli
