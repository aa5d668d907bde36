#pragma once

// One open comparison (a tab) and the small path tests that decide what kind of
// tab a pair of sides becomes and how it is titled.

#include "model/comparison_type.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kestrany {

// A side's whole text before one edit; path is the side key whose text changed.
struct UndoEntry {
    QString path;
    QStringList lines;
    friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

inline constexpr int kUndoLimit = 200;

// Text-edit history of a tab, oldest entry first in each stack.
struct TabHistory {
    QList<UndoEntry> undoStack;
    QList<UndoEntry> redoStack;
};

// The values updateTab may change; each one not given stays as it is.
struct TabChange {
    std::optional<QString> title = std::nullopt;
    std::optional<QString> basePath = std::nullopt; // three-way tabs only
    std::optional<bool> identical = std::nullopt;
    std::optional<ComparisonType> type = std::nullopt; // ignored by archive, git and three-way tabs
    std::optional<QString> leftPath = std::nullopt;
    std::optional<QString> rightPath = std::nullopt;
};

// An immutable tab record. The kind-specific paths are meaningful for their type
// only: leftArchivePath and rightArchivePath for archive tabs (whose leftPath and
// rightPath start empty), repoPath for git tabs, basePath and outputPath for
// three-way tabs (whose leftPath and rightPath are the two changed versions).
//
// Copies share one history: updateTab replaces a tab by a copy, and the edits
// made before must still be undoable afterwards.
struct ComparisonTab {
    QString id; // creation time in microseconds since the epoch, unique in the process
    QString title;
    ComparisonType type = ComparisonType::file;
    QString leftPath;
    QString rightPath;
    bool identical = false;
    std::shared_ptr<TabHistory> history = std::make_shared<TabHistory>();

    QString leftArchivePath;
    QString rightArchivePath;
    QString repoPath;
    QString basePath;
    QString outputPath;
    // A merge that a version-control tool started and waits for. Its output
    // is that tool's, and the tool moves on once it is saved, so the tab is
    // never written to the autosave (a later start would offer to restore a
    // merge whose output path no longer means anything). Not stored.
    bool fromMergeStart = false;
    // A file tab over temporary copies (versions out of git, files extracted
    // from an archive) that are removed once the tab or its source closes:
    // neither autosaved nor listed among the recent comparisons, whose paths
    // would soon point at nothing. Not stored.
    bool onTemporaryCopies = false;

    // The same id and history with the given values replaced. Archive, git and
    // three-way tabs keep their type (their pages need their own paths); only a
    // three-way tab takes basePath.
    ComparisonTab copyWith(const TabChange& change) const;

    const QList<UndoEntry>& undoStack() const { return history->undoStack; }
    const QList<UndoEntry>& redoStack() const { return history->redoStack; }
};

// One opened pair, newest first in the list of recent comparisons.
struct RecentComparison {
    QString leftPath;
    QString rightPath;
    ComparisonType type = ComparisonType::file;
    QDateTime timestamp; // local time of the opening
    friend bool operator==(const RecentComparison&, const RecentComparison&) = default;
};

// The base name lower-cased ends in ".tar.gz" or ".tar.bz2", or has the
// extension zip, tar, gz, tgz or jar.
bool isArchivePath(const QString& path);
// The base name lower-cased has the extension xlsx.
bool isXlsxPath(const QString& path);
// A remote location's last path segment, else its host, else the text itself
// (also when the text does not read as a URI); any other side's base name.
QString displayName(const QString& side);
// Title from two base names: the one that is not empty, one name when both are
// equal, else "left ↔ right"; the empty text when both paths have no name.
QString tabTitleFromPaths(const QString& left, const QString& right);
// The left name, and " ↔ " and the right name when they differ.
QString joinedTitle(const QString& leftName, const QString& rightName);

} // namespace kestrany
