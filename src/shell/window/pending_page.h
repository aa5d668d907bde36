#pragma once

// The stand-in for a page or viewer that this build does not have yet: it names
// the comparison (its title and both sides) and says that this kind of
// comparison is not available yet. UI thread only.

#include "model/comparison_tab.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace kestrany {

class AppLocalizations;

class PendingComparisonPanel : public QWidget {
    Q_OBJECT
  public:
    // pageName is the name of the page or viewer that will take this place
    // ("FolderComparePage", "TextComparePage", ...); it is not shown.
    PendingComparisonPanel(const AppLocalizations& texts, const QString& pageName,
                           const ComparisonTab& tab, QWidget* parent = nullptr);

    const QString& pageName() const { return pageName_; }
    void setTab(const ComparisonTab& tab);

    QString titleText() const;
    QString leftText() const;
    QString rightText() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyTexts(const AppLocalizations& texts);

    QString pageName_;
    QLabel* title_;
    QLabel* left_;
    QLabel* right_;
    QLabel* leftHeader_;
    QLabel* rightHeader_;
    QLabel* notice_;
};

} // namespace kestrany
