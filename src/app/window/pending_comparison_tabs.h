#pragma once

// The tab list as far as the window needs it before the comparison tabs and
// their pages exist: it remembers what was asked to open, in order, and has no
// autosave yet.

#include "app/state/comparison_tabs_base.h"

#include <QList>

namespace kestrany {

struct PendingTab {
    QString left;
    QString right;
    std::optional<QString> title;
    ComparisonType type = ComparisonType::file;
    QString base;
    QString output;
};

class PendingComparisonTabs final : public ComparisonTabsBase {
    Q_OBJECT
public:
    using ComparisonTabsBase::ComparisonTabsBase;

    void loadRecentComparisons(QSettings&) override {}
    bool autosaveHasContent() const override { return false; }
    void addTab(const QString& left, const QString& right, const std::optional<QString>& title,
                ComparisonType type) override {
        tabs_.append({left, right, title, type, {}, {}});
        Q_EMIT changed();
    }
    void addThreeWayTab(const QString& base, const QString& left, const QString& output,
                        const QString& right, const std::optional<QString>& title) override {
        tabs_.append({left, right, title, ComparisonType::threeWay, base, output});
        Q_EMIT changed();
    }
    void removeHistoryFor(const QString&) override {}

    const QList<PendingTab>& tabs() const { return tabs_; }

private:
    QList<PendingTab> tabs_;
};

} // namespace kestrany
