/*
 * Drives the update dialog, the check button and the settings screen's updates section without
 * network access or a browser. Dialog tests build the widget over temporary settings, press its
 * buttons by object name, then look at the stored skipped version and the list of addresses it
 * asked to open. Button tests swap in a source that holds its callbacks, so a test starts a check
 * first, then delivers the release and the changelog by hand, and can inspect the button between
 * those steps.
 */
#include "model/app_settings.h"
#include "model/settings_fixture.h"
#include "ui/views/buttons.h"
#include "views/settings/settings_screen.h"
#include "views/update/update_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempSettings;

// Answers only when the test says so, and records what it was asked.
class ScriptedSource final : public ReleaseSource {
  public:
    // Shared by the test and the sources, so counts and held callbacks stay reachable whatever the
    // button does with a source it owns.
    struct Log {
        int feedCalls = 0;
        QStringList changelogAddresses;
        // Holds the callback of the latest request only. A test must start a check before calling
        // it, and must answer the release before pendingText is filled.
        ReleaseAnswer pendingRelease;
        TextAnswer pendingText;
    };
    explicit ScriptedSource(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void fetchLatestRelease(ReleaseAnswer answer) override {
        ++log_->feedCalls;
        log_->pendingRelease = std::move(answer);
    }
    void fetchChangelog(const QString& address, TextAnswer answer) override {
        log_->changelogAddresses.append(address);
        log_->pendingText = std::move(answer);
    }

  private:
    std::shared_ptr<Log> log_;
};

// The changelog here matches the text the button test delivers later, so a release completed by
// that answer compares equal to this constant.
const ReleaseInfo kRelease{u"1.3.0"_qs, u"https://kestrany.app/changelog.txt"_qs,
                           u"https://kestrany.app/download/Kestrany-1.3.0.dmg"_qs,
                           u"- faster\n- fixed"_qs};

class UpdateDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { settings_.loadSettings(); }
    // Each call makes a new dialog with host_ as parent, so several can exist in one test. Look up
    // buttons through the returned pointer, not through host_.
    UpdateDialog* dialog(ReleaseInfo release) {
        auto* shown = new UpdateDialog(std::move(release), settings_,
                                       {[this](const QUrl& url) { opened_.append(url); }}, &host_);
        shown->show();
        return shown;
    }
    // Declared before settings_, which keeps a pointer to this store: members are built in this
    // order and destroyed in reverse.
    TempSettings prefs_;
    AppSettings settings_{&prefs_.store()};
    QWidget host_;
    QList<QUrl> opened_;
};

TEST_F(UpdateDialogTest, ShowsTheVersionAndTheChangelogOrItsAbsence) {
    UpdateDialog* shown = dialog(kRelease);
    const auto* title = shown->findChild<QLabel*>(u"updateTitle"_qs);
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().contains(u"1.3.0"_qs));
    const auto* text = shown->findChild<QLabel*>(u"changelogText"_qs);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), u"- faster\n- fixed"_qs);
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "a changelog is never markup";
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown->findChild<QLabel*>(u"changelogUnavailable"_qs));

    ReleaseInfo bare = kRelease;
    bare.changelog.reset();
    // The version is put into the title as escaped text: "<img src=x>" must come out starting with
    // "&lt;img", or a release feed could inject markup into the label.
    bare.version = u"<img src=x>"_qs;
    UpdateDialog* without = dialog(bare);
    const auto* missing = without->findChild<QLabel*>(u"changelogUnavailable"_qs);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text(), u"Changelog unavailable"_qs);
    EXPECT_TRUE(without->findChild<QLabel*>(u"updateTitle"_qs)->text().contains(u"&lt;img"_qs));
}

TEST_F(UpdateDialogTest, DownloadOpensOnlyAnHttpsAddress) {
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://kestrany.app/download/Kestrany-1.3.0.dmg", true},
        {"http://kestrany.app/download/Kestrany-1.3.0.dmg", false},
        {"file:///Applications/Calculator.app", false},
        {"/tmp/kestrany.dmg", false},
        {"", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        // Without this, the address opened by the first case would still be in the list when the
        // http case expects it empty.
        opened_.clear();
        ReleaseInfo release = kRelease;
        release.downloadUrl = QString::fromUtf8(c.address);
        UpdateDialog* shown = dialog(release);
        shown->findChild<PrimaryButton*>(u"downloadButton"_qs)->click();
        EXPECT_FALSE(shown->isVisible()) << c.address << ": closed either way";
        // Only the first case expects one entry. The second differs from it in the scheme alone,
        // so https is what decides, not the host or path.
        EXPECT_EQ(opened_, c.opened ? QList<QUrl>{QUrl(release.downloadUrl)} : QList<QUrl>{})
            << c.address;
    }
    EXPECT_EQ(settings_.skippedUpdateVersion(), std::nullopt);
}

