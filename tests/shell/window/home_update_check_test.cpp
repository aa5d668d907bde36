/*
 * Checks the update request made during start-up: a newer release leads to the update dialog, and
 * a setting turns the request off. The release source is replaced by one that stores its callbacks
 * in a shared record, so the test decides when the release and then the change log arrive. The
 * replacement has to be set before the window is shown, because start-up makes the request.
 */
#include "model/app_settings.h"
#include "model/remote/secure_store.h"
#include "shell/window/app_root.h"
#include "shell/window/home_screen.h"
#include "support/temp_dir.h"
#include "views/update/update_dialog.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

constexpr int kWaitMs = 10000;

struct Requests {
    int feedCalls = 0;
    ReleaseSource::ReleaseAnswer release;
    ReleaseSource::TextAnswer changelog;
};

class HeldSource final : public ReleaseSource {
  public:
    explicit HeldSource(std::shared_ptr<Requests> requests) : requests_(std::move(requests)) {}
    void fetchLatestRelease(ReleaseAnswer answer) override {
        ++requests_->feedCalls;
        // Kept, not called: the test answers later, and a second request would replace this
        // callback.
        requests_->release = std::move(answer);
    }
    void fetchChangelog(const QString&, TextAnswer answer) override {
        requests_->changelog = std::move(answer);
    }

  private:
    // Shared with the fixture, so the record outlives a source that the window destroys.
    std::shared_ptr<Requests> requests_;
};

struct Fixture {
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QSettings store{temp.filePath(u"prefs.ini"_qs), QSettings::IniFormat};
    MemorySecureStore secrets;
    std::shared_ptr<Requests> requests = std::make_shared<Requests>();
    Fixture() {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        // With both values set, start-up shows neither the agreement nor the tour.
        store.setValue(u"eulaAccepted"_qs, true);
        store.setValue(u"tutorialCompleted"_qs, true);
    }
    ~Fixture() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
    void prepare(AppRoot& root) {
        root.home().setReleaseSourceFactory(
            [requests = requests] { return std::make_unique<HeldSource>(requests); });
    }
};

TEST(HomeUpdateCheck, AfterTheFirstFrameANewerReleaseOpensTheDialog) {
    Fixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{});
    f.prepare(root);
    root.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.requests->feedCalls == 1; }, kWaitMs));
    // Taken one second back, so a stored time cut to whole seconds still passes the comparison.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    f.requests->release(ReleaseInfo{u"1.3.0"_qs, u"https://kestrany.app/log.txt"_qs,
                                    u"https://kestrany.app/k.dmg"_qs, std::nullopt});
    ASSERT_TRUE(root.settings().lastUpdateCheck());
    EXPECT_GE(*root.settings().lastUpdateCheck(), before);
    // Set only by a change log request, so the release answer must have led to one.
    ASSERT_TRUE(f.requests->changelog);
    f.requests->changelog(u"- faster"_qs);
    UpdateDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again on each try, because the dialog may not exist yet.
            dialog = root.findChild<UpdateDialog*>();
            return dialog && dialog->isVisible();
        },
        kWaitMs));
    EXPECT_EQ(dialog->release().version, u"1.3.0"_qs);
    EXPECT_EQ(dialog->release().changelog, u"- faster"_qs);
    dialog->remindMeLater();
}

TEST(HomeUpdateCheck, SwitchedOffMeansNoRequestAtAll) {
    Fixture f;
    f.store.setValue(u"autoCheckUpdates"_qs, false);
    AppRoot root(f.store, f.secrets, AppLaunch{});
    f.prepare(root);
    root.show();
    // The settings load and the start-up sequence finish first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.settings().isLoaded(); }, kWaitMs));
    // These turns let queued start-up steps run, so that zero requests does not just mean "not
    // yet".
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.requests->feedCalls, 0);
    EXPECT_EQ(root.settings().lastUpdateCheck(), std::nullopt);
}

} // namespace
} // namespace kestrany
