#pragma once

// The text page's export command: the shown rows as an HTML report or a unified
// patch, written where the user chooses through the write guard.

#include "diff/diff_types.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kestrany {

// Asks for a target file: the suggested name and the one extension allowed
// ("html" or "patch"). None when the user cancels.
using SaveFilePicker = std::function<std::optional<QString>(
    QWidget* parent, const QString& suggestedName, const QString& extension)>;

// The platform's save-file dialog.
SaveFilePicker platformSaveFilePicker();

// path with ".extension" added unless its file name already ends so, in any
// case ("Report.HTML" stays as it is); a name ending in a bare "." gets the
// extension after that dot.
QString withExportExtension(const QString& path, const QString& extension);

enum class ExportOutcome { nothingToExport, cancelled, exported, failed };

// Format "html" gives the report, any other value the patch. With no rows
// nothing happens and no dialog opens. The file is suggested as "comparison."
// and the extension, and a chosen name without that extension gets it. The text is written inside
// WriteGuard::run; then, while page still exists, a 2-second snack bar says so, or a 3-second one
// on the removed colour carries the failure (a file-system error, or a save flow already running).
ExportOutcome exportComparison(QWidget* page, const DiffRows& rows, const QString& leftPath,
                               const QString& rightPath, const QString& format,
                               const SaveFilePicker& pickSaveFile = platformSaveFilePicker());

// The program's snack bar on the palette's removed colour, for failures. It
// replaces, and is replaced by, the plain snack bar of the same window.
QWidget* showErrorSnackBar(QWidget* place, const QString& text, int durationMs);

} // namespace kestrany
