#pragma once

// The settings screen's Finder Quick Actions section: the description, and the
// buttons that install and remove the two Quick Actions, with the outcome in a
// coloured box below. The work runs on the thread pool; while it runs both
// buttons show the busy ring and do nothing.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kestrany {

class SettingsChipButton;

struct QuickActionsSectionState {
    bool busy = false;
    std::optional<QString> message;
    bool error = false;
};

class QuickActionsSection : public QWidget {
    Q_OBJECT
  public:
    // Each returns nothing on success or the failure text; run off the UI thread.
    struct Services {
        std::function<std::optional<QString>()> install;
        std::function<std::optional<QString>()> remove;
        // Installs for the running executable (or APPIMAGE) under the user's home.
        static Services system();
    };

    explicit QuickActionsSection(Services services = Services::system(), QWidget* parent = nullptr);

    const QuickActionsSectionState& state() const { return state_; }
    void registerQuickActions();
    void removeQuickActions();

  private:
    void run(const std::function<std::optional<QString>()>& work, const QString& success);
    void refresh();

    Services services_;
    QuickActionsSectionState state_;
    SettingsChipButton* register_ = nullptr;
    SettingsChipButton* remove_ = nullptr;
    QWidget* messageBox_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace kestrany
