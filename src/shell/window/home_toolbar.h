#pragma once

// The toolbar row above the tab strip: the program's marks on the left, on the
// right the buttons from which every kind of comparison is started and the
// workspace, help and settings are reached.
//
// The system pickers and the git lookup go through ToolbarServices so that
// tests answer them without opening a dialog or running git.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

namespace kestrany {

class AppRoot;
class AppLocalizations;
class HoverFlag;
class ProcessLauncher;

// One entry of a drop-down menu: a Material icon name, its label, its value.
struct ToolbarMenuEntry {
    QString icon;
    QString label;
    QString value;
};

QList<ToolbarMenuEntry> comparisonKindMenuEntries(const AppLocalizations& texts);
QList<ToolbarMenuEntry> workspaceMenuEntries(const AppLocalizations& texts);
QList<ToolbarMenuEntry> helpMenuEntries(const AppLocalizations& texts);

// The address the help menu's documentation entry opens.
QString documentationUrl();

struct ToolbarServices {
    // Several files; empty when cancelled.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // One file; empty when cancelled.
    std::function<QString(QWidget* parent)> pickFile;
    // One folder; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> pickFolder;
    // The repository's top folder of a folder, looked up off the UI thread and
    // answered on context's thread (never once context is gone); nothing when git
    // cannot run, fails or prints nothing.
    std::function<void(QObject* context, const QString& folder,
                       std::function<void(std::optional<QString>)> done)>
        gitTopLevel;
    // Runs the system opener for the documentation address.
    ProcessLauncher* launcher = nullptr;

    // QFileDialog's static pickers, the real git and the system launcher.
    static ToolbarServices system();
};

// An outlined box with an icon and a label, optionally ending in a drop-down
// arrow (the menu buttons).
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
  public:
    ToolbarButton(const QString& icon, int iconPixels, bool dropDown, QWidget* parent = nullptr);
    bool isHovered() const;
    // 0 idle … 1 hovered: the look fades over 100 ms.
    qreal hoverProgress() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    int iconPixels_;
    bool dropDown_;
    HoverFlag* hover_;
};

// A 30 × 30 square with a centred icon (help, settings).
class ToolbarIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ToolbarIconButton(const QString& icon, QWidget* parent = nullptr);
    bool isHovered() const;
    // 0 idle … 1 hovered: the look fades over 100 ms.
    qreal hoverProgress() const;
    QSize sizeHint() const override { return QSize(30, 30); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    HoverFlag* hover_;
};

class HomeToolbar : public QWidget {
    Q_OBJECT
  public:
    explicit HomeToolbar(AppRoot& root, QWidget* parent = nullptr);

    void setServices(ToolbarServices services) { services_ = std::move(services); }

    // The buttons, by role; the home screen points the tutorial at the first two.
    ToolbarButton* filesButton() const { return files_; }
    ToolbarButton* foldersButton() const { return folders_; }
    ToolbarButton* comparisonKindButton() const { return kinds_; }
    ToolbarButton* workspaceButton() const { return workspace_; }
    ToolbarIconButton* helpButton() const { return help_; }
    ToolbarIconButton* settingsButton() const { return settings_; }

    // The pop-up menus, built with the current texts; each action's data is its value.
    QMenu* comparisonKindMenu() const { return kindMenu_; }
    QMenu* workspaceMenu() const { return workspaceMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

    // The actions behind the buttons and menu entries.
    void compareFilesFromPicker();
    void compareFoldersFromPicker();
    void openEmptyMerge();
    void openGitRepository();
    // The clipboard's plain text as the left side of a new file tab.
    void compareClipboard();
    // Runs the effect of a menu value ("merge", "git", "save", "open", "tutorial",
    // "shortcuts", "docs"); an unknown value does nothing.
    void chooseMenuValue(const QString& value);

  Q_SIGNALS:
    void settingsRequested();
    void shortcutsRequested();
    void workspaceSaveRequested();
    void workspaceOpenRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyTexts();
    void popUp(QMenu* menu, QWidget* button);

    AppRoot& root_;
    ToolbarServices services_;
    // The newest repository lookup; an older answer arriving late is dropped.
    quint64 gitLookup_ = 0;
    ToolbarButton* files_ = nullptr;
    ToolbarButton* folders_ = nullptr;
    ToolbarButton* kinds_ = nullptr;
    ToolbarButton* workspace_ = nullptr;
    ToolbarIconButton* help_ = nullptr;
    ToolbarIconButton* settings_ = nullptr;
    QMenu* kindMenu_ = nullptr;
    QMenu* workspaceMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
};

} // namespace kestrany
