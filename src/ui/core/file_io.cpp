/*
 * Reads a whole file into memory and reports failure as an empty optional.
 */
#include "ui/core/file_io.h"

#include <QFile>
#include <QFileInfo>

namespace kestrany {

std::optional<QByteArray> readFileBytesOrNull(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll may return partial data after an error, so the error state decides.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace kestrany
