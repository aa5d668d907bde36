#pragma once

// Preferences of someone who has accepted the user agreement and finished the
// tour and checks for updates by hand, so that nothing covers the window in
// tests about something else.

#include <QSettings>

namespace kestrany::testing {

struct ReturningUserStore : QSettings {
    explicit ReturningUserStore(const QString& path) : QSettings(path, QSettings::IniFormat) {
        setValue(QStringLiteral("eulaAccepted"), true);
        setValue(QStringLiteral("tutorialCompleted"), true);
        // Nor does an update check reach out to the network.
        setValue(QStringLiteral("autoCheckUpdates"), false);
    }
};

} // namespace kestrany::testing
