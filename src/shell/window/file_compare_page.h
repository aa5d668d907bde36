#pragma once

// The page of a file tab: a source bar per side ("L" and "R") with the swap
// button between them, and below them the viewer that chooseFileViewType picks
// for the two sides, all inside a drop zone. It is the one place that turns a
// file tab whose left side is a folder (or a side the remote sources found to
// be a folder) into a directory tab, and it starts the fetch of remote sides
// when it is created and whenever a path changes.
//
// The page holds no data of its own: it reads its tab, the app state and the
// remote-source controller, and rebuilds its viewer whenever either notifies.
// UI thread only.

#include "base/file_view_type.h"
#include "model/comparison_tab.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace kestrany {

class AppRoot;
class PathDropZone;
class SourceBar;
struct SourceBarConfig;
class SwapSidesButton;

class FileComparePage : public QWidget {
    Q_OBJECT
  public:
    FileComparePage(AppRoot& root, const ComparisonTab& tab, QWidget* parent = nullptr);

    const ComparisonTab& tab() const { return tab_; }
    // The tab changed (any field). A change of either path repeats the checks of
    // a new page: the folder test and the start of remote fetches.
    void setTab(const ComparisonTab& tab);

    // The home screen's active-page key while this page's tab is the active
    // one, else null; handed on to a text viewer, also to one built later.
    void setActivePageKey(const QObject* key);
    const QObject* activePageKey() const { return activePageKey_; }

    FileViewType viewType() const { return viewType_; }
    // "text_<left>_<right>" and the like; empty for the empty placeholder. A new
    // key means a new viewer with fresh state.
    const QString& viewerKey() const { return viewerKey_; }
    QWidget* viewer() const { return viewer_; }

    SourceBar* leftBar() const { return leftBar_; }
    SourceBar* rightBar() const { return rightBar_; }
    SwapSidesButton* swapButton() const { return swap_; }
    PathDropZone* dropZone() const { return dropZone_; }
    // The side is local and has an unsaved text or byte buffer.
    bool isSideModified(bool left) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    SourceBarConfig barConfig(bool left) const;
    void scheduleSideChecks();
    void convertToDirectoryTab();
    void fetchRemoteSides();
    void submitPath(bool left, const QString& path);
    void convertRemoteFolderSide();
    void rebuild();
    void applyTexts();
    QWidget* buildViewer(FileViewType type);
    QWidget* buildEmptyPlaceholder();
    bool stillShown() const;
    FileViewSources viewSources() const;

    AppRoot& root_;
    ComparisonTab tab_;
    SourceBar* leftBar_;
    SourceBar* rightBar_;
    SwapSidesButton* swap_;
    PathDropZone* dropZone_;
    QVBoxLayout* column_;
    QWidget* viewer_ = nullptr;
    FileViewType viewType_ = FileViewType::empty;
    QString viewerKey_;
    const QObject* activePageKey_ = nullptr;
    bool focusedOnce_ = false;
    bool folderConversionPending_ = false;
};

// The key of the viewer of a view type for two paths: the type's prefix, the
// left path, "_" and the right path; the empty text for the empty placeholder.
QString fileViewerKey(FileViewType type, const QString& leftPath, const QString& rightPath);

} // namespace kestrany
