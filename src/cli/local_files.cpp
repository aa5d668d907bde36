#include "cli/local_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany::cli {

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;

bool isKeptByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Length of the valid UTF-8 sequence at data[0], or 0.
int validSequenceLength(const unsigned char* data, qsizetype available) {
    const unsigned char lead = data[0];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80)
        return 1;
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
        return 0;
    }
    if (available < length)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (data[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString decodeLocalName(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequenceLength(data + i, bytes.size() - i);
        if (length == 0) {
            name += QChar(char16_t(kKeptByteBase + data[i]));
            ++i;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char*>(data + i), length);
        i += length;
    }
    return name;
}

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

QString printableName(const QString& name) {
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
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u == '\\' || u < 0x20 || u >= 0x7F)
            needsQuotes = true;
    }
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

LocalKind localKind(const QString& path) {
    struct stat st {};
    if (::stat(encodeLocalName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LocalKind::missing : LocalKind::other;
    return S_ISDIR(st.st_mode) ? LocalKind::directory : LocalKind::other;
}

std::variant<QByteArray, LocalFolder, ReadFailure> readLocalSide(const QString& path,
                                                                 qint64 streamLimit) {
    const int fd = ::open(encodeLocalName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadFailure{errnoText(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadFailure{errnoText(errno)};
    if (S_ISDIR(st.st_mode))
        return LocalFolder{};
    const bool regular = S_ISREG(st.st_mode);
    QByteArray bytes;
    // A regular file is read into one buffer of its size; a file that grows
    // meanwhile, and every stream, goes on in chunks.
    qsizetype expected = regular ? qsizetype(st.st_size) : 0;
    bytes.reserve(expected);
    constexpr qsizetype kChunk = qsizetype(1) << 20;
    for (;;) {
        if (!regular && bytes.size() > streamLimit)
            return ReadFailure{
                QStringLiteral("the input goes on beyond %1 MiB").arg(streamLimit >> 20)};
        const qsizetype at = bytes.size();
        const qsizetype want = at < expected ? expected - at : kChunk;
        if (at >= expected && regular) {
            // At the size the file had: one small read tells whether it ended.
            char probe[4096];
            const ssize_t got = ::read(fd, probe, sizeof probe);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return ReadFailure{errnoText(errno)};
            if (got == 0)
                break;
            bytes.append(probe, got);
            expected = bytes.size() + kChunk;
            continue;
        }
        if (at + want > bytes.capacity()) {
            // Geometric growth keeps reading linear; a stream never grows past
            // what the limit lets it hold.
            qsizetype capacity = std::max(2 * bytes.capacity(), at + want);
            if (!regular)
                capacity = std::min<qsizetype>(capacity, qsizetype(streamLimit) + kChunk + 1);
            bytes.reserve(std::max(capacity, at + want));
        }
        bytes.resize(at + want);
        const ssize_t got = ::read(fd, bytes.data() + at, size_t(want));
        if (got < 0) {
            bytes.resize(at);
            if (errno == EINTR)
                continue;
            return ReadFailure{errnoText(errno)};
        }
        bytes.resize(at + got);
        if (got == 0) {
            if (regular && at < expected)
                expected = at; // shrank meanwhile: what was there is the file
            if (!regular || at >= expected)
                break;
        }
    }
    if (!regular)
        bytes.squeeze();
    return bytes;
}

std::optional<QString> folderReadError(const QString& path) {
    DIR* dir = ::opendir(encodeLocalName(path).constData());
    if (!dir)
        return errnoText(errno);
    ::closedir(dir);
    return std::nullopt;
}

} // namespace kestrany::cli
