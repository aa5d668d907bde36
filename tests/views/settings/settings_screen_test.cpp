/*
 * Drives the settings page through its real child widgets, found by object name, and checks the
 * outcome in the settings object, in the reread preferences file or in the remote controller. The
 * fixture stacks store, settings, controller and screen in that order, each using the ones before
 * it, and a simulated restart takes them down in reverse before the same file is read again.
 * Callbacks for pickers and sub-pages go into the services struct before the screen is built. The
 * remaining tests exercise the free rule functions and the small controls without a page.
 */
#include "views/settings/settings_screen.h"

#include "base/timers.h"
#include "model/app_settings.h"
#include "model/remote/remote_source_controller.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/hover_flag.h"
#include "ui/views/palette.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using namespace std::chrono_literals;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A miss is recorded as a non-fatal failure naming the widget, and null still comes back, so the
// caller decides whether it can go on.
template <typename T> T* child(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(s(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Looking the widget up as QAbstractButton lets switches, theme items and plain buttons share one
// helper. click() runs the handlers before it returns, and it does nothing on a disabled button.
void click(QWidget& root, const char* name) {
    if (auto* button = child<QAbstractButton>(root, name))
        button->click();
}

// Picks the entry by its stored data, not its visible text, so it works in whatever language the
// page is in. The assertions leave only this helper; the calling test carries on after a failure.
void choose(QWidget& root, const char* name, const QVariant& data) {
    auto* combo = child<QComboBox>(root, name);
    ASSERT_NE(combo, nullptr);
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << data.toString().toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex() called from code does not raise activated, which Qt keeps for a pick by
    // the user, so the signal is emitted by hand to reach a handler that listens for it.
    Q_EMIT combo->activated(index);
}

// Uses key events instead of setText(), so the field reports an edit by the user. The Backspace
// over the selection matters most when the new text is empty: keyClicks() then sends nothing, and
// the deletion is the only edit.
void retype(QWidget& root, const char* name, const QString& text) {
    auto* field = child<QLineEdit>(root, name);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// One preferences file; the screen, the settings object and the store are
// made over it and thrown away as a restart would.
class SettingsScreenTest : public ::testing::Test {
  protected:
    // The seed writes into the same QSettings that the settings object then reads, so it plays the
    // part of values left by an earlier run. An empty seed is skipped and leaves the defaults in
    // force.
    void open(std::function<void(QSettings&)> seed = {}) {
        store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
        if (seed)
            seed(*store_);
        settings_ = std::make_unique<AppSettings>(store_.get());
        // Loading has to come after the seed and before the screen, whose controls take their
        // starting state from the loaded values.
        settings_->loadSettings();
        remote_ = std::make_unique<RemoteSourceController>(&keychain_);
        screen_ = std::make_unique<SettingsScreen>(*settings_, remote_.get(), services_);
        screen_->resize(800, 1200);
        screen_->show();
    }

    // Destroys everything, then reads the file back as the next start does.
    AppSettings& restart() {
        // Users go before what they use: the screen refers to the settings and the controller, and
        // the settings hold a bare pointer to the store. Destroying the QSettings last writes its
        // pending values to the file.
        screen_.reset();
        remote_.reset();
        settings_.reset();
        store_.reset();
        // Only the store and the settings are made again. The screen and controller stay null
        // until the next open(), so widget pointers taken earlier must not be used after this.
        store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
        settings_ = std::make_unique<AppSettings>(store_.get());
        settings_->loadSettings();
        return *settings_;
    }

    // Valid only after open() and before restart(), since the pointer is null otherwise.
    SettingsScreen& screen() { return *screen_; }

    kestrany::testing::TempDir dir_;
    // Initialised from dir_, so it has to be declared after it.
    QString path_ = dir_.filePath(s("prefs.ini"));
    // Filled by a test before it calls open(); callbacks left alone stay empty.
    SettingsScreenServices services_;
    // Declared ahead of the controller that gets its address, so it is destroyed after it.
    MemorySecureStore keychain_;
    // The four pointers stand in the order open() fills them. Members are destroyed in reverse, so
    // a test that ends without restart() still drops the screen first and the store last.
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<RemoteSourceController> remote_;
    std::unique_ptr<SettingsScreen> screen_;
};

// One row of the persistence table: seed prepares the file and may be empty, change acts on the
// live page, and check receives the settings as reloaded afterwards.
struct PersistCase {
    const char* name;
    std::function<void(QSettings&)> seed;
    std::function<void(SettingsScreen&)> change;
    std::function<void(const AppSettings&)> check;
};

// Each row makes one gesture and then restarts, so a value passes only if it went from the control
// into the settings, out to the file and back through loadSettings(). Rows that seed the opposite
// value first, such as dark before system, show that the change overwrites a stored value and does
// not merely match a default.
TEST_F(SettingsScreenTest, EveryChangeOnTheScreenIsReadBackAfterARestart) {
    const QList<PersistCase> cases = {
        {"dark theme",
         {},
         [](SettingsScreen& w) { click(w, "themeItem_dark"); },
         [](const AppSettings& a) { EXPECT_EQ(a.themeMode(), ThemeMode::dark); }},
        {"light theme",
         {},
         [](SettingsScreen& w) { click(w, "themeItem_light"); },
         [](const AppSettings& a) { EXPECT_EQ(a.themeMode(), ThemeMode::light); }},
        {"system theme after dark", [](QSettings& q) { q.setValue(s("themeMode"), s("dark")); },
         [](SettingsScreen& w) { click(w, "themeItem_system"); },
         [](const AppSettings& a) { EXPECT_EQ(a.themeMode(), ThemeMode::system); }},
        {"syntax colouring off",
         {},
         [](SettingsScreen& w) { click(w, "syntaxHighlightingSwitch"); },
         [](const AppSettings& a) { EXPECT_FALSE(a.syntaxHighlighting()); }},
        {"syntax colouring back on",
         [](QSettings& q) { q.setValue(s("syntaxHighlighting"), false); },
         [](SettingsScreen& w) { click(w, "syntaxHighlightingSwitch"); },
         [](const AppSettings& a) { EXPECT_TRUE(a.syntaxHighlighting()); }},
        {"minimap off",
         {},
         [](SettingsScreen& w) { click(w, "showMinimapSwitch"); },
         [](const AppSettings& a) {
             // Nothing was seeded and a switch toggles, so one click giving false also shows that
             // the minimap starts switched on.
             EXPECT_FALSE(a.showMinimap());
             EXPECT_TRUE(a.syntaxHighlighting()); // the other switch untouched
         }},
        {"automatic update checks off",
         {},
         [](SettingsScreen& w) { click(w, "autoCheckUpdatesSwitch"); },
         [](const AppSettings& a) { EXPECT_FALSE(a.autoCheckUpdates()); }},
        {"German",
         {},
         [](SettingsScreen& w) { choose(w, "languageChoice", s("de")); },
         [](const AppSettings& a) { EXPECT_EQ(a.locale(), std::optional<QString>(s("de"))); }},
        {"English chosen over a stored Japanese",
         [](QSettings& q) { q.setValue(s("locale"), s("ja")); },
         [](SettingsScreen& w) { choose(w, "languageChoice", s("en")); },
         [](const AppSettings& a) { EXPECT_EQ(a.locale(), std::optional<QString>(s("en"))); }},
        {"watch every 30 s",
         {},
         [](SettingsScreen& w) { choose(w, "watchIntervalChoice", 30); },
         [](const AppSettings& a) { EXPECT_EQ(a.remoteWatchIntervalSeconds(), 30); }},
        {"watch every 5 min",
         {},
         [](SettingsScreen& w) { choose(w, "watchIntervalChoice", 300); },
         [](const AppSettings& a) { EXPECT_EQ(a.remoteWatchIntervalSeconds(), 300); }},
        {"editor typed with blanks around it",
         {},
         [](SettingsScreen& w) { retype(w, "externalEditorField", s("  code -w  ")); },
         [](const AppSettings& a) { EXPECT_EQ(a.externalEditor(), s("code -w")); }},
        {"editor cleared", [](QSettings& q) { q.setValue(s("externalEditor"), s("vim")); },
         [](SettingsScreen& w) { retype(w, "externalEditorField", QString()); },
         [](const AppSettings& a) { EXPECT_EQ(a.externalEditor(), QString()); }},
        {"anonymous FTP password",
         {},
         [](SettingsScreen& w) { retype(w, "ftpAnonymousPasswordField", s(" me@example.org ")); },
         [](const AppSettings& a) { EXPECT_EQ(a.ftpAnonymousPassword(), s("me@example.org")); }},
    };
    for (const PersistCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one path. Removing the file keeps a value stored by one row from deciding
        // the result of the next.
        QFile::remove(path_);
        open(row.seed);
        row.change(screen());
        // restart() destroys the page before it rereads the file, so the check cannot be satisfied
        // by state held only in memory.
        row.check(restart());
    }
}

TEST_F(SettingsScreenTest, BrowsingPutsThePickedPathInTheFieldAndACancelChangesNothing) {
    QString answer = s("/usr/bin/nano");
    // The callback reads answer by reference, so the one picker installed before open() can act
    // first as a cancelled dialog and then as a successful pick.
    services_.pickFile = [&](QWidget*) { return answer; };
    open([](QSettings& q) { q.setValue(s("externalEditor"), s("vim")); });
    auto* field = child<QLineEdit>(screen(), "externalEditorField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), s("vim")); // filled from the setting
    // An empty path is how the picker reports a cancel. Both the field and the setting have to
    // keep "vim".
    answer.clear();
    click(screen(), "externalEditorBrowse");
    EXPECT_EQ(field->text(), s("vim"));
    EXPECT_EQ(settings_->externalEditor(), s("vim"));
    answer = s("/usr/bin/nano");
    click(screen(), "externalEditorBrowse");
    EXPECT_EQ(field->text(), s("/usr/bin/nano"));
    // A path put in by the picker must be saved like a typed one, although no key event took
    // place. The restart destroys the page, so field is not used again.
    EXPECT_EQ(restart().externalEditor(), s("/usr/bin/nano"));
}

TEST_F(SettingsScreenTest, ControlsShowTheSettingsAndFollowTheirChanges) {
    open([](QSettings& q) {
        q.setValue(s("themeMode"), s("light"));
        q.setValue(s("locale"), s("ja"));
        q.setValue(s("showMinimap"), false);
        q.setValue(s("remoteWatchIntervalSeconds"), 45);
    });
    // The null test turns a missing item into false after child() has recorded the failure, so the
    // test goes on without a null access.
    auto selected = [&](const char* name) {
        auto* item = child<SettingsItem>(screen(), name);
        return item && item->isSelected();
    };
    EXPECT_TRUE(selected("themeItem_light"));
    EXPECT_FALSE(selected("themeItem_dark"));
    EXPECT_FALSE(selected("themeItem_system"));
    EXPECT_EQ(child<QComboBox>(screen(), "languageChoice")->currentData(), s("ja"));
    EXPECT_FALSE(child<QAbstractButton>(screen(), "showMinimapSwitch")->isChecked());
    // This key was not seeded, so the switch shows the default, which is on.
    EXPECT_TRUE(child<QAbstractButton>(screen(), "syntaxHighlightingSwitch")->isChecked());
    // 45 is not among the choices. It lies 15 from both 30 and 60, and a tie goes up, so the combo
    // shows 60.
    EXPECT_EQ(child<QComboBox>(screen(), "watchIntervalChoice")->currentData(), 60);

    int notifications = 0;
    QObject::connect(settings_.get(), &AppSettings::changed, [&] { ++notifications; });
    click(screen(), "themeItem_light"); // the selected one: stored again all the same
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(selected("themeItem_light"));
    settings_->setThemeMode(ThemeMode::dark); // from elsewhere
    EXPECT_TRUE(selected("themeItem_dark"));
    EXPECT_FALSE(selected("themeItem_light"));
    // Set directly on the settings object, without a click, to show that the open page listens for
    // changes and moves its switch.
    settings_->setShowMinimap(true);
    EXPECT_TRUE(child<QAbstractButton>(screen(), "showMinimapSwitch")->isChecked());
}

TEST_F(SettingsScreenTest, WithoutAStoredLanguageTheWindowsLanguageIsShown) {
    open();
    // Outside a window's scope the texts are English.
    EXPECT_EQ(child<QComboBox>(screen(), "languageChoice")->currentData(), s("en"));
    // Showing a language must not store one. The setting stays unset even though the combo has a
    // current entry.
    EXPECT_FALSE(settings_->locale().has_value());
}

TEST(SettingsScreenRules, WatchIntervalShownAsTheNearestChoiceTiesGoingUp) {
    // The rows sit on both sides of the midpoints. Between 15 and 30 the middle is 22.5, so 22
    // gives 15 and 23 gives 30. Between 120 and 300 it is exactly 210, which goes up, while 209
    // stays at 120. Values outside the range clamp to the ends: 5 gives 15 and 600 gives 300.
    const struct {
        int stored, shown;
    } cases[] = {{45, 60}, {90, 120}, {5, 15},    {600, 300}, {30, 30},
                 {22, 15}, {23, 30},  {210, 300}, {209, 120}, {60, 60}};
    for (const auto& row : cases)
        EXPECT_EQ(shownWatchInterval(row.stored), row.shown) << row.stored;
}

TEST(SettingsScreenRules, TrustEntriesNeedAHostAndTheValueTheirModeUses) {
    // The host is trimmed, and the value is dropped because this mode uses neither a digest nor a
    // file.
    const auto selfSigned =
        buildTrustEntry(s("  example.org "), TlsTrustMode::allowSelfSigned, s("ignored"));
    ASSERT_TRUE(selfSigned);
    EXPECT_EQ(selfSigned->host, s("example.org"));
    EXPECT_FALSE(selfSigned->sha256);
    EXPECT_FALSE(selfSigned->caPemPath);

    // Blanks count as missing. A host of blanks trims to nothing, and the pin and CA modes also
    // refuse an empty value, so each of these three calls yields no entry.
    EXPECT_FALSE(buildTrustEntry(s("   "), TlsTrustMode::allowSelfSigned, {}));
    EXPECT_FALSE(buildTrustEntry(s("h"), TlsTrustMode::pinSha256, s("  ")));
    EXPECT_FALSE(buildTrustEntry(s("h"), TlsTrustMode::customCa, QString()));

    // The mode decides which member receives the trimmed value. The other one stays unset, so an
    // entry never carries both a pin and a CA path here.
    const auto pinned = buildTrustEntry(s("h"), TlsTrustMode::pinSha256, s(" ab12 "));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->sha256, std::optional<QString>(s("ab12")));
    EXPECT_FALSE(pinned->caPemPath);
    const auto ca = buildTrustEntry(s("h"), TlsTrustMode::customCa, s(" /etc/ca.pem"));
    ASSERT_TRUE(ca);
    EXPECT_EQ(ca->caPemPath, std::optional<QString>(s("/etc/ca.pem")));
    EXPECT_FALSE(ca->sha256);
}

// Takes the first label of each widget with the given object name, in widget tree order. Hidden
// rows would be counted too, so a removed row has to leave the tree, not just vanish from view.
QStringList rowTexts(QWidget& root, const char* rowName) {
    QStringList texts;
    for (QWidget* row : root.findChildren<QWidget*>(s(rowName)))
        if (auto* label = row->findChild<QLabel*>())
            texts << label->text();
    return texts;
}

// Finds the row by the exact text of its first label and returns the remove button inside that
// row, so rows sharing one button name can be told apart. Null means that no row matched or that
// the row has no such button.
QAbstractButton* binOf(QWidget& root, const char* rowName, const QString& text) {
    for (QWidget* row : root.findChildren<QWidget*>(s(rowName)))
        if (auto* label = row->findChild<QLabel*>(); label && label->text() == text)
            return row->findChild<QAbstractButton*>(s("removeButton"));
    return nullptr;
}

TEST_F(SettingsScreenTest, SavedCredentialsAreListedSortedAndRemoved) {
    open();
    // With nothing saved, the button that clears everything does not exist at all; it is not
    // merely disabled.
    EXPECT_EQ(screen().findChild<QWidget*>(s("clearCredentialsButton")), nullptr);
    for (const char* id : {"b", "A", "a"})
        remote_->storeCredential(s(id), BasicCredential{s("u"), s("p")}, RememberScope::device);
    remote_->storeCredential(s("session"), BasicCredential{s("u"), s("p")}, RememberScope::session);
    remote_->saveTlsTrustEntry({s("x.org"), TlsTrustMode::allowSelfSigned, {}, {}}); // notifies
    // Stored as b, A, a and listed as A, a, b, so the order is not that of storing and ids
    // differing only in case stay separate. The session credential gets no row.
    EXPECT_EQ(rowTexts(screen(), "credentialRow"), (QStringList{s("A"), s("a"), s("b")}));

    QAbstractButton* bin = binOf(screen(), "credentialRow", s("a"));
    ASSERT_NE(bin, nullptr);
    bin->click();
    EXPECT_EQ(rowTexts(screen(), "credentialRow"), (QStringList{s("A"), s("b")}));
    // The bin has to delete the credential in the controller, not just take the row off the page.
    EXPECT_FALSE(remote_->deviceCredentials().contains(s("a")));

    click(screen(), "clearCredentialsButton"); // no confirmation
    EXPECT_TRUE(remote_->deviceCredentials().isEmpty());
    EXPECT_TRUE(rowTexts(screen(), "credentialRow").isEmpty());
    // Clearing reaches only the credentials kept on the device; the session one survives.
    EXPECT_TRUE(remote_->sessionCredentials().contains(s("session")));
}

TEST_F(SettingsScreenTest, TrustedHostsShowTheirModeAndAreRemoved) {
    open();
    // Saved with b before a, so the expected list below also shows that rows are ordered by host.
    remote_->saveTlsTrustEntry({s("b.example"), TlsTrustMode::pinSha256, s("ab"), {}});
    remote_->saveTlsTrustEntry({s("a.example"), TlsTrustMode::customCa, {}, s("/ca.pem")});
    // The separator is a middle dot with two blanks on each side. The bin lookup compares the
    // whole text, so the spacing has to match exactly.
    const QString dot = QString::fromUtf8("  \u00B7  ");
    EXPECT_EQ(rowTexts(screen(), "trustRow"),
              (QStringList{s("a.example") + dot + s("Custom CA"),
                           s("b.example") + dot + s("Pinned certificate")}));
    QAbstractButton* bin =
        binOf(screen(), "trustRow", s("b.example") + dot + s("Pinned certificate"));
    ASSERT_NE(bin, nullptr);
    bin->click();
    EXPECT_EQ(remote_->tlsTrust().keys(), QStringList{s("a.example")});
    EXPECT_EQ(rowTexts(screen(), "trustRow").size(), 1);
}

// A store that starts empty, accepts writes without keeping them and throws on removal. A
// credential can thus be saved normally, and the first failure comes from the click on its bin.
class RefusingKeychain final : public SecureStore {
  public:
    QList<QPair<QString, QString>> readAll() override { return {}; }
    void write(const QString&, const QString&) override {}
    void remove(const QString&) override { throw SecureStoreError("locked"); }
};

TEST_F(SettingsScreenTest, AKeychainRefusingADeletionLeavesTheScreenWorking) {
    // Declared before the controller and the screen, so it outlives both. open() is called for its
    // settings object; the page under test is the local one.
    RefusingKeychain keychain;
    open();
    RemoteSourceController remote(&keychain);
    SettingsScreen screen(*settings_, &remote, services_);
    remote.storeCredential(s("id"), BasicCredential{s("u"), s("p")}, RememberScope::device);
    remote.saveTlsTrustEntry({s("h"), TlsTrustMode::allowSelfSigned, {}, {}});
    QAbstractButton* bin = binOf(screen, "credentialRow", s("id"));
    ASSERT_NE(bin, nullptr);
    bin->click(); // must not throw out of the click
    // The controller forgets the credential even though the store refused to delete it.
    EXPECT_FALSE(remote.deviceCredentials().contains(s("id")));
}

TEST(SettingsControls, ChipButtonIsEnabledExactlyWithAnAction) {
    int runs = 0;
    // Built without an action, so it has to start disabled. The enabled state follows setAction()
    // in both directions.
    SettingsChipButton chip(s("add"), s("Add"));
    EXPECT_FALSE(chip.isEnabled());
    chip.setAction([&] { ++runs; });
    EXPECT_TRUE(chip.isEnabled());
    chip.click();
    EXPECT_EQ(runs, 1);
    chip.setBusy(true);
    chip.click();
    EXPECT_EQ(runs, 1); // busy: nothing
    chip.setAction({});
    EXPECT_FALSE(chip.isEnabled());
}

TEST(SettingsControls, FooterLinksOpenTheirAddresses) {
    QStringList opened;
    // The opener is passed in, so a click records the address without starting a mail program.
    SupportLink link(s("Mail"), s("mailto:a@b"), Qt::red,
                     [&](const QString& address) { opened << address; });
    EXPECT_EQ(link.toolTip(), s("mailto:a@b"));
    link.click();
    EXPECT_EQ(opened, QStringList{s("mailto:a@b")});
}

// The address shows 300 ms after the pointer came, not at the toolkit's own
// delay, and not at all once the pointer left first.
TEST(SettingsControls, AFooterLinkShowsItsAddressAfter300ms) {
    // Time moves only through advance(), so the 300 ms limit is tested to the millisecond without
    // waiting. The timing object is in place before the link is made and outlives it.
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    SupportLink link(s("Mail"), s("mailto:a@b"), Qt::red, {});
    link.show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&link, &enter);
    // One millisecond short of the delay nothing may show; the next step makes exactly 300 and the
    // tooltip appears.
    clock.advance(299ms);
    EXPECT_FALSE(link.tooltipShown());
    clock.advance(1ms);
    EXPECT_TRUE(link.tooltipShown());

    QCoreApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.tooltipShown());
    // 400 ms pass after this second entry, more than the delay, but the pointer leaves at 200.
    // Leaving must therefore cancel the pending tooltip as well as hide one already shown.
    QCoreApplication::sendEvent(&link, &enter);
    clock.advance(200ms);
    QCoreApplication::sendEvent(&link, &leave);
    clock.advance(200ms);
    EXPECT_FALSE(link.tooltipShown()) << "left before its time: no tooltip";
}

TEST_F(SettingsScreenTest, AChangeOfLanguageRedrawsThePageKeepingTheEditorText) {
    // Built by hand instead of with open(), because the page needs a parent window that carries a
    // localization scope.
    store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    settings_ = std::make_unique<AppSettings>(store_.get());
    settings_->loadSettings();
    QWidget window;
    auto* scope = new LocalizationScope(&window, lookupAppLocalizations(u"en"));
    // A null controller is allowed, and the page works without one. The window owns both the scope
    // and the page and, being a local, is gone before the fixture destroys the settings.
    auto* page = new SettingsScreen(*settings_, nullptr, services_, &window);
    window.resize(800, 900);
    window.show();
    EXPECT_EQ(page->geometry(), window.rect()); // covers its parent
    retype(*page, "externalEditorField", s("code"));
    const auto titled = [&](const QString& title) {
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->text() == title)
                return true;
        return false;
    };
    EXPECT_TRUE(titled(s("Settings")));
    // Choosing a language only stores it. The texts stay English until the scope receives the new
    // localizations below.
    choose(*page, "languageChoice", s("de"));
    EXPECT_EQ(settings_->locale(), std::optional<QString>(s("de")));
    scope->setLocalizations(lookupAppLocalizations(u"de")); // what the root view does
    const QString german = lookupAppLocalizations(u"de")->settingsTitle();
    // The redraw may come through the event loop, so this keeps processing events until the German
    // title appears or the wait times out.
    QTRY_VERIFY(titled(german));
    EXPECT_FALSE(titled(s("Settings")));
    // Looked up afresh, since a redraw may replace the field and leave an earlier pointer
    // dangling. The typed text must survive either way.
    EXPECT_EQ(child<QLineEdit>(*page, "externalEditorField")->text(), s("code"));
    EXPECT_EQ(child<QComboBox>(*page, "languageChoice")->currentData(), s("de"));
    // The page has to go on following its parent's size after the redraw, not only when first
    // shown.
    window.resize(640, 700);
    EXPECT_EQ(page->geometry(), window.rect());
}

TEST_F(SettingsScreenTest, TrustedHostDialogStoresOnlyACompleteEntry) {
    open();
    TrustedHostDialog dialog(*remote_);
    dialog.show();
    auto* host = child<QLineEdit>(dialog, "trustedHostField");
    auto* value = child<QLineEdit>(dialog, "trustValueField");
    ASSERT_TRUE(host && value);
    EXPECT_EQ(dialog.mode(), TlsTrustMode::allowSelfSigned); // the starting choice
    // Allowing a self-signed certificate needs no value, so the field stays hidden until a mode
    // that uses one is chosen.
    EXPECT_FALSE(value->isVisible());

    const QList<QRadioButton*> radios = dialog.findChildren<QRadioButton*>();
    // The index used next relies on the order in which the three radio buttons were created.
    ASSERT_EQ(radios.size(), 3);
    radios[1]->click(); // "Pinned certificate"
    EXPECT_EQ(dialog.mode(), TlsTrustMode::pinSha256);
    EXPECT_TRUE(value->isVisible());
    QTest::keyClicks(host, s("  pinned.example "));
    dialog.confirm(); // no pin yet: stays open, stores nothing
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(remote_->tlsTrust().isEmpty());
    QTest::keyClicks(value, s(" ab12 "));
    dialog.confirm();
    EXPECT_FALSE(dialog.isVisible());
    // The host is stored trimmed and serves as the key. Presence is asserted first because value()
    // would return a default entry for a missing key.
    ASSERT_TRUE(remote_->tlsTrust().contains(s("pinned.example")));
    EXPECT_EQ(remote_->tlsTrust().value(s("pinned.example")).sha256,
              std::optional<QString>(s("ab12")));
}

TEST_F(SettingsScreenTest, ShortcutsAndLicencesButtonsOpenTheirPages) {
    QStringList shown;
    // Set before open() so that the page is built with them. The order of the recorded names shows
    // that each button reached its own callback.
    services_.showShortcuts = [&](QWidget*) { shown << s("shortcuts"); };
    services_.showLicences = [&](QWidget*) { shown << s("licences"); };
    open();
    click(screen(), "viewShortcutsButton");
    click(screen(), "licencesButton");
    EXPECT_EQ(shown, (QStringList{s("shortcuts"), s("licences")}));
}

TEST_F(SettingsScreenTest, ANewThemeRecoloursTheCards) {
    open();
    QWidget window;
    auto* page = new SettingsScreen(*settings_, nullptr, services_, &window);
    window.show();
    const auto cardsIn = [&](const AppPalette& palette) {
        const QList<QFrame*> cards = page->findChildren<QFrame*>(s("settingsCard"));
        // all_of() is true for an empty range, so a page without any cards is ruled out first.
        return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [&](QFrame* card) {
            return card->styleSheet().contains(palette.surface.name());
        });
    };
    EXPECT_TRUE(cardsIn(AppPalette::light()));
    // Only the window colour is changed, which shows that the background alone is enough for the
    // page to switch its card colours.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, AppPalette::dark().background);
    window.setPalette(dark); // what the app theme does
    // The palette change may take effect through posted events, hence the retrying check.
    QTRY_VERIFY(cardsIn(AppPalette::dark()));
}

TEST_F(SettingsScreenTest, BackButtonAsksToClose) {
    open();
    int closes = 0;
    // The page only signals the wish to close; the count shows one signal for one click.
    QObject::connect(&screen(), &SettingsScreen::closeRequested, [&] { ++closes; });
    click(screen(), "settingsBackButton");
    EXPECT_EQ(closes, 1);
}

} // namespace
