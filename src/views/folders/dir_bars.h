#pragma once

// The two thin bars between a folder page's path row and its tree. The summary
// bar counts the top level's right-only, left-only, changed and same entries
// and holds the refresh button; the filter bar has a chip per status that
// decides which rows the tree shows, the path of the file being copied, and the
// expand-all toggle. The bars keep nothing of their own but hover looks: every
// value comes from the page and every tap goes back to it. UI thread only.

#include "folders/dir_entry.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestrany {

class ElidedPathText;
class HoverFlag;
class StateFade;
struct AppPalette;

inline constexpr int kDirBarHeight = 32;

// The filter with the chip's statuses toggled: removed when the filter holds
// every one of them, else added. The given filter is not changed.
DiffStatusSet toggleStatusFilter(const DiffStatusSet& filter,
                                 const std::vector<DiffStatus>& chipStatuses);

// One line of text in a fixed font and a colour role of the palette, looked up
// on every paint.
class BarText : public QWidget {
    Q_OBJECT
  public:
    using ColourRole = QColor (*)(const AppPalette&);
    BarText(const QFont& font, ColourRole colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QColor colour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    ColourRole colour_;
};

// The refresh icon: muted at rest, the accent while hovered.
class DirRefreshButton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIconPixels = 14;
    explicit DirRefreshButton(std::function<void()> onTap, QWidget* parent = nullptr);
    bool isHovered() const;
    QColor iconColour() const;
    void click();
    QSize sizeHint() const override { return {kIconPixels + 4, kIconPixels + 4}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void()> onTap_;
    HoverFlag* hover_;
    bool pressed_ = false;
};

class DirSummaryBar : public QWidget {
    Q_OBJECT
  public:
    struct Counts {
        int rightOnly = 0;
        int leftOnly = 0;
        int changed = 0;
        int same = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    explicit DirSummaryBar(std::function<void()> onRefresh, QWidget* parent = nullptr);
    void setCounts(const Counts& counts);
    const Counts& counts() const { return counts_; }

    const BarText* title() const { return title_; }
    // Right only, left only, changed, same.
    const std::array<BarText*, 4>& countLabels() const { return labels_; }
    DirRefreshButton* refreshButton() const { return refresh_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyTexts();

    Counts counts_;
    BarText* title_;
    std::array<BarText*, 4> labels_{};
    DirRefreshButton* refresh_;
};

// One toggle chip of the filter bar. The look follows the selection over
// 100 ms: the accent label, tint and outline while selected, a muted label in
// a border-coloured outline otherwise.
class DirFilterChip : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kFade{100};
    DirFilterChip(const QString& label, bool selected, std::function<void()> onTap,
                  QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setSelected(bool selected);
    bool isSelected() const;
    // What a paint shows now.
    QColor labelColour() const;
    QColor fillColour() const;
    QColor borderColour() const;
    void click();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QFont labelFont() const;

    QString label_;
    std::function<void()> onTap_;
    StateFade* fade_;
    bool pressed_ = false;
};

class DirFilterBar : public QWidget {
    Q_OBJECT
  public:
    // The order of the status chips on the bar.
    static constexpr std::array<DiffStatus, 4> kChipStatuses = {
        DiffStatus::removed, DiffStatus::added, DiffStatus::modified, DiffStatus::same};

    DirFilterBar(std::function<void(const DiffStatusSet&)> onFilterChanged,
                 std::function<void()> onToggleAll, QWidget* parent = nullptr);

    void setStatusFilter(const DiffStatusSet& filter);
    const DiffStatusSet& statusFilter() const { return filter_; }
    void setAllExpanded(bool allExpanded);
    bool allExpanded() const { return allExpanded_; }
    // None or empty hides the path.
    void setCopyProgressPath(const std::optional<QString>& path);
    bool showsCopyProgress() const;

    const BarText* title() const { return title_; }
    // In the bar's order: left only, right only, changed, same.
    const std::array<DirFilterChip*, 4>& statusChips() const { return chips_; }
    DirFilterChip* toggleAllChip() const { return toggleAll_; }
    const ElidedPathText* copyPathText() const { return copyPath_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyTexts();

    DiffStatusSet filter_;
    bool allExpanded_ = true;
    std::function<void(const DiffStatusSet&)> onFilterChanged_;
    BarText* title_;
    std::array<DirFilterChip*, 4> chips_{};
    QWidget* copyIcon_;
    ElidedPathText* copyPath_;
    QWidget* stretch_;
    DirFilterChip* toggleAll_;
};

} // namespace kestrany
