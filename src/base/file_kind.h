#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kestrany {

// Last non-empty segment split at "/" and "\"; the empty text for the empty text.
QString baseName(const QString& path);

// Text by a known name or text extension, binary by a known binary extension
// (images, documents, archives, media, compiled code), nothing otherwise.
std::optional<bool> textByName(const QString& path);
// The name when it decides, else the content: ".patch", ".orig" or ".1" files
// are as much text as a README.
bool isTextFile(const QString& path);
// The same over bytes already read (a pipe can be read only once).
bool isTextContent(const QString& path, QByteArrayView bytes);
// A UTF-16 byte-order mark, or no zero byte among the first 8192 bytes.
bool sniffTextBytes(QByteArrayView bytes);
// sniffTextBytes over the file's first block; an unreadable file is not text.
bool sniffTextContent(const QString& path);

} // namespace kestrany
