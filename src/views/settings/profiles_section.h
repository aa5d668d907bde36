#pragma once

// The settings screen's list of ignore profiles: one row per profile with its
// default mark, edit and delete buttons, and the add, export and import
// buttons below. It follows the profiles of the app state and changes them
// only through the app state's operations.

#include "model/diff_profile.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace kestrany {

class AppState;
class SettingsChipButton;

struct ProfilesSectionServices {
    // A .json file to import; empty when cancelled.
    std::function<QString(QWidget* parent)> pickImportFile;
    // Where to export, the dialog proposing suggestedName; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& suggestedName)> pickExportPath;
    // True when the user confirms deleting the profile of that name.
    std::function<bool(QWidget* parent, const QString& name)> confirmDelete;
    // Opens the profile editor on the profile, or for a new one without.
    std::function<void(QWidget* parent, AppState& state, const std::optional<DiffProfile>& profile)>
        editProfile;
    // File dialogs filtered to .json and the program's own dialogs.
    static ProfilesSectionServices system();
};

class ProfilesSection : public QWidget {
    Q_OBJECT
  public:
    ProfilesSection(AppState& state, ProfilesSectionServices services, QWidget* parent = nullptr);

    // The export and import buttons' actions.
    void exportProfiles();
    void importProfiles();

  private:
    void followState();
    void rebuildList();
    void openEditor(const std::optional<DiffProfile>& profile);

    AppState& state_;
    ProfilesSectionServices services_;
    QVBoxLayout* list_ = nullptr;
    SettingsChipButton* export_ = nullptr;
    // What the list shows; the app state notifies for much else.
    QList<DiffProfile> shown_;
    std::optional<QString> shownDefault_;
};

} // namespace kestrany
