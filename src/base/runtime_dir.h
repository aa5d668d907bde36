#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrany {

// The per-user folder for the program's runtime files (port file, autosave,
// samples): $XDG_RUNTIME_DIR/kestrany, else kestrany-<uid> in the temporary
// folder. Created with mode 0700; an existing folder must be a real directory
// owned by this user with no access for others, else nothing.
std::optional<QString> runtimeFolder();

// Writes atomically (beside, then rename over) with mode 0600.
bool writeRuntimeFile(const QString& path, const QByteArray& bytes);

} // namespace kestrany
