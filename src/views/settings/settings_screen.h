#pragma once

// The full-window page on which the user changes the program's preferences:
// theme, syntax colouring, minimap, language, external editor, the remote
// sources kept on this device (saved credentials, trusted hosts, the watch
// interval, the anonymous FTP password), the ignore profiles, automatic update
// checks, diagnostics and the open-source licences. Every change applies at
// once through the AppSettings, AppState and RemoteSourceController
// operations; the page keeps no state of its own beyond the text of its two
// free-text fields.

#include "remote/core/tls_trust.h"
#include "views/settings/profiles_section.h"

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrany {

class AppSettings;
class AppLocalizations;
class AppState;
class HoverFlag;
class DelayedTooltip;
class RemoteSourceController;

// The addresses the footer links to; settings of the build.
struct SettingsLinks {
    QString documentation;
    QString privacy;
    QString supportEmail;
    static SettingsLinks standard();
};

struct SettingsScreenServices {
    // One file of any kind; empty when cancelled.
    std::function<QString(QWidget* parent)> pickFile;
    // Hands an address ("https:", "mailto:") to the system.
    std::function<void(const QString& address)> openAddress;
    // Opens the keyboard shortcuts dialog.
    std::function<void(QWidget* parent)> showShortcuts;
    // Opens the page listing the licences of the components the program uses.
    std::function<void(QWidget* parent)> showLicences;
    // The file dialogs and dialogs of the ignore profiles.
    ProfilesSectionServices profiles;
    // QFileDialog, QDesktopServices and the program's own dialogs.
    static SettingsScreenServices system();
};

// The seven interface languages in the order the drop-down lists them, each
// named in its own language.
struct InterfaceLanguage {
    QString code;
    QString name;
};
const QList<InterfaceLanguage>& interfaceLanguages();

// The watch intervals offered, in seconds, and the one shown for a setting
// that is none of them: the nearest, of two equally near the larger.
const QList<int>& watchIntervalChoices();
int shownWatchInterval(int seconds);

// The fixed label of a trust mode in the list of trusted hosts.
QString trustModeLabel(TlsTrustMode mode);

// The entry the trusted-host dialog stores: host and value trimmed; nothing
// for an empty host, or an empty pin or path in the modes that need one.
std::optional<TlsTrustEntry> buildTrustEntry(const QString& host, TlsTrustMode mode,
                                             const QString& value);

// A selectable tile: icon and label, drawn in the accent while selected.
class SettingsItem : public QAbstractButton {
    Q_OBJECT
  public:
    SettingsItem(const QString& icon, const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    bool selected_ = false;
    HoverFlag* hover_;
};

// A small on/off switch; checked is on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small outlined button, enabled exactly when it has an action; in the
// danger colour when destructive; a progress ring replaces the icon while busy.
class SettingsChipButton : public QAbstractButton {
    Q_OBJECT
  public:
    SettingsChipButton(const QString& icon, const QString& label, std::function<void()> action = {},
                       bool destructive = false, QWidget* parent = nullptr);
    void setAction(std::function<void()> action);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    bool isDestructive() const { return destructive_; }
    QColor colour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    std::function<void()> action_;
    bool destructive_;
    bool busy_ = false;
    HoverFlag* hover_;
};

// A square 36 × 36 icon button with a hover background.
class SettingsIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    SettingsIconButton(const QString& icon, const QString& tooltip,
                       std::function<void()> action = {}, QWidget* parent = nullptr);
    QString iconName() const { return icon_; }
    QSize sizeHint() const override { return {36, 36}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    HoverFlag* hover_;
};

// A text link, underlined under the pointer, its address as the tooltip; a
// click hands the address on.
class SupportLink : public QAbstractButton {
    Q_OBJECT
  public:
    SupportLink(const QString& label, const QString& address, QColor colour,
                std::function<void(const QString&)> open, QWidget* parent = nullptr);
    ~SupportLink() override;
    QString address() const { return address_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The address shows 300 ms after the pointer came, on the hover clock.
    static constexpr std::chrono::milliseconds kTooltipDelay{300};
    bool tooltipShown() const { return tooltipShown_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void showTooltip();

    QString address_;
    QColor colour_;
    // Before the hover flag: making the flag already sends this widget
    // events, which event() hands to the tooltip.
    std::unique_ptr<DelayedTooltip> tooltip_;
    HoverFlag* hover_;
    bool tooltipShown_ = false;
};

// Adds a trust entry for a host typed by hand.
class TrustedHostDialog : public QDialog {
    Q_OBJECT
  public:
    TrustedHostDialog(RemoteSourceController& remote, QWidget* parent = nullptr);
    // Stores the entry and closes; does nothing while the input is incomplete.
    void confirm();
    TlsTrustMode mode() const;

  private:
    void showValueField();

    RemoteSourceController& remote_;
    QLineEdit* host_;
    QLineEdit* value_;
    QRadioButton* selfSigned_;
    QRadioButton* pinned_;
    QRadioButton* customCa_;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
  public:
    // remote may be null: the remote sources section then shows only the
    // settings of AppSettings. The screen covers its parent and follows its size.
    SettingsScreen(AppSettings& settings, RemoteSourceController* remote,
                   SettingsScreenServices services, QWidget* parent = nullptr,
                   SettingsLinks links = SettingsLinks::standard());
    // With the app state, whose ignore profiles the page lists and edits.
    SettingsScreen(AppSettings& settings, RemoteSourceController* remote, AppState* profiles,
                   SettingsScreenServices services, QWidget* parent = nullptr,
                   SettingsLinks links = SettingsLinks::standard());

  Q_SIGNALS:
    // The back button: the owner closes the page.
    void closeRequested();

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    const AppLocalizations& texts() const;
    void build();
    QWidget* buildAppearance();
    QWidget* buildLanguage();
    QWidget* buildExternalEditor();
    QWidget* buildRemote();
    QWidget* buildProfiles();
    QWidget* buildQuickActions();
    QWidget* buildUpdates();
    QWidget* buildDiagnostics();
    QWidget* buildFooter();
    void rebuildRemoteLists();
    void syncFromSettings();
    void commitEditor();

    AppSettings& settings_;
    RemoteSourceController* remote_;
    AppState* profiles_ = nullptr;
    SettingsScreenServices services_;
    SettingsLinks links_;

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* remoteLists_ = nullptr;
    QList<std::pair<SettingsItem*, int>> themeItems_;
    SettingsSwitch* syntax_ = nullptr;
    SettingsSwitch* minimap_ = nullptr;
    SettingsSwitch* autoUpdates_ = nullptr;
    // The manual update check (its busy flag lives with it).
    QAbstractButton* checkUpdates_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* interval_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QLineEdit* ftpPassword_ = nullptr;
    // The fields' texts, copied from the settings once and kept across rebuilds.
    QString editorText_;
    QString ftpPasswordText_;
    bool rebuildQueued_ = false;
};

} // namespace kestrany
