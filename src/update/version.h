#pragma once

// The program's own version and how a published version is compared with it.

#include <QString>
#include <array>
#include <optional>

namespace kestrany {

inline constexpr const char* kCurrentVersion = "1.1.2";

// "1.10.0" → {1, 10, 0}. The first three dot-separated parts as decimal
// integers; later parts are ignored. Nothing for fewer than three parts or a
// part among the first three that is not a number ("1.2.0-beta").
std::optional<std::array<int, 3>> parseVersion(const QString& text);

// True only when both versions parse and candidate is greater, comparing the
// three numbers in order (numerically: 1.10.0 is newer than 1.9.9).
bool isNewerVersion(const QString& candidate,
                    const QString& current = QString::fromLatin1(kCurrentVersion));

} // namespace kestrany
