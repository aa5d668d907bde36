#pragma once

// The pages below the tab strip: one page per open tab, in tab order, of which
// only the active tab's page is visible. Every page stays built while its tab is
// open, so a page hidden by switching tabs keeps its state; an update of a tab
// reaches its existing page, and a change of the tab's type replaces the page.
// UI thread only.

#include "model/comparison_tab.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace kestrany {

class AppRoot;

// Holds the page of one tab, keyed by the tab's id.
class TabPageHost : public QWidget {
    Q_OBJECT
  public:
    TabPageHost(AppRoot& root, const ComparisonTab& tab, QWidget* parent = nullptr);

    const QString& tabId() const { return tabId_; }
    ComparisonType pageType() const { return pageType_; }
    QWidget* page() const { return page_; }
    // Hands the changed tab to the page; a new type gets a new page.
    void setTab(const ComparisonTab& tab);
    // The home screen's active-page key while this is the active tab, else
    // null; only a file page takes it (and hands it to its text page).
    void setActivePageKey(const QObject* key);

  private:
    AppRoot& root_;
    const QObject* activePageKey_ = nullptr;
    QString tabId_;
    ComparisonType pageType_;
    QWidget* page_ = nullptr;
    QVBoxLayout* layout_;
};

// The page view of one tab, by its type, built as a child of parent (inside the
// window, a page finds its language while it builds). Pages that do not exist
// yet are PendingComparisonPanel stand-ins.
QWidget* buildTabPage(AppRoot& root, const ComparisonTab& tab, QWidget* parent = nullptr);

class TabPages : public QWidget {
    Q_OBJECT
  public:
    explicit TabPages(AppRoot& root, QWidget* parent = nullptr);

    int pageCount() const;
    // The page of the tab with that id; null when the tab is not open.
    QWidget* pageFor(const QString& tabId) const;
    // The visible page; null without tabs.
    QWidget* currentPage() const;
    // The key the page of the active tab is given (the others get null).
    void setActivePageKey(const QObject* key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    void sync();

    AppRoot& root_;
    const QObject* activePageKey_ = nullptr;
    QStackedWidget* stack_;
    QHash<QString, TabPageHost*> hosts_;
    QPointer<TabPageHost> focusedHost_; // the page last given the keyboard
};

} // namespace kestrany
