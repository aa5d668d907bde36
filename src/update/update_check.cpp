/*
 * Runs one check as a chain: wait for the settings, test whether a check is due, fetch the feed,
 * fetch the changelog, make the offer. The hooks are copied from step to step, and stillShown() is
 * asked again after each wait because the screen may have gone meanwhile.
 */
#include "update/update_check.h"

#include "model/app_settings.h"

#include <QPointer>

namespace kestrany {

bool automaticCheckDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now) {
    if (!lastCheck)
        return true;
    // A last check in the future gives a negative span, which stays below the 86,400,000 ms of a
    // day.
    const qint64 elapsedMs = lastCheck->msecsTo(now);
    return elapsedMs >= std::chrono::milliseconds(kAutomaticCheckInterval).count();
}

namespace {

void checkWhenLoaded(AppSettings& settings, ReleaseSource& source, AutomaticCheckHooks hooks) {
    if (!hooks.stillShown() || !settings.autoCheckUpdates())
        return;
    if (!automaticCheckDue(settings.lastUpdateCheck(), hooks.now()))
        return;
    // The settings may be destroyed during the request, hence the guard. The source is captured by
    // plain reference and must outlive the chain.
    const QPointer<AppSettings> guard(&settings);
    source.fetchLatestRelease([guard, &source, hooks](std::optional<ReleaseInfo> release) {
        if (!guard)
            return;
        // Recorded for every outcome: a failing feed is not asked again today.
        guard->setLastUpdateCheck(hooks.now());
        if (!release || !hooks.stillShown())
            return;
        if (guard->skippedUpdateVersion() == release->version)
            return;
        source.fetchChangelog(release->changelogUrl,
                              [hooks, release = *release](std::optional<QString> text) mutable {
                                  if (!hooks.stillShown())
                                      return;
                                  // A changelog that could not be fetched leaves this empty, and
                                  // the release is still offered.
                                  release.changelog = std::move(text);
                                  hooks.offer(release);
                              });
    });
}

} // namespace

void runAutomaticUpdateCheck(AppSettings& settings, ReleaseSource& source,
                             AutomaticCheckHooks hooks) {
    if (!hooks.stillShown())
        return;
    if (settings.isLoaded()) {
        checkWhenLoaded(settings, source, std::move(hooks));
        return;
    }
    // The settings object is both sender and context, so the captured reference cannot outlive it.
    // The connection ends after one signal, so a later reload starts no second check.
    QObject::connect(
        &settings, &AppSettings::loadFinished, &settings,
        [&settings, &source, hooks] { checkWhenLoaded(settings, source, hooks); },
        Qt::SingleShotConnection);
}

} // namespace kestrany
