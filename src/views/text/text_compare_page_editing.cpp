// The text page's side of editing: edited lines become the side's unsaved
// buffer, an edit that keeps the line count is absorbed by rebuilding its one
// row, undo and redo exchange whole-side snapshots on the active tab, anchors
// live in the page's options and bookmarks in the app state.

#include "diff/normalize.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "remote/core/remote_location.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

namespace kestrany {

namespace {

bool isRemoteSide(const QString& path) {
    const QString trimmed = path.trimmed();
    return !trimmed.isEmpty() && isRemoteLocation(trimmed);
}

} // namespace

void TextComparePage::installEditingCallbacks(TextDiffViewConfig& config) {
    config.onSideEdited = [this](bool isLeft, const QStringList& lines) {
        storeEditedLines(isLeft, lines);
    };
    config.onBeforeEdit = [this](bool isLeft, const QStringList& lines) {
        recordUndoSnapshot(isLeft, lines);
    };
    config.onLineEdited = [this](bool isLeft, int lineIndex, const QStringList& lines) {
        reevaluateEditedLine(isLeft, lineIndex, lines);
    };
    config.onRequestRecompute = [this] { recomputeSilently(); };
    config.onUndo = [this] { undoEdit(); };
    config.onRedo = [this] { redoEdit(); };
    config.anchors = options_.anchors;
    config.onAddAnchor = [this](const LineAnchor& anchor) { addAnchor(anchor); };
    config.onRemoveAnchor = [this](const LineAnchor& anchor) { removeAnchor(anchor); };
    config.leftBookmarks = bookmarksFor(tab_.leftPath);
    config.rightBookmarks = bookmarksFor(tab_.rightPath);
    config.onToggleBookmark = [this](int line, bool isLeft, const QString& label) {
        toggleBookmark(line, isLeft, label);
    };
    config.onRenameBookmark = [this](int line, bool isLeft, const QString& label) {
        renameBookmark(line, isLeft, label);
    };
    config.onClearBookmarks = [this](std::optional<bool> isLeft) { clearBookmarks(isLeft); };
}

void TextComparePage::recomputeSilently() {
    recomputeDiff(true);
}

void TextComparePage::storeEditedLines(bool isLeft, const QStringList& lines) {
    const QString path = sidePath(isLeft);
    if (path.isEmpty() || isRemoteSide(path))
        return;
    state_.setTextBuffer(path, lines);
}

void TextComparePage::recordUndoSnapshot(bool isLeft, const QStringList& lines) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty())
        tabs_.pushUndoSnapshot(path, lines);
}

void TextComparePage::reevaluateEditedLine(bool isLeft, int lineIndex, const QStringList& lines) {
    if (isRemoteSide(sidePath(isLeft)))
        return;
    const auto sideLines = [&](bool left) -> std::optional<QStringList> {
        if (left == isLeft)
            return lines;
        if (std::optional<QStringList> buffer = state_.textBufferFor(sidePath(left)))
            return buffer;
        return left ? leftLines_ : rightLines_;
    };
    const std::optional<QStringList> left = sideLines(true);
    const std::optional<QStringList> right = sideLines(false);
    if (!left || !right || !rows_) {
        recomputeSilently();
        return;
    }
    std::optional<DiffRows> rebuilt =
        rebuildRow(lineIndex, isLeft, *left, *rows_, options_, *right);
    if (!rebuilt) {
        recomputeSilently();
        return;
    }
    rows_ = std::make_shared<const DiffRows>(std::move(*rebuilt));
    ++rowsReevaluated_;
    updateView();
}

