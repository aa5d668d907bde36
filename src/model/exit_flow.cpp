#include "model/exit_flow.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "diff/merge/merge_resolution.h"
#include "model/app_state.h"
#include "remote/core/remote_location.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kestrany {

namespace {

// Only the start of the file decides its terminator, so a large file is not
// read whole just to save it.
constexpr qint64 kTerminatorSniffBytes = 8192;

const QString kCrLf = QStringLiteral("\r\n");
const QString kCr = QStringLiteral("\r");
const QString kLf = QStringLiteral("\n");

// The git page keeps the base and "theirs" stages of a conflicted file under
// these segments; no file exists there.
bool isGitStageKey(const QString& key) {
    return key.contains(QLatin1String("/__git_base__/")) ||
           key.contains(QLatin1String("/__git_theirs__/"));
}

} // namespace

bool isLocalFilePath(const QString& key) {
    return !key.isEmpty() && key != QLatin1String(kClipboardSideKey) && !isRemoteLocation(key) &&
           !isGitStageKey(key);
}

UnsavedPaths collectUnsavedPaths(const QList<ExitTab>& tabs, const AppState& state) {
    UnsavedPaths unsaved;
    QSet<QString> seen;
    const auto add = [&](const QString& key) {
        if (key.isEmpty() || !state.hasTextBuffer(key) || seen.contains(key))
            return;
        seen.insert(key);
        (isLocalFilePath(key) ? unsaved.files : unsaved.discardOnly).append(key);
    };
    for (const ExitTab& tab : tabs) {
        switch (tab.type) {
        case ComparisonType::file:
            for (const QString& side : {tab.leftPath, tab.rightPath})
                if (!isRemoteLocation(side))
                    add(side);
            break;
        case ComparisonType::threeWay:
            add(tab.outputPath);
            break;
        case ComparisonType::directory:
        case ComparisonType::git:
        case ComparisonType::excel:
        case ComparisonType::archive:
            break;
        }
    }
    return unsaved;
}

QString lineTerminatorOf(const QByteArray& head) {
    if (head.contains("\r\n"))
        return kCrLf;
    if (head.contains('\r'))
        return kCr;
    return kLf;
}

QString lineTerminatorOfFile(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isDir())
        return kLf;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kLf;
    // One byte beyond the window: a CR LF pair cut by its edge is still CR LF,
    // not a lone CR that would turn a CR LF file into a CR file.
    const QByteArray bytes = file.read(kTerminatorSniffBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return kLf;
    const QByteArray head = bytes.left(kTerminatorSniffBytes);
    if (bytes.size() > kTerminatorSniffBytes && head.endsWith('\r') &&
        bytes.at(kTerminatorSniffBytes) == '\n')
        return kCrLf;
    return lineTerminatorOf(head);
}

QString joinBufferLines(const QStringList& lines, const QString& terminator) {
    const bool terminatorHasCr = terminator.startsWith(QLatin1Char('\r'));
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + terminator.size();
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const bool last = i + 1 == lines.size();
        if (!last && terminatorHasCr && line.endsWith(QLatin1Char('\r')))
            text.append(QStringView(line).chopped(1));
        else
            text.append(line);
        if (!last)
            text.append(terminator);
    }
    return text;
}

void saveTextBuffer(AppState& state, const QString& path) {
    if (!isLocalFilePath(path))
        return;
    const std::optional<QStringList> lines = state.textBufferFor(path);
    if (!lines)
        return;
    writeUserTextFile(path, joinBufferLines(*lines, lineTerminatorOfFile(path)));
    state.discardBuffers(path);
}

SaveAllResult saveAllUnsaved(AppState& state, const UnsavedPaths& unsaved) {
    SaveAllResult result;
    try {
        WriteGuard::run([&] {
            for (const QString& path : unsaved.files) {
                result.failedPath = path;
                saveTextBuffer(state, path);
                ++result.savedCount;
            }
            result.failedPath.clear();
        });
    } catch (const UserFileWriteError& error) {
        result.error = QString::fromStdString(error.what());
        return result;
    } catch (const StateError& error) {
        // Another save flow is running: nothing of this one was written.
        result.error = error.message();
        result.failedPath.clear();
        return result;
    }
    for (const QString& key : unsaved.discardOnly)
        state.discardBuffers(key);
    return result;
}

void discardAllUnsaved(AppState& state, const UnsavedPaths& unsaved) {
    for (const QString& key : unsaved.files)
        state.discardBuffers(key);
    for (const QString& key : unsaved.discardOnly)
        state.discardBuffers(key);
}

bool holdsOpenConflict(const QStringList& lines) {
    const QString* expected[] = {&kConflictStartMarker, &kConflictMiddleMarker,
                                 &kConflictEndMarker};
    int next = 0;
    for (const QString& line : lines) {
        // Lines split at LF alone keep the CR of a CR LF.
        const QStringView bare =
            line.endsWith(QLatin1Char('\r')) ? QStringView(line).chopped(1) : QStringView(line);
        if (bare == *expected[next] && ++next == 3)
            return true;
    }
    return false;
}

ExitOutcome runExitFlow(AppState& state, const QList<ExitTab>& tabs, bool homeShown,
                        const UnsavedChangesChooser& choose) {
    const UnsavedPaths unsaved = collectUnsavedPaths(tabs, state);
    if (unsaved.isEmpty() || !homeShown)
        return {};
    const std::optional<bool> choice = choose(unsaved);
    if (!choice)
        return {ExitAnswer::cancel, std::nullopt, std::nullopt};
    // "Save all" with nothing to write (only discard-only buffers) is refused
    // here as well as in the dialog, so no caller can turn it into a save.
    if (*choice && !unsaved.canSave())
        return {ExitAnswer::cancel, std::nullopt, std::nullopt};
    int code = 1;
    if (*choice) {
        // Judged before saving drops the buffers.
        bool openConflictSaved = false;
        for (const ExitTab& tab : tabs) {
            if (tab.type == ComparisonType::threeWay && unsaved.files.contains(tab.outputPath))
                openConflictSaved =
                    openConflictSaved ||
                    holdsOpenConflict(state.textBufferFor(tab.outputPath).value_or(QStringList()));
        }
        const SaveAllResult saved = saveAllUnsaved(state, unsaved);
        if (!saved.ok())
            return {ExitAnswer::cancel, std::nullopt, saved.error};
        code = openConflictSaved ? 1 : 0;
    } else {
        discardAllUnsaved(state, unsaved);
    }
    if (state.mergeMode())
        return {ExitAnswer::exit, code, std::nullopt};
    return {};
}

} // namespace kestrany
