#pragma once

// Preferences of someone who has accepted the user agreement and finished the
// tour, so that neither covers the window in tests about something else.

#include <QSettings>

namespace kestrany::testing {

struct ReturningUserStore : QSettings {
    explicit ReturningUserStore(const QString& path) : QSettings(path, QSettings::IniFormat) {
        setValue(QStringLiteral("eulaAccepted"), true);
        setValue(QStringLiteral("tutorialCompleted"), true);
    }
};

} // namespace kestrany::testing
