#include "shell/window/tab_pages.h"

#include "views/folders/archive_compare_page.h"
#include "views/folders/folder_compare_page.h"
#include "views/git/git_page.h"
#include "views/git/git_scratch_folders.h"
#include "views/merge/three_way_merge_page.h"
#include "views/office/excel_compare_page.h"

#include "remote/ssh/sftp_dispatch.h"
#include "shell/window/app_root.h"
#include "shell/window/drop_zone.h"
#include "shell/window/external_open.h"
#include "shell/window/file_compare_page.h"
#include "shell/window/pending_page.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrany {

namespace {

QString pageName(ComparisonType type) {
    switch (type) {
    case ComparisonType::directory:
        return QStringLiteral("FolderComparePage");
    case ComparisonType::threeWay:
        return QStringLiteral("ThreeWayMergePage");
    case ComparisonType::git:
        return QStringLiteral("GitPage");
    case ComparisonType::excel:
        return QStringLiteral("ExcelComparePage");
    case ComparisonType::archive:
        return QStringLiteral("ArchiveComparePage");
    case ComparisonType::file:
        return QStringLiteral("FileComparePage");
    }
    return {};
}

// The lister of a remote folder side: the credential kept for the location, or
// the window's credential dialog, whose answer is waited for here (the page
// expects its lister back and checks afterwards that it is still wanted);
// without mayAsk only a kept credential opens one.
// Nothing for local folders and for kinds that cannot be listed.
std::shared_ptr<RemoteLister> openFolderLister(AppRoot& root, const QString& location,
                                               bool mayAsk) {
    if (!RemoteSourceController::isListableLocation(location))
        return nullptr;
    struct Answer {
        bool given = false;
        std::shared_ptr<RemoteLister> lister;
        QPointer<QEventLoop> loop;
    };
    auto answer = std::make_shared<Answer>();
    root.remote().openRemoteLister(
        location, mayAsk ? root.credentialPrompt() : noCredentialPrompt(),
        [answer](std::shared_ptr<RemoteLister> lister) {
            answer->given = true;
            answer->lister = std::move(lister);
            if (answer->loop)
                answer->loop->quit();
        },
        root.hostKeyGate());
    if (!answer->given) {
        QEventLoop loop;
        answer->loop = &loop;
        // The window closing meanwhile answers the question with nothing.
        QObject::connect(&root, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answer->lister;
}

// The folder page of a directory tab, inside the drop zone that the page
// builds on: one dropped folder replaces the side it lands on, two dropped
// items open a new comparison.
QWidget* buildFolderPage(AppRoot& root, const ComparisonTab& tab, QWidget* parent) {
    // Built inside the window first, so that it finds its language from the start.
    auto* page = new FolderComparePage(tab, root.pageHost(), parent);
    // The run that starts with the tab uses the credentials already kept: a
    // dialog popping up while the tab is still being built would hold up the
    // window. A refresh or another path asks as a fetch does.
    auto starting = std::make_shared<bool>(false);
    page->setRemoteListerFactory([&root, starting](const QString& location, QWidget*) {
        return openFolderLister(root, location, !*starting);
    });
    // The page's first run, in its constructor, had no lister to ask for: a
    // remote side compares only now.
    if (isRemoteLocation(tab.leftPath) || isRemoteLocation(tab.rightPath)) {
        *starting = true;
        page->refreshFolderComparison();
        *starting = false;
    }
    page->setOpenPathsHandler([&root](const QString& left, const QString& right) {
        root.tabs().openFilePair(left, right);
    });
    page->setOpenExternallyHandler(
        [&root](const QString& path, std::function<void(std::optional<QString>)> done) {
            openWithEditor(path, root.settings().externalEditor(), std::move(done));
        });
    auto* zone = new PathDropZone(
        page, [page](const QString& path, bool isLeft) { page->dropPath(path, isLeft); },
        [&root](const QString& first, const QString& second, bool) {
            root.tabs().openComparison(first, second);
        },
        parent);
    // F5 and the tree's keys go to the page, not the zone around it.
    zone->setFocusProxy(page);
    return zone;
}

// The archive page of an archive tab: the two archives extracted and compared
// as folders; pairs open in file tabs, entries in the external editor.
QWidget* buildArchivePage(AppRoot& root, const ComparisonTab& tab, QWidget* parent) {
    auto* page = new ArchiveComparePage(tab, parent);
    page->setOpenPathsHandler([&root](const QString& left, const QString& right) {
        root.tabs().openTemporaryFilePair(left, right);
    });
    page->setOpenExternallyHandler(
        [&root](const QString& path, std::function<void(std::optional<QString>)> done) {
            openWithEditor(path, root.settings().externalEditor(), std::move(done));
        });
    return page;
}

// The git page of a git tab. The versions it opens side by side live in
// temporary folders that the window keeps while their file tab is open.
QWidget* buildGitPage(AppRoot& root, const ComparisonTab& tab, QWidget* parent) {
    auto* page = new GitPage(tab, root.pageHost(), parent);
    auto* folders = root.findChild<GitScratchFolders*>(QString(), Qt::FindDirectChildrenOnly);
    if (folders == nullptr) {
        folders = new GitScratchFolders(
            [&root](const QString& id) {
                const QList<ComparisonTab>& tabs = root.tabs().tabs();
                return std::any_of(tabs.begin(), tabs.end(),
                                   [&id](const ComparisonTab& open) { return open.id == id; });
            },
            &root);
        QObject::connect(&root.tabs(), &ComparisonTabs::changed, folders,
                         &GitScratchFolders::sweep);
    }
    page->setOpenPathsHandler(
        [&root, folders = QPointer<GitScratchFolders>(folders)](
            const QString& left, const QString& right, std::shared_ptr<QTemporaryDir> folder) {
            root.tabs().openTemporaryFilePair(left, right);
            const std::optional<ComparisonTab> opened = root.tabs().activeTab();
            if (folders && opened)
                folders->keep(opened->id, std::move(folder));
        });
    page->setOpenMergeHandler([&root](const QString& base, const QString& left,
                                      const QString& output, const QString& right,
                                      const QString& title) {
        root.appState().openThreeWayTab(base, left, output, right, title);
    });
    return page;
}

void handTabTo(QWidget* page, const ComparisonTab& tab) {
    if (auto* zone = qobject_cast<PathDropZone*>(page))
        page = zone->child();
    if (auto* folder = qobject_cast<FolderComparePage*>(page))
        folder->setTab(tab);
    else if (auto* file = qobject_cast<FileComparePage*>(page))
        file->setTab(tab);
    else if (auto* archive = qobject_cast<ArchiveComparePage*>(page))
        archive->setTab(tab);
    else if (auto* merge = qobject_cast<ThreeWayMergePage*>(page))
        merge->setTab(tab);
    else if (auto* excel = qobject_cast<ExcelComparePage*>(page))
        excel->setTab(tab);
    else if (auto* git = qobject_cast<GitPage*>(page))
        git->setTab(tab);
    else if (auto* panel = qobject_cast<PendingComparisonPanel*>(page))
        panel->setTab(tab);
}

} // namespace

QWidget* buildTabPage(AppRoot& root, const ComparisonTab& tab, QWidget* parent) {
    if (tab.type == ComparisonType::file)
        return new FileComparePage(root, tab, parent);
    if (tab.type == ComparisonType::directory)
        return buildFolderPage(root, tab, parent);
    if (tab.type == ComparisonType::archive)
        return buildArchivePage(root, tab, parent);
    if (tab.type == ComparisonType::threeWay) {
        auto* page = new ThreeWayMergePage(tab, root.pageHost(), parent);
        QObject::connect(page, &ThreeWayMergePage::mergeSaved, &root, &AppRoot::reportMergeSaved);
        QObject::connect(page, &ThreeWayMergePage::mergeSavedWithConflicts, &root,
                         [&root](const QString& output, int /*unresolved*/) {
                             root.reportMergeSavedWithConflicts(output);
                         });
        return page;
    }
    if (tab.type == ComparisonType::excel)
        return new ExcelComparePage(tab, root.pageHost(), parent);
    if (tab.type == ComparisonType::git)
        return buildGitPage(root, tab, parent);
    return new PendingComparisonPanel(root.texts(), pageName(tab.type), tab, parent);
}

TabPageHost::TabPageHost(AppRoot& root, const ComparisonTab& tab, QWidget* parent)
    : QWidget(parent), root_(root), tabId_(tab.id), pageType_(tab.type),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    page_ = buildTabPage(root_, tab, this);
    layout_->addWidget(page_);
}

void TabPageHost::setTab(const ComparisonTab& tab) {
    if (tab.type == pageType_) {
        handTabTo(page_, tab);
        return;
    }
    pageType_ = tab.type;
    layout_->removeWidget(page_);
    // The old page may be the sender of the change that got us here.
    page_->hide();
    page_->deleteLater();
    page_ = buildTabPage(root_, tab, this);
    layout_->addWidget(page_);
    if (auto* file = qobject_cast<FileComparePage*>(page_))
        file->setActivePageKey(activePageKey_);
}

void TabPageHost::setActivePageKey(const QObject* key) {
    activePageKey_ = key;
    if (auto* file = qobject_cast<FileComparePage*>(page_))
        file->setActivePageKey(key);
}

TabPages::TabPages(AppRoot& root, QWidget* parent)
    : QWidget(parent), root_(root), stack_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    connect(&root_.tabs(), &ComparisonTabs::changed, this, &TabPages::sync);
    sync();
}

