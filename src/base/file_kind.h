#pragma once

#include <QString>

namespace kestrany {

// Last non-empty segment split at "/" and "\"; the empty text for the empty text.
QString baseName(const QString& path);

// Text by name (known names, 102 extensions) or, for a name without ".", by content.
bool isTextFile(const QString& path);
// No zero byte among the first 8192 bytes; an unreadable file is not text.
bool sniffTextContent(const QString& path);

} // namespace kestrany
