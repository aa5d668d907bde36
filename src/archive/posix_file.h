#pragma once

// Inside the archive library: a file descriptor that closes itself, and the
// few POSIX helpers that extraction, re-packing and snapshots share.

#include <QByteArray>
#include <QString>

namespace kestrany::archive_detail {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes now; false (errno set) when close reports a failure, as a full
    // disk may only show at close.
    bool close();

  private:
    int fd_ = -1;
};

QString errnoText(int error);
QByteArray encodedPath(const QString& path);

// Writes the whole buffer; false with errno set otherwise.
bool writeAll(int fd, const char* data, qsizetype size);
// Reads up to size bytes, fewer only at the end; -1 with errno set on failure.
qsizetype readUpTo(int fd, char* data, qsizetype size);

} // namespace kestrany::archive_detail
