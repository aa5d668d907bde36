#pragma once

// The automatic update check after the window's first frame: at most once a
// day, only while the user wants it, never for a version the user skipped.

#include "update/release_feed.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace kestrany {

class AppSettings;

inline constexpr std::chrono::hours kAutomaticCheckInterval{24};

// True when no check ran yet, or the last one is a full day or more ago. A last
// check in the future (a clock set back) counts as recent.
bool automaticCheckDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now);

struct AutomaticCheckHooks {
    // The current time; the system clock in the program.
    std::function<QDateTime()> now;
    // False once the screen that started the check is gone: the check stops.
    std::function<bool()> stillShown;
    // A newer release the user has not skipped, with its changelog when it
    // could be fetched.
    std::function<void(const ReleaseInfo&)> offer;
};

// Waits for the settings to load, then checks when the setting allows it and a
// day has passed; stores the time of the check whatever its outcome.
void runAutomaticUpdateCheck(AppSettings& settings, ReleaseSource& source,
                             AutomaticCheckHooks hooks);

} // namespace kestrany
