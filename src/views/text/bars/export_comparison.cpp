/*
 * Exports the diff rows as an HTML report or a unified patch to a file the user picks.
 * exportComparison builds the content first, asks the picker for a path, completes the extension,
 * writes under WriteGuard and reports the result in a snack bar. The picker is a parameter, so the
 * platform dialog can be replaced. The page may vanish while the dialog is open, so it is checked
 * before it is used again.
 */
#include "views/text/bars/export_comparison.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "text/export/text_export.h"
#include "ui/views/snack_bar.h"
#include "views/text/bars/bar_texts.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace kestrany {

namespace {

constexpr int kDoneMs = 2000;
constexpr int kFailedMs = 3000;

} // namespace

SaveFilePicker platformSaveFilePicker() {
    return [](QWidget* parent, const QString& suggestedName,
              const QString& extension) -> std::optional<QString> {
        const QString filter = QStringLiteral("*.") + extension;
        QFileDialog dialog(parent, QString(), QDir::home().filePath(suggestedName), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog adds the extension itself, so its overwrite question is
        // asked about the file that will really be written.
        dialog.setDefaultSuffix(extension);
        // exec() runs its own event loop until the dialog closes, so other events, even the
        // deletion of the page, can happen meanwhile.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return std::nullopt;
        return chosen.first();
    };
}

// Examples for "patch": "a" and "a." both become "a.patch", while "a.PATCH" stays as it is.
QString withExportExtension(const QString& path, const QString& extension) {
    const QString suffix = u'.' + extension;
    if (path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    if (path.endsWith(u'.'))
        return path + extension;
    return path + suffix;
}

ExportOutcome exportComparison(QWidget* page, const DiffRows& rows, const QString& leftPath,
                               const QString& rightPath, const QString& format,
                               const SaveFilePicker& pickSaveFile) {
    // Checked before the picker, so no dialog appears when there is nothing to write.
    if (rows.empty())
        return ExportOutcome::nothingToExport;
    // Any format other than exactly "html" produces a patch.
    const bool html = format == QLatin1String("html");
    const QString content = html ? buildHtmlReport(rows, leftPath, rightPath)
                                 : buildUnifiedPatch(rows, leftPath, rightPath);
    const QString extension = html ? QStringLiteral("html") : QStringLiteral("patch");

    const QPointer<QWidget> guard(page);
    const std::optional<QString> target =
        pickSaveFile ? pickSaveFile(page, QStringLiteral("comparison.") + extension, extension)
                     : std::nullopt;
    // An empty picker, a dismissed dialog and a page deleted in the meantime all end here, before
    // anything is written.
    if (!target || !guard)
        return ExportOutcome::cancelled;
    const QString path = withExportExtension(*target, extension);

    // Stays empty on success; otherwise it holds the message for the snack bar, so it also serves
    // as the result.
    std::optional<QString> failure;
    try {
        WriteGuard::run([&] { writeUserTextFile(path, content); });
    } catch (const UserFileWriteError& error) {
        failure = QString::fromStdString(error.what());
    } catch (const StateError& error) {
        // Another save flow is running: the export does not wait for it.
        failure = error.message();
    }
    // Without the page there is nowhere to show a message, but the caller still learns whether the
    // write succeeded.
    if (!guard)
        return failure ? ExportOutcome::failed : ExportOutcome::exported;
    const AppLocalizations& texts = barTexts(page);
    if (failure) {
        showErrorSnackBar(page, texts.exportFailed(*failure), kFailedMs);
        return ExportOutcome::failed;
    }
    showSnackBar(page, texts.exportedSuccessfully(), kDoneMs);
    return ExportOutcome::exported;
}

} // namespace kestrany
