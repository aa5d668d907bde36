#pragma once

// The one-line bar above a side of a comparison: a label chip, the side's path
// (shown elided at its start, edited on a click), recent paths, browsing, and
// for a remote location its fetch, cancel, re-fetch, progress, failure and
// watch toggle. The bar keeps no comparison state: a committed path goes to the
// page through onPathChanged and the page decides what to compare. The fetch
// state comes from the page host and the bar rebuilds whenever it notifies.
// Fetched content never passes through the bar. UI thread only.

#include "model/remote/remote_fetch_status.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStackedWidget;

namespace kestrany {

class AppLocalizations;
class AppTextButton;
class ElidedPathText;
class HoverFlag;
class PageHost;

// What the page supplies on every rebuild.
struct SourceBarConfig {
    // A local path, a remote location text, "__clipboard__", or empty.
    QString path;
    QString label;
    // Browsing picks a folder; Enter on a remote location does not fetch.
    bool selectsDirectory = false;
    // The side holds unsaved in-memory content (the "changed" badge).
    bool hasUnsavedEdits = false;
    friend bool operator==(const SourceBarConfig&, const SourceBarConfig&) = default;
};

// An icon-only button whose text is its tooltip; the icon takes the accent and
// the button a surface with a border while hovered (faded over 100 ms).
class SourceBarButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 15;
    SourceBarButton(const QString& iconName, const QString& tooltip,
                    std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
    void setLook(const QString& iconName, const QString& tooltip, std::optional<QColor> colour);
    QString iconName() const { return iconName_; }
    // The icon colour while not hovered: the given one, else secondary text.
    QColor idleColour() const;
    bool isHovered() const;
    QSize sizeHint() const override { return {28, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    std::optional<QColor> colour_;
    HoverFlag* hover_;
};

// The error line of a failed fetch, by its error kind; empty for a cancelled
// fetch, a folder, or a status without a kind.
QString fetchErrorText(const RemoteFetchStatus& status, const AppLocalizations& texts);

class SourceBar : public QWidget {
    Q_OBJECT
  public:
    // The action button's roles, in the order the bar picks them.
    enum class Action { browseFile, browseDirectory, cancel, refetch, fetch };
    // Picks a file or a folder starting at the given folder (empty: no start);
    // empty when the user chose none.
    using PathPicker = std::function<QString(QWidget* parent, const QString& start, bool folder)>;

    SourceBar(PageHost& host, const SourceBarConfig& config, QWidget* parent = nullptr);
    ~SourceBar() override;

    // The page's new configuration; the bar rebuilds. While the user edits,
    // the typed text stays.
    void setConfig(const SourceBarConfig& config);
    const SourceBarConfig& config() const { return config_; }
    void setOnPathChanged(std::function<void(const QString&)> onPathChanged);
    void setPathPicker(PathPicker picker) { picker_ = std::move(picker); }
    // The height of the bar's one-line row, without the lines under it.
    static constexpr int rowHeight() { return 40; }

    // --- What the user does ------------------------------------------------

    // Trims, reports through onPathChanged (also an empty text) and puts a
    // non-empty path at the front of the path history.
    void submitSourcePath(const QString& text);
    // Starts the host's fetch of the location and does not wait for it.
    void fetch(const QString& location);
    void cancelFetch();
    void toggleWatch();
    void browse();
    void startEditing();
    // Opens the recent paths below the history button; returns the menu (it
    // deletes itself once closed).
    QMenu* showPathHistoryMenu();
    // The bar's context menu at a position of the bar; null for an empty path.
    QMenu* showPathContextMenu(const QPoint& position);
    void copyPathToClipboard();
    void openSourceInEditor();

    // --- What it shows (for the page's tests) -------------------------------

    QLabel* labelChip() const { return chip_; }
    ElidedPathText* pathDisplay() const { return display_; }
    QLineEdit* pathEditor() const { return editor_; }
    bool isEditing() const { return editing_; }
    bool isClipboardSide() const;
    bool isRemote() const;
    RemoteFetchStatus status() const;
    // The badge's text: "Remote", "changed", or empty when none is shown.
    QString badgeText() const;
    SourceBarButton* historyButton() const { return historyButton_; }
    SourceBarButton* watchButton() const { return watchButton_; }
    SourceBarButton* actionButton() const { return actionButton_; }
    std::optional<Action> action() const;
    QProgressBar* progressLine() const { return progress_; }
    QWidget* errorLine() const { return errorLine_; }
    QString errorText() const;
    AppTextButton* retryButton() const { return retry_; }
    // The outline of the path box is the error colour.
    bool showsErrorOutline() const { return errorOutline_; }

  protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    void runAction();
    void editorLostFocus();
    void applyEditorLook();
    const AppLocalizations& texts() const;

    PageHost& host_;
    SourceBarConfig config_;
    std::function<void(const QString&)> onPathChanged_;
    PathPicker picker_;
    bool editing_ = false;
    bool errorOutline_ = false;
    int appliedLook_ = -1;

    QHBoxLayout* row_ = nullptr;
    QLabel* chip_ = nullptr;
    QStackedWidget* pathStack_ = nullptr;
    QLabel* clipboardText_ = nullptr;
    ElidedPathText* display_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QLabel* badge_ = nullptr;
    SourceBarButton* historyButton_ = nullptr;
    SourceBarButton* watchButton_ = nullptr;
    SourceBarButton* actionButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    AppTextButton* retry_ = nullptr;
};

} // namespace kestrany
