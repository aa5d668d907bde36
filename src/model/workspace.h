#pragma once

// Workspace files: the open tabs by kind and paths (titles, ids, identical marks,
// history and buffers are not kept), as indented UTF-8 JSON with the extension
// ".kestrany". The autosave file has the same form. Also the stored form of the
// recent comparisons.

#include "model/comparison_tab.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace kestrany {

inline constexpr int kWorkspaceVersion = 1;
inline constexpr const char* kWorkspaceExtension = ".kestrany";
inline constexpr const char* kAutosaveFileName = "kestrany_autosave.kestrany";

struct WorkspaceData {
    QList<QJsonObject> tabs; // the tab objects as stored, in tab order
    int activeIndex = 0;
};

// "2024-05-01T09:30:00.250" with three more digits when the microseconds are not
// zero; UTC with a trailing "Z", else local time without it.
QString isoTimestamp(int64_t microsSinceEpoch, bool utc);

// The whole document with its members in file order ("version", "savedAt",
// "activeIndex", "tabs"), indented by two spaces, "savedAt" being now.
QByteArray workspaceToJson(const QList<ComparisonTab>& tabs, int activeIndex);

// Rejects (nothing, reason in *error) a version above 1, a "version" or
// "activeIndex" that is no number, and "tabs" that is not a list of objects.
std::optional<WorkspaceData> parseWorkspace(const QJsonObject& object, QString* error = nullptr);

// The path with ".kestrany" appended unless it already ends with it.
QString workspaceFilePath(const QString& path);
// Writes the document to workspaceFilePath(path) as a user's file: must run inside
// WriteGuard::run. Throws UserFileWriteError. Returns the path written.
QString saveWorkspaceFile(const QString& path, const QList<ComparisonTab>& tabs, int activeIndex);
// Nothing on any failure (missing, unreadable, bad JSON, not an object, rejected).
std::optional<WorkspaceData> readWorkspaceFile(const QString& path);

// "kestrany_autosave.kestrany" in the per-user runtime folder; nothing when that
// folder cannot be made private.
std::optional<QString> autosavePath();

// The "recentComparisons" preference: compact JSON, newest first, each object with
// "leftPath", "rightPath", "type", "timestamp".
QString recentComparisonsToJsonText(const QList<RecentComparison>& list);
// Fails (nothing, reason in *error) unless the text is a list of objects whose four
// members are texts and whose timestamp reads as ISO 8601.
std::optional<QList<RecentComparison>> recentComparisonsFromJsonText(const QString& text,
                                                                     QString* error = nullptr);

} // namespace kestrany
