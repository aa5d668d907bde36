#pragma once

#include "model/comparison_tabs_base.h"

#include <QStringList>

namespace kestrany::testing {

// A tab list that only records which keys lost their undo and redo entries, in
// order: that is how a save or a discard shows up on the active tab.
class RecordingTabs final : public ComparisonTabsBase {
  public:
    void loadRecentComparisons(QSettings&) override {}
    bool autosaveHasContent() const override { return false; }
    void addTab(const QString&, const QString&, const std::optional<QString>&,
                ComparisonType) override {}
    void addThreeWayTab(const QString&, const QString&, const QString&, const QString&,
                        const std::optional<QString>&) override {}
    void addArchiveTab(const QString&, const QString&) override {}
    void removeHistoryFor(const QString& key) override { historyRemoved.append(key); }

    QStringList historyRemoved;
};

} // namespace kestrany::testing
