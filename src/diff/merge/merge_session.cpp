/*
 * Holds the rows of a merge and steers every change of their resolutions through one path: the new
 * rows are computed as a copy, compared with the current ones, and only stored after a snapshot
 * has gone onto the undo stack. Undo and redo move snapshots between the two stacks and write the
 * resolutions back by row position, so the history is valid only for the rows it was taken from.
 * The remaining code reads the inputs of a run and builds a key that tells whether they changed.
 */
#include "diff/merge/merge_session.h"

namespace kestrany {

namespace {

// The fields a run computes; resolutions are left out.
bool sameAlignment(const MergeLine& a, const MergeLine& b) {
    return a.baseLine == b.baseLine && a.leftLine == b.leftLine && a.rightLine == b.rightLine &&
           a.baseText == b.baseText && a.leftText == b.leftText && a.rightText == b.rightText &&
           a.status == b.status && a.changeGroup == b.changeGroup;
}

void pushLimited(QList<MergeSnapshot>& stack, MergeSnapshot snapshot) {
    // The limit is applied after the append, so a 201st snapshot pushes out the first.
    stack.append(std::move(snapshot));
    while (stack.size() > kMergeHistoryLimit)
        stack.removeFirst();
}

} // namespace

bool MergeSession::takeComputedRows(const MergeRows& computed) {
    // Rows that are still empty never count as aligned, so a first run always goes through
    // autoResolve.
    bool aligned = !rows_.isEmpty() && rows_.size() == computed.size();
    for (qsizetype i = 0; aligned && i < computed.size(); ++i)
        aligned = sameAlignment(rows_.at(i), computed.at(i));
    if (aligned)
        return true;
    rows_ = autoResolve(computed);
    clearHistory();
    return false;
}

MergeSnapshot MergeSession::snapshot() const {
    MergeSnapshot taken{assembleMergedText(rows_), {}};
    taken.resolutions.reserve(rows_.size());
    for (const MergeLine& row : rows_)
        taken.resolutions.append(RowResolution{row.resolvedLines, row.acceptMode});
    return taken;
}

void MergeSession::restore(const MergeSnapshot& snapshot) {
    // Snapshots are only kept while the rows they describe are shown.
    for (qsizetype i = 0; i < rows_.size() && i < snapshot.resolutions.size(); ++i) {
        rows_[i].resolvedLines = snapshot.resolutions.at(i).resolvedLines;
        rows_[i].acceptMode = snapshot.resolutions.at(i).acceptMode;
    }
}

void MergeSession::change(const MergeRows& next) {
    // Returning here also keeps the redo stack, which a choice without effect must not empty.
    if (next == rows_)
        return;
    pushLimited(undo_, snapshot());
    redo_.clear();
    rows_ = next;
}

void MergeSession::applyResolution(int changeGroup, AcceptMode mode) {
    change(resolveGroup(rows_, changeGroup, mode));
}

void MergeSession::clearResolution(int changeGroup) {
    change(clearGroup(rows_, changeGroup));
}

void MergeSession::editOutputLine(int rowIndex, int lineInRow, const QString& text) {
    // The qualified name is needed because the member function hides the free one.
    change(kestrany::editOutputLine(rows_, rowIndex, lineInRow, text));
}

bool MergeSession::undo() {
    if (undo_.isEmpty())
        return false;
    // The current state has to be saved before restore overwrites it, or redo could not return to
    // it.
    pushLimited(redo_, snapshot());
    restore(undo_.takeLast());
    return true;
}

bool MergeSession::redo() {
    if (redo_.isEmpty())
        return false;
    pushLimited(undo_, snapshot());
    restore(redo_.takeLast());
    return true;
}

void MergeSession::clearHistory() {
    undo_.clear();
    redo_.clear();
}

QString pathOf(const MergeInputPaths& paths, MergeSide side) {
    switch (side) {
    case MergeSide::base:
        return paths.base;
    case MergeSide::left:
        return paths.left;
    case MergeSide::right:
        return paths.right;
    }
    return {};
}

QString mergeCacheKey(const MergeInputPaths& paths, const BufferIdentity& identity) {
    QStringList parts;
    for (MergeSide side : {MergeSide::base, MergeSide::left, MergeSide::right}) {
        const QString path = pathOf(paths, side);
        // The empty check keeps an unset input from matching an unset output. With base "b", left
        // and output "o", right "r" and only r's buffer known as 7, the key is
        // "b#local|o#output|r#7".
        if (!path.isEmpty() && path == paths.output) {
            parts.append(path + QStringLiteral("#output"));
            continue;
        }
        const std::optional<QString> id = identity ? identity(path) : std::nullopt;
        parts.append(path + QLatin1Char('#') + (id ? *id : QStringLiteral("local")));
    }
    return parts.join(QLatin1Char('|'));
}

std::optional<QStringList> MergeInputPins::linesFor(MergeSide side, const MergeInputPaths& paths,
                                                    const Reader& buffer, const Reader& readFile) {
    const QString path = pathOf(paths, side);
    std::optional<Pin>& pin = pins_[int(side)];
    // A pin holds only for the path it was taken from; a new path is read afresh.
    if (pin && pin->path != path)
        pin.reset();
    if (pin)
        return pin->lines;
    std::optional<QStringList> lines = buffer ? buffer(path) : std::nullopt;
    if (!lines && readFile)
        lines = readFile(path);
    // A failed read leaves the side unpinned, so the next call tries again.
    if (lines && !path.isEmpty() && path == paths.output)
        pin = Pin{path, *lines};
    return lines;
}

} // namespace kestrany
