#pragma once

#include <QString>
#include <optional>

namespace kestrany {

// The language of a file by the extension after the last "." of the whole path.
std::optional<QString> languageForPath(const QString& path);

// True for the nine languages with a semantic front end (exact, case-sensitive).
bool isSemanticLanguage(const std::optional<QString>& name);

} // namespace kestrany
