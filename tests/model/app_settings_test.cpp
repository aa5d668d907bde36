/*
 * Checks the application's settings object against a temporary QSettings store, from first load to
 * the next start. Loading reads, clamps and defaults values without writing them back; a setter
 * compares where it must, updates memory, notifies and then writes its key. Tests either build
 * their own object, to watch the load itself, or call loaded() for one that is already loaded and
 * whose notifications are counted from then on. The tutorial tests add a small state machine whose
 * step lives in memory while its completion is stored.
 */
#include "model/app_settings.h"
#include "settings_fixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::TempSettings;

namespace {

// Turns a key constant into the QString that QSettings expects.
QString k(const char* key) {
    return QString::fromLatin1(key);
}

// prefs_ is declared before settings_ and so is destroyed after it, which matters because
// settings_ works on a pointer to the store inside prefs_.
class AppSettingsTest : public ::testing::Test {
  protected:
    // A loaded AppSettings over the fixture's store, counting its notifications.
    AppSettings& loaded() {
        // A second call in the same test would destroy the first object, leaving earlier
        // references to it dangling.
        settings_ = std::make_unique<AppSettings>(&prefs_.store());
        settings_->loadSettings();
        // Connected after the load, so the notification from loading is not counted and tests
        // start from zero.
        QObject::connect(settings_.get(), &AppSettings::changed, [this] { ++notifications_; });
        return *settings_;
    }

    TempSettings prefs_;
    std::unique_ptr<AppSettings> settings_;
    int notifications_ = 0;
};

TEST_F(AppSettingsTest, DefaultsBeforeAndAfterLoadingAnEmptyStore) {
    AppSettings settings(&prefs_.store());
    int notifications = 0;
    QObject::connect(&settings, &AppSettings::changed, [&] { ++notifications; });
    // The first pass checks the values before loading and ends by running the queued load; the
    // second repeats the same checks on the loaded object. An empty store must therefore give the
    // same answers as no load at all.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(settings.themeMode(), ThemeMode::system);
        EXPECT_TRUE(settings.syntaxHighlighting());
        EXPECT_FALSE(settings.eulaAccepted());
        EXPECT_FALSE(settings.tutorialCompleted());
        EXPECT_FALSE(settings.tutorialStep().has_value());
        EXPECT_TRUE(settings.showMinimap());
        EXPECT_TRUE(settings.autoCheckUpdates());
        EXPECT_FALSE(settings.skippedUpdateVersion().has_value());
        EXPECT_FALSE(settings.lastUpdateCheck().has_value());
        EXPECT_EQ(settings.fontSize(), 13.0);
        EXPECT_EQ(settings.externalEditor(), QString());
        EXPECT_EQ(settings.remoteWatchIntervalSeconds(), 60);
        EXPECT_FALSE(settings.locale().has_value());
        if (pass == 0) {
            // The load is queued, never run inside the constructor.
            EXPECT_FALSE(settings.isLoaded());
            QCoreApplication::processEvents();
            EXPECT_TRUE(settings.isLoaded());
            // Loading notifies even though no value differed from its default.
            EXPECT_EQ(notifications, 1);
        }
    }
    // Loading writes nothing back, not even the defaults.
    EXPECT_TRUE(prefs_.store().allKeys().isEmpty());
}

// There are three chances to load here: two direct calls and the one queued by the constructor.
// The first does the work and the other two must stay silent.
TEST_F(AppSettingsTest, LoadRunsOnceAndNotifiesOnce) {
    AppSettings settings(&prefs_.store());
    int notifications = 0;
    int finished = 0;
    QObject::connect(&settings, &AppSettings::changed, [&] { ++notifications; });
    QObject::connect(&settings, &AppSettings::loadFinished, [&] { ++finished; });
    settings.loadSettings();
    settings.loadSettings();
    QCoreApplication::processEvents(); // the queued load finds it done
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(finished, 1);
}