std::optional<DiffRows> TextComparePage::rebuildRow(int lineIndex, bool isLeft,
                                                    const QStringList& leftLines,
                                                    const DiffRows& rows,
                                                    const DiffOptions& options,
                                                    const QStringList& rightLines) {
    const int target = lineIndex + 1;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const DiffLine& row) {
        return (isLeft ? row.leftLine : row.rightLine) == target;
    });
    if (found == rows.end() || found->status == DiffStatus::moved)
        return std::nullopt;
    const auto lineAt = [lineIndex](const QStringList& lines) -> std::optional<QString> {
        if (lineIndex < 0 || lineIndex >= lines.size())
            return std::nullopt;
        return lines[lineIndex];
    };
    DiffLine rebuilt;
    rebuilt.leftLine = found->leftLine;
    rebuilt.rightLine = found->rightLine;
    rebuilt.leftContent = isLeft ? lineAt(leftLines) : found->leftContent;
    rebuilt.rightContent = isLeft ? found->rightContent : lineAt(rightLines);
    if (found->status == DiffStatus::added || found->status == DiffStatus::removed) {
        rebuilt.status = found->status;
    } else {
        const bool equal =
            normalizeLineForCompare(rebuilt.leftContent.value_or(QString()), options) ==
            normalizeLineForCompare(rebuilt.rightContent.value_or(QString()), options);
        rebuilt.status = equal ? DiffStatus::same : DiffStatus::modified;
    }
    DiffRows copy = rows;
    copy[size_t(found - rows.begin())] = std::move(rebuilt);
    return copy;
}

void TextComparePage::undoEdit() {
    const std::optional<UndoEntry> entry = tabs_.popUndo();
    if (!entry)
        return;
    if (const std::optional<QStringList> current = state_.textBufferFor(entry->path))
        tabs_.pushRedo(entry->path, *current);
    state_.setTextBuffer(entry->path, entry->lines);
    recomputeSilently();
}

void TextComparePage::redoEdit() {
    const std::optional<UndoEntry> entry = tabs_.popRedo();
    if (!entry)
        return;
    if (const std::optional<QStringList> current = state_.textBufferFor(entry->path))
        tabs_.pushUndo(entry->path, *current);
    state_.setTextBuffer(entry->path, entry->lines);
    recomputeSilently();
}

void TextComparePage::addAnchor(const LineAnchor& anchor) {
    DiffOptionsChanges changes;
    changes.anchors = options_.anchors + QList<LineAnchor>{anchor};
    options_ = options_.copyWith(changes);
    updateView();
    recomputeDiff(false);
}

void TextComparePage::removeAnchor(const LineAnchor& anchor) {
    QList<LineAnchor> kept = options_.anchors;
    kept.removeAll(anchor);
    DiffOptionsChanges changes;
    changes.anchors = kept;
    options_ = options_.copyWith(changes);
    updateView();
    recomputeDiff(false);
}

LineBookmarks TextComparePage::bookmarksFor(const QString& path) const {
    return state_.bookmarksFor(path);
}

void TextComparePage::toggleBookmark(int line, bool isLeft, const QString& label) {
    const QString path = sidePath(isLeft);
    LineBookmarks marks = state_.bookmarksFor(path);
    const auto sameLine = [line](const LineBookmark& mark) { return mark.line == line; };
    if (std::any_of(marks.begin(), marks.end(), sameLine))
        marks.removeIf(sameLine);
    else
        marks.append(LineBookmark{line, label});
    state_.setBookmarks(path, marks); // the page follows through bookmarksChanged
}

void TextComparePage::renameBookmark(int line, bool isLeft, const QString& label) {
    const QString path = sidePath(isLeft);
    LineBookmarks marks = state_.bookmarksFor(path);
    const auto found = std::find_if(marks.begin(), marks.end(),
                                    [line](const LineBookmark& mark) { return mark.line == line; });
    if (found == marks.end())
        return;
    found->label = label;
    state_.setBookmarks(path, marks); // the page follows through bookmarksChanged
}

void TextComparePage::clearBookmarks(std::optional<bool> isLeft) {
    if (!isLeft || *isLeft)
        state_.removeBookmarks(tab_.leftPath);
    if (!isLeft || !*isLeft)
        state_.removeBookmarks(tab_.rightPath);
}

} // namespace kestrany
