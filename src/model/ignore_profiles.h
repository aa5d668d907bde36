#pragma once

// Ignore profiles beyond their stored form: the options a profile stands for,
// the export file that carries profiles from one installation to another, and
// reading such a file back into the app state.

#include "diff/diff_types.h"
#include "model/diff_profile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kestrany {

class AppState;

inline constexpr const char* kProfilesExportFileName = "kestrany_profiles.json";

// The four ignore switches, the algorithm, moved-block detection and the
// patterns of the profile; no anchors, no languages, header filtering off.
DiffOptions profileToOptions(const DiffProfile& profile);

// A profile holding the same seven values of options under the given id and name.
DiffProfile profileFromOptions(const QString& id, const QString& name, const DiffOptions& options);

// A JSON string literal: quotation marks, reverse solidus and every control
// character escaped (\b \t \n \f \r by name, the others as \u00xx), a lone
// surrogate as \uxxxx; everything else as it is.
QString profileJsonString(const QString& text);

// The export file's text: "[" and "]" around the objects joined by ",\n";
// each object's nine members in field order, joined by ", ", each as
// "key": value. No newline at the end.
QString exportProfilesText(const QList<DiffProfile>& profiles);

// The path an export is written to: ".json" appended unless it already ends so.
QString exportPathWithExtension(const QString& path);

// Writes the export text to path as UTF-8 inside a save flow. Returns the
// reason on failure (the file could not be written, or another save flow is
// running); the file is replaced whole or not at all.
std::optional<QString> writeProfilesExport(const QString& path, const QList<DiffProfile>& profiles);

// What an import file yields: the profiles read in file order (elements that
// are not objects skipped), up to the first object that is no readable
// profile; error says why reading stopped, if it did.
struct ProfilesImportRead {
    QList<DiffProfile> profiles;
    std::optional<QString> error;
};
ProfilesImportRead readProfilesImport(const QByteArray& bytes);

struct ProfilesImportOutcome {
    int added = 0;
    std::optional<QString> error; // why the import stopped early, or failed before adding any
};

// Reads the file at path and appends its profiles to the state in file order,
// each under a fresh id (so importing a file twice adds its profiles twice,
// and a name already in the list is added beside it). Profiles added before a
// failing element stay; the error names the element.
ProfilesImportOutcome importProfilesFile(AppState& state, const QString& path);

} // namespace kestrany
