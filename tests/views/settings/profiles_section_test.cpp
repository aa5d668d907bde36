/*
 * Drives the settings page's profile list and its dialogs through their widgets, found by object
 * name, then checks the resulting AppState, the text on screen and the exported file. In the first
 * fixture a screen sits on an app state and settings that share one ini file, and the pickers, the
 * delete question and the editor are replaced by callbacks reading the fixture's fields. Tests
 * there call open() first, set those fields, click, and may call restart() to read the file back.
 * The second fixture builds dialogs directly on an app state without a screen, except in the last
 * test, which runs the real modal editor. For modal dialogs the answer must be queued with
 * whenShown() before the call that opens them.
 */
#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/ignore_profiles.h"
#include "model/recording_tabs.h"
#include "support/temp_dir.h"
#include "ui/views/buttons.h"
#include "ui/views/snack_bar.h"
#include "views/settings/profile_dialogs.h"
#include "views/settings/profiles_section.h"
#include "views/settings/settings_screen.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::RecordingTabs;
using kestrany::testing::TempDir;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Fields other than the id and name keep their DiffProfile defaults, so comparing a stored profile
// with this result also proves that no option was changed.
DiffProfile profile(const char* id, const char* name) {
    DiffProfile p;
    p.id = s(id);
    p.name = s(name);
    return p;
}

// The rows of the list: each profile's shown name, with " (default)" after the
// default one. Rows that were replaced have left the page at once.
QStringList rows(QWidget& root) {
    QStringList shown;
    for (QWidget* row : root.findChildren<QWidget*>(s("profileRow"))) {
        // A row must contain a profileName label, as the pointer is used unchecked. The
        // defaultMark label exists only in the default's row, and its own text carries the
        // parentheses: "Two" plus a space plus "(default)".
        QString text = row->findChild<QLabel*>(s("profileName"))->text();
        if (auto* mark = row->findChild<QLabel*>(s("defaultMark")))
            text += u' ' + mark->text();
        shown.append(text);
    }
    return shown;
}

// Finds the row by its shown name and returns the first match, so with two profiles of the same
// name the later one cannot be reached. When no row matches, the failure is recorded and null is
// returned; clickToEdit stops on that null.
QAbstractButton* rowButton(QWidget& root, const QString& name, const char* button) {
    for (QWidget* row : root.findChildren<QWidget*>(s("profileRow")))
        if (row->findChild<QLabel*>(s("profileName"))->text() == name)
            return row->findChild<QAbstractButton*>(s(button));
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
}

