#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrany {

// The whole file, or nothing on any failure (missing, a directory, no permission).
std::optional<QByteArray> readFileBytesOrNull(const QString& path);

} // namespace kestrany
