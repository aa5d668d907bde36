#pragma once

// The page of a git tab: the branches, the last 200 commits of the chosen ref,
// the "Working tree" entry for uncommitted changes, the files a commit or the
// working tree changed, a commit's details, and the line diff of one changed
// file shown read-only in the side-by-side text view. A double click opens
// both versions of a file in a comparison tab; "Resolve conflict" opens an
// unmerged file in the three-way merge page. The repository is never changed.
//
// Every git query runs on the pool (git is a child process and the UI thread
// never waits for it). One log, change list and inline diff is in flight at
// a time: a newer one cancels the older, and an answer for a ref, revision or
// file the user has left is dropped. Openings in other tabs are not
// cancelled: two quick double clicks open two tabs. File versions are read as bytes and decoded as
// the text page does, so binary and non-UTF-8 files keep their contents. UI thread only.

#include "diff/diff_types.h"
#include "git/git_async.h"
#include "git/git_records.h"
#include "model/comparison_tab.h"
#include "views/host/page_host.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QTemporaryDir;
class QThreadPool;
class QTimer;

namespace kestrany {

class GitRowList;
class GitSectionHeader;
class GitSplitter;
class GitSpinner;
class ProgressPanel;
class TextDiffView;

// Everything the page shows, as values.
struct GitPageState {
    bool loading = false;
    std::optional<QString> errorText;
    std::optional<QDateTime> loadStartedAt;
    QList<GitBranch> branches;
    QString selectedRef = QStringLiteral("HEAD");
    QList<GitCommit> commits;
    std::optional<QString> selectedRevision; // a full hash or kGitWorkingTreeRevision
    std::optional<GitCommitDetail> commitDetail;
    QList<GitChangedFile> changedFiles;
    bool loadingChanges = false;
    std::optional<GitChangedFile> selectedFile;
    std::shared_ptr<const DiffRows> diffRows = std::make_shared<const DiffRows>();
    bool loadingDiff = false;
    // The bytes last loaded for the inline diff, under the current revision.
    std::optional<QByteArray> shownLeftBytes;
    std::optional<QByteArray> shownRightBytes;
    std::optional<GitChangedFile> shownTextsFile;
    double leftPaneFraction = 0.3;
    double changesPaneFraction = 0.4;
};

// The splitters' rules: the new size after a drag, kept kMinPane pixels from
// either end (when the whole is too small for both, half of it).
inline constexpr int kGitMinPane = 120;
inline constexpr int kGitMinChanges = 60;
int clampGitPane(int proposed, int whole, int margin);

class GitPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;

    // Opens two files as a comparison tab; the folder holding them is handed
    // over and must be kept as long as that tab is open.
    using OpenPathsHandler = std::function<void(const QString& left, const QString& right,
                                                std::shared_ptr<QTemporaryDir> folder)>;
    // Opens a three-way merge tab (base, left, output, right, title).
    using OpenMergeHandler =
        std::function<void(const QString& base, const QString& left, const QString& output,
                           const QString& right, const QString& title)>;

    // The host is not owned and outlives the page. The repository loads on the
    // next turn of the event loop. The pool runs the git queries and the diff
    // (the global one when null).
    GitPage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr,
            QThreadPool* pool = nullptr);
    ~GitPage() override;

    // Another repository folder loads again; anything else is only kept.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }
    void setOpenPathsHandler(OpenPathsHandler handler) { openPaths_ = std::move(handler); }
    void setOpenMergeHandler(OpenMergeHandler handler) { openMerge_ = std::move(handler); }

    // The page's operations (also reached by clicks and F5).
    void loadGitRepository();
    void selectGitRef(const QString& name);
    void selectGitRevision(const QString& revision);
    void showGitFileDiff(const GitChangedFile& file);
    void openGitFileDiff(const GitChangedFile& file);
    void openGitConflict(const GitChangedFile& file);

    // The splitters' drags, in pixels.
    void dragColumnSplitter(int dx);
    void dragRowSplitter(int dy);

    const GitPageState& state() const { return state_; }
    // The repository's top folder once found.
    const QString& topFolder() const { return top_; }

    // Parts, for the host and for tests.
    QWidget* shownBody() const;
    ProgressPanel* progressPanel() const { return progressPanel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QWidget* browser() const { return browser_; }
    GitRowList* branchList() const { return branchList_; }
    GitRowList* commitList() const { return commitList_; }
    GitRowList* fileList() const { return fileList_; }
    QWidget* detailPanel() const { return detailPanel_; }
    // The hint, the file list's area or the "No changes" text.
    QWidget* shownChanges() const;
    QLabel* changesHint() const { return changesHint_; }
    // The hint, the spinner or the text view.
    QWidget* shownDiff() const;
    TextDiffView* diffView() const { return diffView_; }
    // The "Resolve conflict" button of an unmerged file's row, in the file
    // list's viewport; empty for another row.
    QRect resolveButtonRect(int row) const;
    QString diffViewIdentity() const { return diffIdentity_; }
    // How many git jobs the page started (loads, changes, diffs, opens, conflicts).
    int jobsStarted() const { return jobsStarted_; }

  Q_SIGNALS:
    // After each answer the page took over (not for dropped ones).
    void repositoryLoaded();
    void changesLoaded();
    void diffLoaded();
    void fileDiffOpened(const QString& left, const QString& right);
    void conflictOpened();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void startTicker();
    void stopTicker();
    void clearSelection();
    void rebuild();
    void rebuildTexts();
    void rebuildLists();
    void rebuildChanges();
    void rebuildDiff();
    void layoutBrowser();
    QString repo() const;
    void paintBranch(QPainter& painter, int row, const QRect& rect, bool hovered) const;
    void paintCommit(QPainter& painter, int row, const QRect& rect, bool hovered) const;
    void paintFile(QPainter& painter, int row, const QRect& rect, bool hovered) const;
    bool branchHighlighted(const GitBranch& branch) const;
    void writeAndOpen(const GitChangedFile& file, const QString& revision, QByteArray left,
                      QByteArray right);

    friend class GitBrowserBox;

    ComparisonTab tab_;
    PageHost& host_;
    QThreadPool* pool_ = nullptr;
    GitPageState state_;
    QString top_;
    OpenPathsHandler openPaths_;
    OpenMergeHandler openMerge_;
    GitLatest repoLoad_;
    GitLatest changesLoad_;
    GitLatest diffLoad_;
    int jobsStarted_ = 0;
    bool focusedOnce_ = false;

    QTimer* ticker_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* browser_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    GitSectionHeader* branchesHeader_ = nullptr;
    GitRowList* branchList_ = nullptr;
    QWidget* leftDivider_ = nullptr;
    GitSectionHeader* commitsHeader_ = nullptr;
    GitRowList* commitList_ = nullptr;
    GitSplitter* columnSplitter_ = nullptr;
    QWidget* changesArea_ = nullptr;
    QWidget* detailPanel_ = nullptr;
    QLabel* detailSubject_ = nullptr;
    QLabel* detailBody_ = nullptr;
    QLabel* detailMeta_ = nullptr;
    GitSectionHeader* changesHeader_ = nullptr;
    QStackedWidget* changesBody_ = nullptr;
    QLabel* changesHint_ = nullptr;
    GitRowList* fileList_ = nullptr;
    GitSplitter* rowSplitter_ = nullptr;
    QStackedWidget* diffArea_ = nullptr;
    QLabel* diffHint_ = nullptr;
    GitSpinner* diffSpinner_ = nullptr;
    TextDiffView* diffView_ = nullptr;
    QString diffIdentity_;
};

} // namespace kestrany