int TabPages::pageCount() const {
    return int(hosts_.size());
}

QWidget* TabPages::pageFor(const QString& tabId) const {
    const TabPageHost* host = hosts_.value(tabId);
    return host != nullptr ? host->page() : nullptr;
}

QWidget* TabPages::currentPage() const {
    if (root_.tabs().count() == 0)
        return nullptr;
    const auto* host = qobject_cast<TabPageHost*>(stack_->currentWidget());
    return host != nullptr ? host->page() : nullptr;
}

QSize TabPages::sizeHint() const {
    return root_.tabs().count() == 0 ? QSize(0, 0) : QWidget::sizeHint();
}

QSize TabPages::minimumSizeHint() const {
    return root_.tabs().count() == 0 ? QSize(0, 0) : QWidget::minimumSizeHint();
}

void TabPages::setActivePageKey(const QObject* key) {
    activePageKey_ = key;
    sync();
}

void TabPages::sync() {
    const QList<ComparisonTab>& tabs = root_.tabs().tabs();
    QSet<QString> open;
    for (int index = 0; index < tabs.size(); ++index) {
        const ComparisonTab& tab = tabs[index];
        open.insert(tab.id);
        TabPageHost* host = hosts_.value(tab.id);
        if (host == nullptr) {
            host = new TabPageHost(root_, tab, stack_);
            hosts_.insert(tab.id, host);
        } else {
            host->setTab(tab);
        }
        // Keep the stack in tab order.
        if (stack_->indexOf(host) != index) {
            stack_->removeWidget(host);
            stack_->insertWidget(index, host);
        }
    }
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        TabPageHost* closed = it.value();
        stack_->removeWidget(closed);
        closed->hide();
        closed->deleteLater();
        it = hosts_.erase(it);
    }
    const int active = tabs.isEmpty() ? -1 : root_.tabs().activeTabIndex();
    for (int index = 0; index < tabs.size(); ++index)
        hosts_.value(tabs[index].id)->setActivePageKey(index == active ? activePageKey_ : nullptr);
    if (tabs.isEmpty()) {
        stack_->hide();
    } else {
        stack_->setCurrentIndex(active);
        stack_->show();
        // A page that comes to the front takes the keyboard, so that its keys
        // (Ctrl+S, F7, F5) work without a click into it first.
        auto* current = qobject_cast<TabPageHost*>(stack_->currentWidget());
        if (current != nullptr && current != focusedHost_) {
            focusedHost_ = current;
            const QPointer<TabPageHost> host(current);
            QTimer::singleShot(0, this, [host] {
                if (host && host->isVisible() && host->page() != nullptr)
                    host->page()->setFocus(Qt::OtherFocusReason);
            });
        }
    }
    updateGeometry();
}

} // namespace kestrany
