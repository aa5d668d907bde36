#pragma once

// Local paths as the file system gives them. A name need not be UTF-8: its
// bytes are kept by decoding each byte of an invalid sequence as the lone
// surrogate U+DC00 + byte, which encodes back to the same byte. So two names
// that differ only in such bytes stay two names, and every path the command
// line was given opens again. Every file access of the command line goes
// through these functions (Qt's file classes would turn such bytes into
// U+FFFD and lose them).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace kestrany::cli {

QString decodeLocalName(QByteArrayView bytes);
QByteArray encodeLocalName(const QString& name);
// For messages and listings: each kept byte as "\xNN", everything else as is.
QString printableName(const QString& name);
// A file name in a patch header as git writes it: in double quotes with C
// escapes (octal for bytes above 0x7F) when it holds a quote, a backslash, a
// control character or such a byte; followed by a tab when it holds a blank;
// plain otherwise.
QByteArray patchHeaderName(const QString& name);

enum class LocalKind { missing, directory, other };
// Follows symbolic links.
LocalKind localKind(const QString& path);

// A pipe, a device or a socket is read up to this many bytes; a stream that
// goes on beyond it (/dev/zero) is an error, not a memory exhaustion.
inline constexpr qint64 kStreamLimitBytes = qint64(1) << 30;

// The whole of a regular file mapped read-only: its bytes without a copy into
// fresh memory (which costs a page fault per 4 KiB on top of the copy).
class MappedFile {
  public:
    MappedFile(const void* data, qsizetype size) : data_(data), size_(size) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    // Valid while this object lives.
    QByteArray bytes() const;

  private:
    const void* data_;
    qsizetype size_;
};

struct LocalFolder {};
struct ReadFailure {
    QString reason;
};
// One side opened once and read forward: the kind check takes its first
// block, then the comparison reads the rest (whole for text, in chunks for
// bytes). Counts what a stream gives against its limit.
class LocalReader {
  public:
    static std::variant<LocalReader, LocalFolder, ReadFailure> open(const QString& path);
    LocalReader(LocalReader&& other) noexcept;
    LocalReader& operator=(LocalReader&&) = delete;
    ~LocalReader();

    // Appends up to count bytes, fewer only at the end.
    std::optional<ReadFailure> readInto(QByteArray& into, qsizetype count,
                                        qint64 streamLimit = kStreamLimitBytes);
    // Appends everything that is left.
    std::optional<ReadFailure> readRest(QByteArray& into, qint64 streamLimit = kStreamLimitBytes);
    bool atEnd() const { return end_; }
    // A regular file of at least minimumBytes, mapped whole from its start
    // (whatever was read so far); nothing for a smaller file, a stream, or
    // when mapping fails. The caller must not outlive a file that shrinks
    // under the mapping: a read past its new end is SIGBUS.
    std::shared_ptr<const MappedFile> mapWhole(qint64 minimumBytes) const;

  private:
    LocalReader(int fd, bool regular, qint64 size);
    int fd_ = -1;
    bool regular_ = false;
    qint64 size_ = 0;
    bool end_ = false;
    qint64 consumed_ = 0;
};

// Opens the path once and reads it once, so that a pipe given as a side (a
// process substitution, a named FIFO) gives the same bytes to every use.
// A regular file is read whole; anything else in chunks up to the limit.
std::variant<QByteArray, LocalFolder, ReadFailure>
readLocalSide(const QString& path, qint64 streamLimit = kStreamLimitBytes);

// Why a folder cannot be listed, or nothing when it can.
std::optional<QString> folderReadError(const QString& path);

} // namespace kestrany::cli
