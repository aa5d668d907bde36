#pragma once

// What the app state needs of the tab list. ComparisonTabs (tab records, titles,
// undo stacks, recent comparisons, autosave) implements it; the app state and its
// tests work against this interface alone.

#include "model/comparison_type.h"

#include <QObject>
#include <QString>
#include <optional>

class QSettings;

namespace kestrany {

class ComparisonTabsBase : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~ComparisonTabsBase() override = default;

    // Fills the recent comparisons from the "recentComparisons" preference.
    virtual void loadRecentComparisons(QSettings& store) = 0;
    // The autosave file exists and is longer than 0 bytes.
    virtual bool autosaveHasContent() const = 0;

    // No title: "File #n" or "Dir #n" from the running tab number.
    virtual void addTab(const QString& left, const QString& right,
                        const std::optional<QString>& title, ComparisonType type) = 0;
    // No title: "3-way: " and the base's name.
    virtual void addThreeWayTab(const QString& base, const QString& left, const QString& output,
                                const QString& right, const std::optional<QString>& title) = 0;
    // Two archives compared as trees.
    virtual void addArchiveTab(const QString& leftArchive, const QString& rightArchive) = 0;
    // The merge a "--merge" start asks for: a three-way tab kept out of the
    // autosave.
    virtual void addMergeStartTab(const QString& base, const QString& left, const QString& output,
                                  const QString& right) {
        addThreeWayTab(base, left, output, right, std::nullopt);
    }
    // Drops every undo and redo entry of the key from the active tab.
    virtual void removeHistoryFor(const QString& key) = 0;

  Q_SIGNALS:
    void changed();
};

} // namespace kestrany