// A number outside the range is pulled to the nearest limit, 10 to 20 for the font and 5 to 600
// for the watch interval, while a value that cannot be used falls back to the default. The text
// "nan" does convert to a double, so it needs its own check: NaN compares false with both limits.
// 99999999999 does not fit an int, yet it must end at 600 and not at the default 60.
TEST_F(AppSettingsTest, StoredValuesAreReadAndClamped) {
    const struct {
        const char* name;
        const char* key;
        QVariant stored;
        std::function<bool(const AppSettings&)> check;
    } cases[] = {
        {"font size above range", SettingsKey::fontSize, 25.0,
         [](const AppSettings& s) { return s.fontSize() == 20.0; }},
        {"font size below range", SettingsKey::fontSize, 8.0,
         [](const AppSettings& s) { return s.fontSize() == 10.0; }},
        {"font size in range", SettingsKey::fontSize, 14.5,
         [](const AppSettings& s) { return s.fontSize() == 14.5; }},
        {"font size not a number", SettingsKey::fontSize, QStringLiteral("big"),
         [](const AppSettings& s) { return s.fontSize() == 13.0; }},
        {"font size nan", SettingsKey::fontSize, QStringLiteral("nan"),
         [](const AppSettings& s) { return s.fontSize() == 13.0; }},
        {"watch interval below range", SettingsKey::remoteWatchIntervalSeconds, 2,
         [](const AppSettings& s) { return s.remoteWatchIntervalSeconds() == 5; }},
        {"watch interval above range", SettingsKey::remoteWatchIntervalSeconds, 1000,
         [](const AppSettings& s) { return s.remoteWatchIntervalSeconds() == 600; }},
        {"watch interval beyond int", SettingsKey::remoteWatchIntervalSeconds,
         QStringLiteral("99999999999"),
         [](const AppSettings& s) { return s.remoteWatchIntervalSeconds() == 600; }},
        {"watch interval negative", SettingsKey::remoteWatchIntervalSeconds, -30,
         [](const AppSettings& s) { return s.remoteWatchIntervalSeconds() == 5; }},
        {"watch interval in range", SettingsKey::remoteWatchIntervalSeconds, 120,
         [](const AppSettings& s) { return s.remoteWatchIntervalSeconds() == 120; }},
        {"theme unknown", SettingsKey::themeMode, QStringLiteral("blue"),
         [](const AppSettings& s) { return s.themeMode() == ThemeMode::system; }},
        {"theme dark", SettingsKey::themeMode, QStringLiteral("dark"),
         [](const AppSettings& s) { return s.themeMode() == ThemeMode::dark; }},
        {"theme light", SettingsKey::themeMode, QStringLiteral("light"),
         [](const AppSettings& s) { return s.themeMode() == ThemeMode::light; }},
        {"theme in another case", SettingsKey::themeMode, QStringLiteral("Dark"),
         [](const AppSettings& s) { return s.themeMode() == ThemeMode::system; }},
        {"locale empty", SettingsKey::locale, QString(),
         [](const AppSettings& s) { return !s.locale().has_value(); }},
        {"locale ja", SettingsKey::locale, QStringLiteral("ja"),
         [](const AppSettings& s) { return s.locale() == QStringLiteral("ja"); }},
        {"last check not a date", SettingsKey::lastUpdateCheck, QStringLiteral("yesterday"),
         [](const AppSettings& s) { return !s.lastUpdateCheck().has_value(); }},
        {"last check a date", SettingsKey::lastUpdateCheck,
         QStringLiteral("2025-03-01T10:15:00.123"),
         [](const AppSettings& s) {
             // The optional is tested before it is dereferenced. The stored text names no time
             // zone, so it is read as local time, as is the QDateTime built here.
             return s.lastUpdateCheck() &&
                    *s.lastUpdateCheck() == QDateTime(QDate(2025, 3, 1), QTime(10, 15, 0, 123));
         }},
        {"skipped version kept as is", SettingsKey::skippedUpdateVersion, QStringLiteral(" 2.1.0 "),
         [](const AppSettings& s) {
             return s.skippedUpdateVersion() == QStringLiteral(" 2.1.0 ");
         }},
        {"syntax colouring off", SettingsKey::syntaxHighlighting, false,
         [](const AppSettings& s) { return !s.syntaxHighlighting(); }},
        {"minimap off", SettingsKey::showMinimap, false,
         [](const AppSettings& s) { return !s.showMinimap(); }},
        {"update checks off", SettingsKey::autoCheckUpdates, false,
         [](const AppSettings& s) { return !s.autoCheckUpdates(); }},
        {"agreement accepted", SettingsKey::eulaAccepted, true,
         [](const AppSettings& s) { return s.eulaAccepted(); }},
        {"tutorial completed", SettingsKey::tutorialCompleted, true,
         [](const AppSettings& s) { return s.tutorialCompleted() && !s.tutorialStep(); }},
        {"external editor", SettingsKey::externalEditor, QStringLiteral("code -w"),
         [](const AppSettings& s) { return s.externalEditor() == QStringLiteral("code -w"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps one key from affecting the next. It is declared before
        // the settings object so that it outlives it.
        TempSettings prefs;
        prefs.store().setValue(k(c.key), c.stored);
        // The object is built on the reopened store rather than the one setValue was called on, as
        // it would be after a restart.
        AppSettings settings(&prefs.reopen());
        settings.loadSettings();
        EXPECT_TRUE(c.check(settings));
        // A clamped or defaulted value is not written back by the load.
        EXPECT_EQ(prefs.store().value(k(c.key)).toString(), c.stored.toString());
    }
}

// Setters fall into three groups. Most compare the clamped value with the current one and do
// nothing when they match; the theme and the agreement notify and write even when nothing changed;
// the skipped version and the last check are written without any notification.
TEST_F(AppSettingsTest, SettersNotifyOnlyOnEffectiveChangesAndWriteTheirKey) {
    AppSettings& s = loaded();
    QSettings& store = prefs_.store();
    // The steps run in order on one object and build on each other, so moving or removing one
    // changes what later ones expect. Font 30 leaves 20, which is why 25, clamped to 20 as well,
    // counts as no change. The "unchanged" steps must come before the ones that switch a value
    // off.
    const struct {
        const char* name;
        std::function<void()> call;
        int notifications;
        const char* key;
        QVariant stored; // invalid: the key stays unwritten
    } steps[] = {
        {"font 30 clamps to 20", [&] { s.setFontSize(30); }, 1, SettingsKey::fontSize, 20.0},
        {"font 25 clamps to the current 20",
         [&] {
             // The earlier step already stored 20. Removing the key makes a needless write
             // visible, since the key would then reappear.
             store.remove(k(SettingsKey::fontSize));
             s.setFontSize(25);
         },
         0, SettingsKey::fontSize, QVariant()},
        {"font 11.5", [&] { s.setFontSize(11.5); }, 1, SettingsKey::fontSize, 11.5},
        {"font nan ignored", [&] { s.setFontSize(std::nan("")); }, 0, SettingsKey::fontSize, 11.5},
        {"watch 0 clamps to 5", [&] { s.setRemoteWatchInterval(0); }, 1,
         SettingsKey::remoteWatchIntervalSeconds, 5},
        {"watch 0 again: already 5",
         [&] {
             // Same approach as for the font: the current value is already 5, so the removed key
             // must stay missing.
             store.remove(k(SettingsKey::remoteWatchIntervalSeconds));
             s.setRemoteWatchInterval(0);
         },
         0, SettingsKey::remoteWatchIntervalSeconds, QVariant()},
        {"watch 100000 clamps to 600", [&] { s.setRemoteWatchInterval(100000); }, 1,
         SettingsKey::remoteWatchIntervalSeconds, 600},
        {"syntax unchanged", [&] { s.setSyntaxHighlighting(true); }, 0,
         SettingsKey::syntaxHighlighting, QVariant()},
        {"syntax off", [&] { s.setSyntaxHighlighting(false); }, 1, SettingsKey::syntaxHighlighting,
         false},
        {"minimap unchanged", [&] { s.setShowMinimap(true); }, 0, SettingsKey::showMinimap,
         QVariant()},
        {"minimap off", [&] { s.setShowMinimap(false); }, 1, SettingsKey::showMinimap, false},
        {"update checks unchanged", [&] { s.setAutoCheckUpdates(true); }, 0,
         SettingsKey::autoCheckUpdates, QVariant()},
        {"update checks off", [&] { s.setAutoCheckUpdates(false); }, 1,
         SettingsKey::autoCheckUpdates, false},
        {"theme to the current mode still applies", [&] { s.setThemeMode(ThemeMode::system); }, 1,
         SettingsKey::themeMode, QStringLiteral("system")},
        {"theme dark", [&] { s.setThemeMode(ThemeMode::dark); }, 1, SettingsKey::themeMode,
         QStringLiteral("dark")},
        {"locale pt-BR", [&] { s.setLocale(QStringLiteral("pt-BR")); }, 1, SettingsKey::locale,
         QStringLiteral("pt-BR")},
        {"locale none stores the empty text", [&] { s.setLocale(std::nullopt); }, 1,
         SettingsKey::locale, QString()},
        {"editor unchanged", [&] { s.setExternalEditor(QString()); }, 0,
         SettingsKey::externalEditor, QVariant()},
        {"editor set", [&] { s.setExternalEditor(QStringLiteral("vim")); }, 1,
         SettingsKey::externalEditor, QStringLiteral("vim")},
        {"skipped version: stored, silent",
         [&] { s.setSkippedUpdateVersion(QStringLiteral("2.0")); }, 0,
         SettingsKey::skippedUpdateVersion, QStringLiteral("2.0")},
        {"last check: stored, silent",
         [&] { s.setLastUpdateCheck(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)); }, 0,
         SettingsKey::lastUpdateCheck, QStringLiteral("2026-01-02T03:04:05.006Z")},
        {"agreement", [&] { s.setEulaAccepted(); }, 1, SettingsKey::eulaAccepted, true},
        {"agreement again still applies", [&] { s.setEulaAccepted(); }, 1,
         SettingsKey::eulaAccepted, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Reset for each step, so the expected numbers are per call and not running totals.
        notifications_ = 0;
        step.call();
        EXPECT_EQ(notifications_, step.notifications);
        const QVariant value = store.value(k(step.key));
        // An invalid variant means the key is absent. A null test would not do, because the empty
        // text stored for "locale none" is a null QString inside a valid variant.
        if (!step.stored.isValid()) {
            EXPECT_FALSE(value.isValid());
        } else {
            EXPECT_EQ(value, step.stored);
        }
    }
    // These are the values the steps leave behind. The font is still 11.5 because NaN was ignored,
    // and the locale is unset although its key exists with empty text.
    EXPECT_EQ(s.fontSize(), 11.5);
    EXPECT_EQ(s.remoteWatchIntervalSeconds(), 600);
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);
    EXPECT_FALSE(s.locale().has_value());
    EXPECT_EQ(s.skippedUpdateVersion(), QStringLiteral("2.0"));
}

// Pins the order inside a setter: the member changes first, then listeners run, then the store is
// written. A listener must read the new value from the settings object, because the store still
// has the old state.
TEST_F(AppSettingsTest, ListenersRunBeforeTheStoreIsWritten) {
    AppSettings& s = loaded();
    // Starts as a valid value, so the check for an invalid one below fails if the listener never
    // ran.
    QVariant seenInStore = QStringLiteral("unset");
    double seenSize = 0;
    QObject::connect(&s, &AppSettings::changed, [&] {
        seenSize = s.fontSize();
        seenInStore = prefs_.store().value(k(SettingsKey::fontSize));
    });
    s.setFontSize(17);
    EXPECT_EQ(seenSize, 17.0);
    EXPECT_FALSE(seenInStore.isValid());
    EXPECT_EQ(prefs_.store().value(k(SettingsKey::fontSize)).toDouble(), 17.0);
}

TEST_F(AppSettingsTest, SavedValuesSurviveTheNextStart) {
    // The time includes 10 milliseconds, so storing whole seconds would fail the comparison after
    // reloading.
    const QDateTime lastCheck(QDate(2026, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    {
        AppSettings& s = loaded();
        // The values differ from the defaults, since a setter given its current value may skip the
        // write and a default read back would prove nothing.
        s.setThemeMode(ThemeMode::light);
        s.setSyntaxHighlighting(false);
        s.setShowMinimap(false);
        s.setAutoCheckUpdates(false);
        s.setLocale(QStringLiteral("de"));
        s.setFontSize(18.5);
        s.setExternalEditor(QStringLiteral("subl --wait"));
        s.setRemoteWatchInterval(45);
        s.setSkippedUpdateVersion(QStringLiteral("3.1.4"));
        s.setLastUpdateCheck(lastCheck);
        s.setEulaAccepted();
        s.startTutorial();
        s.nextTutorialStep();
        s.finishTutorial();
        // Destroys the first object before the store is reopened, so what follows can come from
        // the store alone. The reference s is invalid from here and goes out of scope with the
        // block.
        settings_.reset();
    }
    AppSettings again(&prefs_.reopen());
    again.loadSettings();
    EXPECT_EQ(again.themeMode(), ThemeMode::light);
    EXPECT_FALSE(again.syntaxHighlighting());
    EXPECT_FALSE(again.showMinimap());
    EXPECT_FALSE(again.autoCheckUpdates());
    EXPECT_EQ(again.locale(), QStringLiteral("de"));
    EXPECT_EQ(again.fontSize(), 18.5);
    EXPECT_EQ(again.externalEditor(), QStringLiteral("subl --wait"));
    EXPECT_EQ(again.remoteWatchIntervalSeconds(), 45);
    EXPECT_EQ(again.skippedUpdateVersion(), QStringLiteral("3.1.4"));
    // Stops the test on an empty optional, which the next line would otherwise dereference.
    ASSERT_TRUE(again.lastUpdateCheck().has_value());
    EXPECT_EQ(*again.lastUpdateCheck(), lastCheck);
    EXPECT_TRUE(again.eulaAccepted());
    EXPECT_TRUE(again.tutorialCompleted());
    EXPECT_FALSE(again.tutorialStep().has_value());
}

// Compares the full set of keys, so both a setting that is no longer written and a stray new key
// fail. A new stored setting has to be added to the calls and to the expected list.
TEST_F(AppSettingsTest, StoreHoldsExactlyTheSettingsKeys) {
    AppSettings& s = loaded();
    // Values equal to the defaults would not do here: setting the highlighting to true, for
    // example, writes nothing and its key would be missing.
    s.setThemeMode(ThemeMode::dark);
    s.setSyntaxHighlighting(false);
    s.setShowMinimap(false);
    s.setAutoCheckUpdates(false);
    s.setLocale(QStringLiteral("fr"));
    s.setFontSize(12);
    s.setExternalEditor(QStringLiteral("e"));
    s.setRemoteWatchInterval(30);
    s.setSkippedUpdateVersion(QStringLiteral("1"));
    s.setLastUpdateCheck(QDateTime::currentDateTimeUtc());
    s.setEulaAccepted();
    s.startTutorial();
    s.finishTutorial();
    // Both lists are sorted, so neither the store's order nor the order of the constants matters.
    QStringList keys = prefs_.store().allKeys();
    keys.sort();
    QStringList expected = {
        k(SettingsKey::themeMode),
        k(SettingsKey::syntaxHighlighting),
        k(SettingsKey::showMinimap),
        k(SettingsKey::autoCheckUpdates),
        k(SettingsKey::locale),
        k(SettingsKey::fontSize),
        k(SettingsKey::externalEditor),
        k(SettingsKey::remoteWatchIntervalSeconds),
        k(SettingsKey::skippedUpdateVersion),
        k(SettingsKey::lastUpdateCheck),
        k(SettingsKey::eulaAccepted),
        k(SettingsKey::tutorialCompleted),
    };
    expected.sort();
    // The tutorial's step is never stored.
    EXPECT_EQ(keys, expected);
}

// The tutorial has five steps, 0 to 4, and an empty step means that it is not running. Moving on
// from step 4 ends it.
TEST_F(AppSettingsTest, TutorialSteps) {
    AppSettings& s = loaded();
    s.nextTutorialStep();
    s.previousTutorialStep();
    EXPECT_EQ(notifications_, 0) << "no tutorial runs";
    EXPECT_FALSE(s.tutorialStep().has_value());

    s.startTutorial();
    // Comparing the optional with 0 also proves that it holds a value, since an empty one never
    // equals 0.
    EXPECT_EQ(s.tutorialStep(), 0);
    s.previousTutorialStep();
    EXPECT_EQ(s.tutorialStep(), 0);
    // The single notification is the one from startTutorial.
    EXPECT_EQ(notifications_, 1) << "previous at step 0 does nothing";

    // Walks to step 4, the last one, without leaving the tutorial.
    for (int step = 1; step <= 4; ++step) {
        s.nextTutorialStep();
        EXPECT_EQ(s.tutorialStep(), step);
    }
    s.previousTutorialStep();
    EXPECT_EQ(s.tutorialStep(), 3);
    s.nextTutorialStep();
    // Reaching step 4 is not completion; that takes one more move forward.
    EXPECT_FALSE(s.tutorialCompleted());
    notifications_ = 0;
    s.nextTutorialStep(); // the fifth from 0 ends it
    // Ending clears the step and sets the completed flag, yet listeners hear of both in one
    // notification.
    EXPECT_EQ(notifications_, 1);
    EXPECT_FALSE(s.tutorialStep().has_value());
    EXPECT_TRUE(s.tutorialCompleted());
    EXPECT_TRUE(prefs_.store().value(k(SettingsKey::tutorialCompleted)).toBool());
}

// Finishes from step 1, well before the last step, and expects the same end state as walking
// through to the end.
TEST_F(AppSettingsTest, FinishingAtAnyStepCompletesTheTutorial) {
    AppSettings& s = loaded();
    s.startTutorial();
    s.nextTutorialStep();
    s.finishTutorial();
    EXPECT_FALSE(s.tutorialStep().has_value());
    EXPECT_TRUE(s.tutorialCompleted());
    // Restarting after completion runs it again from 0.
    s.startTutorial();
    EXPECT_EQ(s.tutorialStep(), 0);
}

} // namespace
