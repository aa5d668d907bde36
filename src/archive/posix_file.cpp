/*
 * Moves descriptor ownership between holders and loops over the raw read and write calls, so that
 * callers get whole transfers and find the cause of a failure in errno.
 */
#include "archive/posix_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrany::archive_detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep -1.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    close();
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::close() {
    if (fd_ < 0)
        return true;
    // Emptied before the system call, so a failed close is never repeated on a number that may by
    // then belong to another file.
    const int fd = release();
    return ::close(fd) == 0;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // A zero return sets no errno, so one is supplied for the caller's message.
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

qsizetype readUpTo(int fd, char* data, qsizetype size) {
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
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

} // namespace kestrany::archive_detail
