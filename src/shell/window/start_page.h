#pragma once

// The page an empty window shows: the product's marks and formats, a panel to
// compare two typed or browsed paths, the recent comparisons, and a drop zone
// over all of it. Every comparison it starts goes through the tab list, whose
// new tab then takes the page's place. UI thread only.

#include "model/comparison_tab.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace kestrany {

class AppLocalizations;
class AppRoot;
class HoverFlag;
class PrimaryButton;
class StartDropZone;

// A short fixed English text for how long ago timestamp was, seen at now:
// "Just now", "5m ago", "3h ago", "Yesterday", "2 days ago", else the date as
// 2024-03-07. Future timestamps read as "Just now".
QString formatRelativeTime(const QDateTime& timestamp,
                           const QDateTime& now = QDateTime::currentDateTime());

// The system pickers, replaceable so tests never open a real dialog. Each
// answers an empty text when cancelled.
struct StartPageServices {
    std::function<QString(QWidget* parent)> pickFile;
    std::function<QString(QWidget* parent)> pickFolder;
};
StartPageServices systemStartPageServices();

// The row of supported formats under the tagline.
class SupportedFormatsRow : public QWidget {
    Q_OBJECT
  public:
    explicit SupportedFormatsRow(const AppLocalizations& texts, QWidget* parent = nullptr);
    // Relabels the items whose names are translated.
    void applyTexts(const AppLocalizations& texts);

  private:
    QWidget* row_ = nullptr;
    QList<std::pair<QWidget*, QString (AppLocalizations::*)() const>> translated_;
};

// Two path fields, the Compare button and the drop hint.
class QuickComparePanel : public QWidget {
    Q_OBJECT
  public:
    using Submit = std::function<void(const QString& left, const QString& right)>;
    QuickComparePanel(AppRoot& root, Submit onSubmit, QWidget* parent = nullptr);

    void setServices(StartPageServices services) { services_ = std::move(services); }
    QLineEdit* leftField() const { return left_; }
    QLineEdit* rightField() const { return right_; }
    PrimaryButton* compareButton() const { return compare_; }
    // The browse menu of one row: "Choose file…", then "Choose folder…".
    QMenu* browseMenu(bool left) const { return left ? leftMenu_ : rightMenu_; }
    // Opens the panel's comparison when a trimmed field is not empty.
    void submit();
    void applyTexts(const AppLocalizations& texts);

  private:
    QWidget* pathRow(bool left, QLineEdit*& field, QMenu*& menu);
    void updateCompareEnabled();

    AppRoot& root_;
    Submit onSubmit_;
    StartPageServices services_;
    QLineEdit* left_ = nullptr;
    QLineEdit* right_ = nullptr;
    QMenu* leftMenu_ = nullptr;
    QMenu* rightMenu_ = nullptr;
    PrimaryButton* compare_ = nullptr;
    QList<QWidget*> browseButtons_;
    QWidget* caption_ = nullptr;
};

// The button that opens and closes the recent list.
class RecentToggleButton : public QWidget {
    Q_OBJECT
  public:
    RecentToggleButton(const QString& label, std::function<void()> onTap,
                       QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    QString label() const { return label_; }
    void setLabel(const QString& label);
    void setExpanded(bool expanded);
    QSize sizeHint() const override;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_;
    std::function<void()> onTap_;
    HoverFlag* hover_;
    bool expanded_ = false;
};

// One entry of the recent list.
class RecentComparisonRow : public QWidget {
    Q_OBJECT
  public:
    RecentComparisonRow(const RecentComparison& entry, const QString& typeLabel,
                        const QString& timeText, bool isLast, std::function<void()> onTap,
                        QWidget* parent = nullptr);
    const RecentComparison& entry() const { return entry_; }
    QString typeLabel() const { return typeLabel_; }
    QString timeText() const { return timeText_; }
    // The Material icon name shown at the row's start.
    QString iconName() const;
    QSize sizeHint() const override;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    RecentComparison entry_;
    QString typeLabel_;
    QString timeText_;
    bool isLast_;
    std::function<void()> onTap_;
    HoverFlag* hover_;
};

// The recent comparisons in stored order (newest first), or the empty text.
class RecentComparisonsList : public QWidget {
    Q_OBJECT
  public:
    using Select = std::function<void(const RecentComparison& entry)>;
    RecentComparisonsList(const QList<RecentComparison>& entries, const QString& emptyText,
                          const QString& fileLabel, const QString& folderLabel, Select onSelect,
                          QWidget* parent = nullptr);
    const QList<RecentComparisonRow*>& rows() const { return rows_; }
    // The empty text's label; null when there are entries.
    QWidget* emptyText() const { return emptyText_; }

  private:
    QList<RecentComparison> entries_;
    QList<RecentComparisonRow*> rows_;
    QWidget* emptyText_ = nullptr;
};

class StartPage : public QWidget {
    Q_OBJECT
  public:
    StartPage(AppRoot& root, QWidget* parent = nullptr);

    void setServices(StartPageServices services);
    bool isRecentExpanded() const { return recentExpanded_; }
    void setRecentExpanded(bool expanded);

    StartDropZone* dropZone() const { return zone_; }
    QuickComparePanel* quickComparePanel() const { return panel_; }
    RecentToggleButton* recentToggle() const { return toggle_; }
    // Null while the list is collapsed.
    RecentComparisonsList* recentList() const { return list_; }

  protected:
    // A language switch relabels the page in place: typed paths and the
    // recent list's state stay.
    void changeEvent(QEvent* event) override;

  private:
    void applyTexts();
    void rebuildRecentList();
    void openRecent(const RecentComparison& entry);
    void openDroppedItem(const QString& path, bool isDirectory);

    AppRoot& root_;
    StartDropZone* zone_ = nullptr;
    QuickComparePanel* panel_ = nullptr;
    RecentToggleButton* toggle_ = nullptr;
    QWidget* tagline_ = nullptr;
    SupportedFormatsRow* formats_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* listSpace_ = nullptr;
    RecentComparisonsList* list_ = nullptr;
    bool recentExpanded_ = false;
};

} // namespace kestrany
