#pragma once

// The dialog that offers a newer release: its version, the changelog, and
// "Skip this version", "Remind me later" and "Download". Download only hands
// an https address to the system's browser; the program itself downloads and
// runs nothing.

#include "update/release_feed.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

namespace kestrany {

class AppSettings;

struct UpdateDialogServices {
    // Opens an address in the user's browser; called with https addresses only.
    std::function<void(const QUrl& address)> openAddress;
    // QDesktopServices.
    static UpdateDialogServices system();
};

class UpdateDialog : public QDialog {
    Q_OBJECT
  public:
    UpdateDialog(ReleaseInfo release, AppSettings& settings,
                 UpdateDialogServices services = UpdateDialogServices::system(),
                 QWidget* parent = nullptr);

    const ReleaseInfo& release() const { return release_; }
    // The three actions; each closes the dialog.
    void skipThisVersion();
    void remindMeLater();
    void download();
    // A press anywhere in that window outside the dialog closes it like
    // "Remind me later" (and does nothing else).
    void closeOnPressOutside(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> outside_;
    ReleaseInfo release_;
    AppSettings& settings_;
    UpdateDialogServices services_;
};

// Shows the dialog over place's window, deleted when closed; a press in that
// window outside the dialog closes it.
UpdateDialog* showUpdateDialog(QWidget* place, const ReleaseInfo& release, AppSettings& settings,
                               UpdateDialogServices services = UpdateDialogServices::system());

// The "Check for updates" button of the settings screen: a compact text button
// in the accent colour that runs one manual check at a time, showing a small
// progress ring in place of its label meanwhile. Unlike the automatic check it
// ignores the setting, the day limit and a skipped version, and stores nothing.
class UpdateCheckButton : public QAbstractButton {
    Q_OBJECT
  public:
    struct Services {
        // The feed; made on the first check and kept with the button.
        std::function<std::unique_ptr<ReleaseSource>()> makeSource;
        // A newer release with its changelog.
        std::function<void(QWidget* place, const ReleaseInfo& release)> showRelease;
        // "You're up to date", for 3 seconds.
        std::function<void(QWidget* place, const QString& text)> notify;
    };
    // The network feed of this build, the update dialog and a snack bar.
    static Services standard(AppSettings& settings);

    explicit UpdateCheckButton(Services services, QWidget* parent = nullptr);
    ~UpdateCheckButton() override;

    bool isBusy() const { return busy_; }
    // Does nothing while a check runs.
    void checkNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void setBusy(bool busy);

    Services services_;
    std::unique_ptr<ReleaseSource> source_;
    bool busy_ = false;
    int ringAngle_ = 0;
    int ringTimer_ = 0;
    void timerEvent(QTimerEvent* event) override;
};

} // namespace kestrany