TEST_F(UpdateDialogTest, SkipStoresTheVersionAndRemindLaterStoresNothing) {
    // Remind later goes first because both dialogs share settings_: once skip has stored 1.3.0, an
    // empty value could no longer be checked.
    UpdateDialog* later = dialog(kRelease);
    later->findChild<AppTextButton*>(u"remindLaterButton"_qs)->click();
    EXPECT_FALSE(later->isVisible());
    EXPECT_EQ(settings_.skippedUpdateVersion(), std::nullopt);
    UpdateDialog* skip = dialog(kRelease);
    skip->findChild<AppTextButton*>(u"skipVersionButton"_qs)->click();
    EXPECT_FALSE(skip->isVisible());
    EXPECT_EQ(settings_.skippedUpdateVersion(), u"1.3.0"_qs);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateDialogTest, APressInTheWindowOutsideClosesItLikeRemindMeLater) {
    // A child made before its parent is shown becomes visible with it; one added afterwards would
    // need its own show().
    auto* inner = new QWidget(&host_);
    inner->setGeometry(0, 0, 200, 200);
    host_.resize(400, 300);
    host_.show();
    // QPointer turns null if the dialog is deleted, so the check after the outside press accepts
    // both a hidden and a destroyed dialog.
    QPointer<UpdateDialog> shown = showUpdateDialog(
        inner, kRelease, settings_, {[this](const QUrl& url) { opened_.append(url); }});
    ASSERT_TRUE(shown->isVisible());
    // A press inside the dialog keeps it.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(shown && shown->isVisible());
    QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(!shown || !shown->isVisible());
    EXPECT_EQ(settings_.skippedUpdateVersion(), std::nullopt);
    EXPECT_TRUE(opened_.isEmpty());
}

class UpdateCheckButtonTest : public ::testing::Test {
  protected:
    UpdateCheckButtonTest() {
        UpdateCheckButton::Services services;
        // Copies the shared pointer, so every source made reports into the same log and feedCalls
        // adds up across checks.
        services.makeSource = [log = log_] { return std::make_unique<ScriptedSource>(log); };
        services.showRelease = [this](QWidget*, const ReleaseInfo& release) {
            shown_.append(release);
        };
        services.notify = [this](QWidget*, const QString& text) { notices_.append(text); };
        button_ = new UpdateCheckButton(std::move(services), &host_);
    }
    // Default member initializers run before the constructor body, so the log already exists when
    // makeSource captures it.
    std::shared_ptr<ScriptedSource::Log> log_ = std::make_shared<ScriptedSource::Log>();
    QWidget host_;
    UpdateCheckButton* button_;
    QList<ReleaseInfo> shown_;
    QStringList notices_;
};

TEST_F(UpdateCheckButtonTest, OneCheckAtATimeThenTheDialog) {
    host_.show();
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_TRUE(button_->isBusy());
    EXPECT_FALSE(button_->isEnabled());
    // A direct call is not stopped by the disabled state, so the busy state itself has to refuse
    // it. The mouse click below covers the other route, and feedCalls stays at 1.
    button_->checkNow(); // a second press while busy
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_EQ(log_->feedCalls, 1);

    ReleaseInfo release = kRelease;
    release.changelog.reset();
    // The release alone does not finish the check: it triggers a request for its changelog
    // address, and the dialog waits for that second answer.
    log_->pendingRelease(release);
    EXPECT_EQ(log_->changelogAddresses, QStringList{kRelease.changelogUrl});
    EXPECT_TRUE(button_->isBusy()) << "busy until the changelog is in";
    log_->pendingText(u"- faster\n- fixed"_qs);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_.first(), kRelease);
    EXPECT_FALSE(button_->isBusy());
    EXPECT_TRUE(button_->isEnabled());
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(UpdateCheckButtonTest, NoReleaseSaysUpToDateAndFreesTheButton) {
    button_->checkNow();
    // An empty answer ends the check at once, with a notice and no dialog.
    log_->pendingRelease(std::nullopt);
    EXPECT_EQ(notices_, QStringList{u"You're up to date"_qs});
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_FALSE(button_->isBusy());
    button_->checkNow();
    EXPECT_EQ(log_->feedCalls, 2) << "a new check after the first ended";
}

TEST_F(UpdateCheckButtonTest, TheManualCheckIgnoresTheAutomaticRules) {
    // A skipped version, automatic checks off and a check a minute ago: the
    // button asks anyway and shows what it finds.
    TempSettings prefs;
    AppSettings settings(&prefs.store());
    settings.loadSettings();
    settings.setAutoCheckUpdates(false);
    settings.setSkippedUpdateVersion(u"1.3.0"_qs);
    const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-60);
    settings.setLastUpdateCheck(recent);
    button_->checkNow();
    log_->pendingRelease(kRelease);
    // A missing changelog does not hold back the release. It also replaces the text kRelease
    // already carried, so the shown release has none.
    log_->pendingText(std::nullopt);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_.first().changelog, std::nullopt);
    EXPECT_EQ(settings.lastUpdateCheck(), recent);
}

TEST(SettingsScreenUpdatesTest, TheUpdatesSectionHasTheCheckButton) {
    TempSettings prefs;
    AppSettings settings(&prefs.store());
    settings.loadSettings();
    SettingsScreen screen(settings, nullptr, SettingsScreenServices{});
    auto* button = screen.findChild<UpdateCheckButton*>(u"checkForUpdatesButton"_qs);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"Check for updates"_qs);
    EXPECT_FALSE(button->isBusy());
}

} // namespace
} // namespace kestrany