// EXPECT_NE records a missing button but does not end the test, because an ASSERT cannot be used
// in a function that returns a value.
QAbstractButton* button(QWidget& root, const char* name) {
    auto* found = root.findChild<QAbstractButton*>(s(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// One preferences file under the settings, the app state and the screen; a
// restart throws them all away and reads the file again.
class ProfilesScreenTest : public ::testing::Test {
  public: // the table's cases act on the fixture
    // Safe to call repeatedly in one test: the old objects go first, users before what they point
    // to (the screen before the state and settings, those before the store). Both keys are then
    // rewritten, so a default or list left by an earlier table case does not carry over, and the
    // seed is in the store before the settings and state load from it.
    void open(const QList<DiffProfile>& seed = {}, std::optional<QString> defaultId = {}) {
        screen_.reset();
        state_.reset();
        settings_.reset();
        store_.reset();
        store_ = std::make_unique<QSettings>(prefsPath_, QSettings::IniFormat);
        store_->setValue(s("diffProfiles"), profilesToJsonText(seed));
        store_->setValue(s("defaultProfileId"), defaultId.value_or(QString()));
        settings_ = std::make_unique<AppSettings>(store_.get());
        settings_->loadSettings();
        state_ = std::make_unique<AppState>(&tabs_, store_.get(), AppLaunch{});
        state_->loadAppState();
        SettingsScreenServices services;
        // The callbacks capture the fixture, not the current values, so a test can set
        // exportPath_, importPath_ or confirm_ after open() and the next click sees it.
        services.profiles.pickExportPath = [this](QWidget*, const QString& suggested) {
            suggestedNames_.append(suggested);
            return exportPath_;
        };
        services.profiles.pickImportFile = [this](QWidget*) { return importPath_; };
        services.profiles.confirmDelete = [this](QWidget*, const QString& name) {
            askedToDelete_.append(name);
            return confirm_;
        };
        // Runs the real dialog without a modal loop: show() returns at once, the script acts on
        // it, and the dialog is destroyed on leaving the scope. The counter rises after the
        // script, so a waiter that sees the new count knows the script has finished.
        services.profiles.editProfile = [this](QWidget* parent, AppState& state,
                                               const std::optional<DiffProfile>& edited) {
            ProfileEditDialog dialog(state, edited, parent);
            dialog.show();
            if (editor_)
                editor_(dialog);
            ++editorRuns_;
        };
        screen_ = std::make_unique<SettingsScreen>(*settings_, nullptr, state_.get(), services);
        screen_->resize(800, 1400);
        screen_->show();
    }

    // Rebuilds only the store and the state. The screen and settings stay null, so screen() must
    // not be used again before the next open(), and the returned reference dies with the next
    // open() or restart().
    AppState& restart() {
        screen_.reset();
        state_.reset();
        settings_.reset();
        // The new QSettings is constructed before the assignment destroys the old one, so pending
        // changes must be flushed here and not left to the old object's destructor.
        store_->sync();
        store_ = std::make_unique<QSettings>(prefsPath_, QSettings::IniFormat);
        state_ = std::make_unique<AppState>(&tabs_, store_.get(), AppLaunch{});
        state_->loadAppState();
        return *state_;
    }

    // Clicks a button that opens the editor, then waits for the editor to
    // have run (it opens from the event loop).
    void clickToEdit(QAbstractButton* opener, std::function<void(ProfileEditDialog&)> script) {
        ASSERT_NE(opener, nullptr);
        editor_ = std::move(script);
        // Taken before the click, so the wait below also succeeds if the editor has already run by
        // the time click() returns.
        const int before = editorRuns_;
        opener->click();
        QTRY_COMPARE(editorRuns_, before + 1);
    }

    SettingsScreen& screen() { return *screen_; }

    // Declaration order matters: prefsPath_ is initialised from dir_, and destruction runs in
    // reverse, taking down the screen, state, settings and store in turn before the tabs and the
    // folder they rely on.
    TempDir dir_;
    QString prefsPath_ = dir_.filePath(s("prefs.ini"));
    RecordingTabs tabs_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<SettingsScreen> screen_;

    // An empty path stands for a picker the user cancelled, for export and import alike.
    QString exportPath_;
    QString importPath_;
    // The answer given to the delete question. A table case may turn it off, so the loop sets it
    // back to true before each change.
    bool confirm_ = true;
    QStringList suggestedNames_;
    QStringList askedToDelete_;
    std::function<void(ProfileEditDialog&)> editor_;
    int editorRuns_ = 0;
};

// Uses key events instead of setText, because QLineEdit emits textEdited only for edits by the
// user. Selecting everything and pressing Backspace empties the field first, so the new name
// replaces the old one instead of being added to it.
void typeName(ProfileEditDialog& dialog, const QString& name) {
    auto* field = dialog.findChild<QLineEdit*>(s("profileNameField"));
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, name);
}

// A failed ASSERT leaves only this helper; the calling test or script carries on with its next
// line.
void clickIn(QWidget& dialog, const char* name) {
    auto* found = dialog.findChild<QAbstractButton*>(s(name));
    ASSERT_NE(found, nullptr) << name;
    found->click();
}

// Each case starts from the same two profiles, ids 10 and 20, makes one change through the
// widgets, and is judged twice: by the rows shown before the restart and by the state loaded from
// the file afterwards.
TEST_F(ProfilesScreenTest, EveryChangeOnTheScreenIsReadBackAfterARestart) {
    const QList<DiffProfile> seed = {profile("10", "First"), profile("20", "Second")};
    struct Case {
        const char* name;
        // The default before the change, while expectedDefault is the one after the restart;
        // nullopt means no default in both.
        std::optional<QString> defaultId;
        std::function<void(ProfilesScreenTest&)> change;
        QStringList names;
        std::optional<QString> expectedDefault;
        // Optional: a case with an empty function is checked only for its names and default.
        std::function<void(const QList<DiffProfile>&)> check;
    };
    const QList<Case> cases = {
        {"a new profile with its options",
         {},
         [](ProfilesScreenTest& t) {
             t.clickToEdit(button(t.screen(), "addProfileButton"), [](ProfileEditDialog& d) {
                 // The surrounding spaces must be dropped on saving, as the expected name is
                 // "Logs".
                 typeName(d, s("  Logs  "));
                 clickIn(d, "ignoreCaseCheck");
                 // Moves are detected by default, so this click turns the option off, whereas the
                 // click on ignoreCaseCheck turns its option on.
                 clickIn(d, "detectMovesCheck");
                 clickIn(d, "algorithm_myers");
                 auto* patterns = d.findChild<QPlainTextEdit*>(s("ignorePatternsField"));
                 patterns->setFocus();
                 QTest::keyClicks(patterns, s("^#"));
                 // Return inserts a line break in the plain text field, which gives the two-line
                 // pattern text "^#\n^//" expected below.
                 QTest::keyClick(patterns, Qt::Key_Return);
                 QTest::keyClicks(patterns, s("^//"));
                 clickIn(d, "profileSaveButton");
             });
         },
         {s("First"), s("Second"), s("Logs")},
         std::nullopt,
         [](const QList<DiffProfile>& p) {
             DiffProfile expected = profile("", "Logs");
             // The id of a new profile is generated, so it is copied from the result to let the
             // rest be compared as a whole. The checks after that show it is not empty and differs
             // from both seeded ids.
             expected.id = p.at(2).id;
             expected.ignoreCase = true;
             expected.detectMoves = false;
             expected.diffAlgorithm = DiffAlgorithm::myers;
             expected.ignorePatterns = s("^#\n^//");
             EXPECT_EQ(p.at(2), expected);
             EXPECT_FALSE(expected.id.isEmpty());
             EXPECT_NE(expected.id, s("10"));
             EXPECT_NE(expected.id, s("20"));
         }},
        {"a rename keeps the id, the place and the options",
         s("10"),
         [](ProfilesScreenTest& t) {
             t.clickToEdit(rowButton(t.screen(), s("First"), "profileEditButton"),
                           [](ProfileEditDialog& d) {
                               typeName(d, s("Renamed"));
                               clickIn(d, "ignoreAllWhitespaceCheck");
                               clickIn(d, "profileSaveButton");
                           });
         },
         {s("Renamed"), s("Second")},
         s("10"),
         [](const QList<DiffProfile>& p) {
             EXPECT_EQ(p.at(0).id, s("10"));
             EXPECT_TRUE(p.at(0).ignoreAllWhitespace);
             EXPECT_EQ(p.at(1), profile("20", "Second"));
         }},
        {"an edit cancelled changes nothing",
         {},
         [](ProfilesScreenTest& t) {
             t.clickToEdit(rowButton(t.screen(), s("Second"), "profileEditButton"),
                           [](ProfileEditDialog& d) {
                               typeName(d, s("Never"));
                               clickIn(d, "ignoreCaseCheck");
                               clickIn(d, "profileCancelButton");
                           });
         },
         {s("First"), s("Second")},
         std::nullopt,
         [](const QList<DiffProfile>& p) { EXPECT_EQ(p.at(1), profile("20", "Second")); }},
        {"deleting the default profile leaves no default",
         s("20"),
         [](ProfilesScreenTest& t) {
             rowButton(t.screen(), s("Second"), "profileDeleteButton")->click();
             EXPECT_EQ(t.askedToDelete_, QStringList{s("Second")});
         },
         {s("First")},
         std::nullopt,
         {}},
        {"a delete answered no keeps the profile",
         s("20"),
         [](ProfilesScreenTest& t) {
             // The question is still asked, with the profile's name, but the refusal must leave
             // both the list and the default 20 as they were.
             t.confirm_ = false;
             rowButton(t.screen(), s("First"), "profileDeleteButton")->click();
             EXPECT_EQ(t.askedToDelete_, QStringList{s("First")});
         },
         {s("First"), s("Second")},
         s("20"),
         {}},
        {"the star of another profile moves the default to it",
         s("10"),
         [](ProfilesScreenTest& t) {
             rowButton(t.screen(), s("Second"), "profileDefaultButton")->click();
         },
         {s("First"), s("Second")},
         s("20"),
         {}},
        {"the star of the default profile clears the default",
         s("10"),
         [](ProfilesScreenTest& t) {
             // The star works as a toggle: on the default profile it clears the default, on
             // another it moves the default there.
             rowButton(t.screen(), s("First"), "profileDefaultButton")->click();
         },
         {s("First"), s("Second")},
         std::nullopt,
         {}},
        {"an import appends the file's profiles, a known name beside the other",
         {},
         [](ProfilesScreenTest& t) {
             // The bare 3 is not an object and is skipped without stopping the import. The second
             // "First" is neither merged nor renamed, so the list becomes First, Second, First,
             // New.
             t.importPath_ =
                 t.dir_.write(s("in.json"), R"([{"name": "First"}, 3, {"name": "New"}])");
             button(t.screen(), "importProfilesButton")->click();
         },
         {s("First"), s("Second"), s("First"), s("New")},
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(seed, c.defaultId);
        confirm_ = true;
        askedToDelete_.clear();
        c.change(*this);
        // Must be read before restart(), which destroys the screen.
        const QStringList shownAfter = rows(screen());
        const AppState& state = restart();
        QStringList names;
        for (const DiffProfile& p : state.profiles())
            names.append(p.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(state.defaultProfileId(), c.expectedDefault);
        if (c.check)
            c.check(state.profiles());
        // The list showed the change at once.
        QStringList expectedRows;
        // The mark is decided by id, not by name. An empty optional never equals an id, so without
        // a default no row is expected to have the mark.
        for (const DiffProfile& p : state.profiles())
            expectedRows.append(p.id == c.expectedDefault ? p.name + s(" (default)") : p.name);
        EXPECT_EQ(shownAfter, expectedRows);
    }
}

TEST_F(ProfilesScreenTest, TheListShowsThePlaceholderUntilAProfileExistsAndMarksTheDefault) {
    open();
    auto* placeholder = screen().findChild<QLabel*>(s("noProfilesText"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(), s("No profiles yet. Create one to save your ignore settings."));
    EXPECT_FALSE(button(screen(), "exportProfilesButton")->isEnabled());

    // Changes the state directly, with no click and no event loop run in between, so the checks
    // that follow also show that the page rebuilds its list at once on a state change.
    state_->addProfile(profile("1", "One"));
    state_->addProfile(profile("2", "Two"));
    // The label is removed from the page, not just hidden, so the pointer found earlier must not
    // be used from here on.
    EXPECT_EQ(screen().findChild<QLabel*>(s("noProfilesText")), nullptr);
    EXPECT_TRUE(button(screen(), "exportProfilesButton")->isEnabled());
    EXPECT_EQ(rows(screen()), (QStringList{s("One"), s("Two")}));

    state_->setDefaultProfile(s("2"));
    EXPECT_EQ(rows(screen()), (QStringList{s("One"), s("Two (default)")}));
    auto starOf = [&](const char* name) {
        // The cast is unchecked: the star button has to be a SettingsIconButton for iconName() to
        // be valid.
        return static_cast<SettingsIconButton*>(
                   rowButton(screen(), s(name), "profileDefaultButton"))
            ->iconName();
    };
    EXPECT_EQ(starOf("Two"), s("star"));
    EXPECT_EQ(starOf("One"), s("star_border"));
    // Goes from the star button to its parent and down to the name label, so both have to stay
    // inside the same row widget.
    auto* boldName = rowButton(screen(), s("Two"), "profileDefaultButton")
                         ->parentWidget()
                         ->findChild<QLabel*>(s("profileName"));
    EXPECT_EQ(boldName->font().weight(), QFont::DemiBold);
    EXPECT_EQ(rowButton(screen(), s("One"), "profileDefaultButton")
                  ->parentWidget()
                  ->findChild<QLabel*>(s("profileName"))
                  ->font()
                  .weight(),
              QFont::Normal);

    // Profile 2 is the default at this point, so the second delete empties the list and removes
    // the default together.
    state_->deleteProfile(s("1"));
    state_->deleteProfile(s("2"));
    EXPECT_NE(screen().findChild<QLabel*>(s("noProfilesText")), nullptr);
    EXPECT_FALSE(button(screen(), "exportProfilesButton")->isEnabled());
}

TEST_F(ProfilesScreenTest, ExportWritesTheFileAtTheChosenPathWithItsExtension) {
    // Quotes in the name and a line break in the patterns make the export escape characters in its
    // JSON.
    DiffProfile logs = profile("1", "Logs \"x\"");
    logs.ignorePatterns = s("^a\n^b");
    open({logs, profile("2", "Two")});
    const struct {
        const char* name;
        const char* chosen;
        const char* written;
    } cases[] = {
        {"without the extension", "out", "out.json"},
        {"with the extension", "kept.json", "kept.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exportPath_ = dir_.filePath(s(c.chosen));
        button(screen(), "exportProfilesButton")->click();
        // The file must hold exactly the bytes exportProfilesText gives for the current profiles.
        // For the chosen name "out" that file is out.json; "kept.json" is used as it is, which the
        // check for kept.json.json confirms after the loop.
        EXPECT_EQ(readAll(dir_.filePath(s(c.written))),
                  exportProfilesText(state_->profiles()).toUtf8());
        EXPECT_EQ(shownSnackBarText(&screen()), QString()) << "no message on success";
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath(s("kept.json.json"))));
    // value(0) yields an empty string if the picker was never called, so that case fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(suggestedNames_.value(0), s("kestrany_profiles.json"));

    exportPath_.clear(); // cancelled
    button(screen(), "exportProfilesButton")->click();
    EXPECT_EQ(shownSnackBarText(&screen()), QString());

    // The parent folder does not exist, so the file cannot be opened for writing. Only the start
    // of the message is compared, as the reason after it may vary.
    exportPath_ = dir_.filePath(s("missing/folder/p"));
    button(screen(), "exportProfilesButton")->click();
    EXPECT_TRUE(shownSnackBarText(&screen()).startsWith(s("Export failed: ")))
        << shownSnackBarText(&screen()).toStdString();
    EXPECT_EQ(shownSnackBarTone(&screen()), SnackBarTone::error);
    EXPECT_EQ(state_->profiles().size(), 2);
}

// Non-objects in the list are skipped silently, but an object with a wrong field stops the import
// and keeps what came before it. In the fourth case A is added, then B fails as entry 2, counted
// from one, and the message gives both the error and the one profile added.
TEST_F(ProfilesScreenTest, ImportReportsWhatItAddedAndWhyItStopped) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
        SnackBarTone tone;
        int added;
    } cases[] = {
        {"one object among other values", R"([1, "text", {"name": "A"}])", s("1 profile imported"),
         SnackBarTone::notice, 1},
        {"two objects", R"([{"name": "A"}, {"name": "A"}])", s("2 profiles imported"),
         SnackBarTone::notice, 2},
        {"nothing to import", "[7]", s("0 profiles imported"), SnackBarTone::notice, 0},
        {"a bad object after a good one", R"([{"name": "A"}, {"name": "B", "ignoreCase": "yes"}])",
         s("Error: entry 2: \"ignoreCase\" is not a flag \u2014 1 profile imported"),
         SnackBarTone::error, 1},
        {"not JSON", "{oops", s("Error: not valid JSON"), SnackBarTone::error, 0},
        {"no list", R"({"name": "A"})", s("Error: the file holds no list of profiles"),
         SnackBarTone::error, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening resets the list to the single default profile, so the expected size is 1 plus
        // the case's additions: 3 for two objects, 1 for a file that is not JSON. The checks after
        // the click show that the existing profile and the default survive failed imports too.
        open({profile("1", "Kept")}, s("1"));
        importPath_ = dir_.write(s("in.json"), c.bytes);
        button(screen(), "importProfilesButton")->click();
        EXPECT_TRUE(shownSnackBarText(&screen()).startsWith(c.message))
            << shownSnackBarText(&screen()).toStdString();
        EXPECT_EQ(shownSnackBarTone(&screen()), c.tone);
        ASSERT_EQ(state_->profiles().size(), 1 + c.added);
        EXPECT_EQ(state_->profiles().first(), profile("1", "Kept"));
        EXPECT_EQ(state_->defaultProfileId(), std::optional<QString>(s("1")));
    }

    open();
    importPath_.clear(); // cancelled
    button(screen(), "importProfilesButton")->click();
    EXPECT_EQ(shownSnackBarText(&screen()), QString());
    // A path inside the folder that was never written: the message has to name the file, and
    // nothing may be added.
    importPath_ = dir_.filePath(s("gone.json"));
    button(screen(), "importProfilesButton")->click();
    EXPECT_TRUE(shownSnackBarText(&screen()).contains(s("gone.json")));
    EXPECT_TRUE(state_->profiles().isEmpty());
}

TEST_F(ProfilesScreenTest, WithoutTheAppStateThePageHasNoProfilesSection) {
    open();
    // Shows that the section is found when a state is given, so the null result for the second
    // page means something. open() also supplies the settings that page uses.
    EXPECT_NE(screen().findChild<ProfilesSection*>(), nullptr);
    SettingsScreen page(*settings_, nullptr, SettingsScreenServices{});
    EXPECT_EQ(page.findChild<ProfilesSection*>(), nullptr);
}

// ---------------------------------------------------------------------------

class ProfileDialogTest : public ::testing::Test {
  protected:
    ProfileDialogTest() : state_(&tabs_, &store_, AppLaunch{}) { state_.loadAppState(); }
    // Members are initialised in this order whatever the constructor's list says: the folder gives
    // the store its path, and the state takes pointers to the store and the tabs, so it must stay
    // last.
    TempDir dir_;
    QSettings store_{dir_.filePath(s("prefs.ini")), QSettings::IniFormat};
    RecordingTabs tabs_;
    AppState state_;
};

TEST_F(ProfileDialogTest, ABlankNameIsRefusedUntilANameIsTyped) {
    ProfileEditDialog dialog(state_, std::nullopt);
    dialog.show();
    auto* error = dialog.findChild<QLabel*>(s("profileNameError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>(s("profileDialogTitle"))->text(), s("New Profile"));

    // Spaces alone count as blank: the save is refused, the dialog stays open and no profile is
    // added.
    typeName(dialog, s("   "));
    clickIn(dialog, "profileSaveButton");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), s("Profile name cannot be empty"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(state_.profiles().isEmpty());

    // Typed without clearing the field, so it now holds three spaces and an x. The saved name is
    // expected to be "x", which shows the trimming as well.
    QTest::keyClicks(dialog.findChild<QLineEdit*>(s("profileNameField")), s("x"));
    EXPECT_FALSE(error->isVisible()) << "typing clears the error";
    clickIn(dialog, "profileSaveButton");
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(state_.profiles().size(), 1);
    DiffProfile expected = profile("", "x");
    expected.id = state_.profiles().first().id;
    EXPECT_EQ(state_.profiles().first(), expected) << "a new profile starts from the defaults";
}

TEST_F(ProfileDialogTest, EditingStartsFromTheProfileAndKeepsItsIdAndPlace) {
    DiffProfile p = profile("5", "Five");
    p.ignoreLineEndings = true;
    p.diffAlgorithm = DiffAlgorithm::patience;
    p.ignorePatterns = s("^x");
    // The edited profile is placed between two others, so a save that removed it and appended it
    // again would show up as a change of order.
    state_.addProfile(profile("4", "Four"));
    state_.addProfile(p);
    state_.addProfile(profile("6", "Six"));

    ProfileEditDialog dialog(state_, p);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLabel*>(s("profileDialogTitle"))->text(), s("Edit Profile"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(s("profileNameField"))->text(), s("Five"));
    EXPECT_TRUE(dialog.findChild<QAbstractButton*>(s("ignoreLineEndingsCheck"))->isChecked());
    EXPECT_FALSE(dialog.findChild<QAbstractButton*>(s("ignoreCaseCheck"))->isChecked());
    // This one is checked though the test never set it, because detecting moves is on by default.
    EXPECT_TRUE(dialog.findChild<QAbstractButton*>(s("detectMovesCheck"))->isChecked());
    EXPECT_TRUE(dialog.findChild<QAbstractButton*>(s("algorithm_patience"))->isChecked());
    EXPECT_FALSE(dialog.findChild<QAbstractButton*>(s("algorithm_histogram"))->isChecked());
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(s("ignorePatternsField"))->toPlainText(), s("^x"));

    clickIn(dialog, "algorithm_histogram");
    clickIn(dialog, "profileSaveButton");
    ASSERT_EQ(state_.profiles().size(), 3);
    // Only the algorithm differs from the original; the line-ending option and the pattern, which
    // were not touched in the dialog, must come through the save unchanged.
    DiffProfile expected = p;
    expected.diffAlgorithm = DiffAlgorithm::histogram;
    EXPECT_EQ(state_.profiles().at(1), expected);
    EXPECT_EQ(state_.profiles().at(0), profile("4", "Four"));
    EXPECT_EQ(state_.profiles().at(2), profile("6", "Six"));
}

TEST_F(ProfileDialogTest, EscapeDiscardsTheChanges) {
    state_.addProfile(profile("5", "Five"));
    ProfileEditDialog dialog(state_, profile("5", "Five"));
    dialog.show();
    typeName(dialog, s("Other"));
    clickIn(dialog, "ignoreCaseCheck");
    // The key goes to the dialog itself, after both the name and an option were changed, and
    // neither may reach the state.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(state_.profiles(), QList<DiffProfile>{profile("5", "Five")});
}

TEST(DiffOptionsEditor, EachRowTogglesItsOwnOptionOnly) {
    const struct {
        const char* row;
        std::function<bool(const DiffOptions&)> field;
    } cases[] = {
        {"ignoreCaseCheck", [](const DiffOptions& o) { return o.ignoreCase; }},
        {"ignoreLineEndingsCheck", [](const DiffOptions& o) { return o.ignoreLineEndings; }},
        {"ignoreTrailingWhitespaceCheck",
         [](const DiffOptions& o) { return o.ignoreTrailingWhitespace; }},
        {"ignoreAllWhitespaceCheck", [](const DiffOptions& o) { return o.ignoreAllWhitespace; }},
        {"detectMovesCheck", [](const DiffOptions& o) { return o.detectMoves; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QList<DiffOptions> reported;
        DefaultDiffOptionsEditor editor(DiffOptions::defaults(),
                                        [&](const DiffOptions& o) { reported.append(o); });
        editor.show();
        auto* row = editor.findChild<QAbstractButton*>(s(c.row));
        ASSERT_NE(row, nullptr);
        // A click on the label's side of the row counts too.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
        ASSERT_EQ(reported.size(), 1);
        // Compared with the default instead of with true, since detectMoves starts on and its
        // click turns it off.
        EXPECT_NE(c.field(reported.first()), c.field(DiffOptions::defaults()));
        // Every other field as it was.
        for (const auto& other : cases) {
            // Cases are told apart by address, so the loop skips just the option that was clicked.
            if (&other != &c) {
                EXPECT_EQ(other.field(reported.first()), other.field(DiffOptions::defaults()))
                    << other.row;
            }
        }
        EXPECT_EQ(reported.first().diffAlgorithm, DiffAlgorithm::histogram);
        // A second click must bring back the full set of defaults, so the editor has to build on
        // its current options and not on the ones it was given.
        row->click();
        EXPECT_EQ(reported.last(), DiffOptions::defaults());
    }
}

TEST(DiffOptionsEditor, SemanticShowsAsHistogramAndStaysUntilAnotherIsPicked) {
    DiffOptions semantic;
    semantic.diffAlgorithm = DiffAlgorithm::semantic;
    QList<DiffOptions> reported;
    DefaultDiffOptionsEditor editor(semantic, [&](const DiffOptions& o) { reported.append(o); });
    editor.show();
    // The semantic algorithm has no button of its own. Histogram is shown as checked in its place,
    // while the stored value stays semantic, even when another option is toggled.
    EXPECT_EQ(editor.findChild<QAbstractButton*>(s("algorithm_semantic")), nullptr);
    EXPECT_TRUE(editor.findChild<QAbstractButton*>(s("algorithm_histogram"))->isChecked());

    editor.findChild<QAbstractButton*>(s("ignoreCaseCheck"))->click();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last().diffAlgorithm, DiffAlgorithm::semantic);

    // The button is already checked, yet clicking it must still report a choice: this is the step
    // that turns semantic into histogram. A handler that reacted only to a change of the checked
    // state would miss it.
    editor.findChild<QAbstractButton*>(s("algorithm_histogram"))->click();
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.last().diffAlgorithm, DiffAlgorithm::histogram);
    editor.findChild<QAbstractButton*>(s("algorithm_myers"))->click();
    EXPECT_EQ(reported.last().diffAlgorithm, DiffAlgorithm::myers);
    EXPECT_FALSE(editor.findChild<QAbstractButton*>(s("algorithm_histogram"))->isChecked());
    EXPECT_TRUE(reported.last().ignoreCase);
}

// The program's own dialogs, opened modally as the application does.
template <typename Dialog> void whenShown(std::function<void(Dialog&)> act) {
    // Returns at once; the polling runs from the event loop, including the nested one of a modal
    // dialog, so this has to be called before the blocking call. The counter is shared because the
    // timers outlive this function.
    auto attempts = std::make_shared<int>(0);
    // Each pending timer holds the poll; the poll only knows itself weakly,
    // so it goes once no timer waits for it.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act, attempts, self] {
        // A modal widget of another type does not match, so polling simply goes on until the
        // expected dialog is active.
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            act(*dialog);
            return;
        }
        // Bounds the wait: 500 checks at most, with 499 pauses of 20 ms between them, or about ten
        // seconds. After that it stops without calling act.
        if (++*attempts < 500)
            if (const auto again = self.lock())
                QTimer::singleShot(20, [again] { (*again)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

TEST(ProfileDeleteQuestion, NamesTheProfileAndAnswersAsChosen) {
    QWidget parent;
    parent.show();
    const struct {
        const char* name;
        std::function<void(ProfileDeleteDialog&)> answer;
        bool expected;
    } cases[] = {
        {"delete", [](ProfileDeleteDialog& d) { d.confirmButton()->click(); }, true},
        {"cancel", [](ProfileDeleteDialog& d) { d.cancelButton()->click(); }, false},
        {"escape", [](ProfileDeleteDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString question;
        // The question is captured by reference, which holds because askProfileDelete returns only
        // once the dialog has been answered. The answer is copied into the callback.
        whenShown<ProfileDeleteDialog>([&, answer = c.answer](ProfileDeleteDialog& d) {
            question = d.findChild<QLabel*>(s("profileDeleteQuestion"))->text();
            answer(d);
        });
        EXPECT_EQ(askProfileDelete(&parent, s("<b>Logs</b>")), c.expected);
        // The name must appear in the label's text exactly as given, markup characters included.
        // As the text is filled in by the callback, this also shows that the callback ran.
        EXPECT_EQ(question, s("Are you sure you want to delete \"<b>Logs</b>\"?"));
    }
}

TEST_F(ProfileDialogTest, TheAddButtonOpensTheEditorAsTheProgramDoes) {
    AppSettings settings(&store_);
    settings.loadSettings();
    SettingsScreenServices services;
    // Uses the program's own services instead of the fixture's callbacks, so the editor opens as a
    // modal dialog and has to be answered through whenShown().
    services.profiles = ProfilesSectionServices::system();
    SettingsScreen screen(settings, nullptr, &state_, services);
    screen.resize(800, 1400);
    screen.show();
    bool saved = false;
    whenShown<ProfileEditDialog>([&](ProfileEditDialog& d) {
        typeName(d, s("Modal"));
        clickIn(d, "profileSaveButton");
        saved = true;
    });
    button(screen, "addProfileButton")->click();
    // The editor opens from the event loop, so click() can return before it exists. First wait for
    // the script to save, then for the modal dialog to be gone, before looking at the state and
    // the list.
    QTRY_VERIFY(saved);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    ASSERT_EQ(state_.profiles().size(), 1);
    EXPECT_EQ(state_.profiles().first().name, s("Modal"));
    EXPECT_EQ(rows(screen), QStringList{s("Modal")});
}

} // namespace
