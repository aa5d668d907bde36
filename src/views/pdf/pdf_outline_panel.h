#pragma once

// A document's bookmarks beside its page column: a 240 px panel with the
// "Bookmarks" header over a scrollable tree of rows. Top-level entries start
// open, deeper ones closed; the arrow of an entry with children toggles it,
// and a tap on a row with a target page reports that page. Titles take at
// most two lines, cut with an ellipsis; entries without a page are muted.
// UI thread only.

#include "pdf/content/pdf_outline.h"

#include <QSet>
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;

namespace kestrany {

struct PdfOutlineRow {
    const PdfOutlineEntry* entry = nullptr;
    int depth = 0;
};

// Depth first; an entry's children follow when it is expanded (top-level
// entries unless collapsed, deeper ones only when expanded).
std::vector<PdfOutlineRow> visibleOutlineRows(const std::vector<PdfOutlineEntry>& entries,
                                              const QSet<const PdfOutlineEntry*>& collapsed,
                                              const QSet<const PdfOutlineEntry*>& expanded);

class PdfOutlineList;

class PdfOutlinePanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 240;

    explicit PdfOutlinePanel(std::function<void(int page)> onSelect, QWidget* parent = nullptr);
    // New entries forget which entries were opened or closed.
    void setEntries(std::vector<PdfOutlineEntry> entries);
    const std::vector<PdfOutlineEntry>& entries() const { return entries_; }
    std::vector<PdfOutlineRow> rows() const;
    bool isExpanded(const PdfOutlineEntry* entry, int depth) const;
    void toggle(const PdfOutlineEntry* entry, int depth);
    PdfOutlineList* list() const { return list_; }
    void select(const PdfOutlineEntry* entry);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class PdfOutlineList;
    std::function<void(int)> onSelect_;
    std::vector<PdfOutlineEntry> entries_;
    QSet<const PdfOutlineEntry*> collapsed_;
    QSet<const PdfOutlineEntry*> expanded_;
    QScrollArea* scroll_ = nullptr;
    PdfOutlineList* list_ = nullptr;
};

// The rows, painted; lives inside the panel's scroll area.
class PdfOutlineList : public QWidget {
    Q_OBJECT
  public:
    explicit PdfOutlineList(PdfOutlinePanel& panel, QWidget* parent = nullptr);
    void relayout();
    // The row under a point, -1 for none; and whether the point is on its arrow.
    int rowAt(QPointF point, bool* onArrow = nullptr) const;
    QRectF rowRect(int row) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    PdfOutlinePanel& panel_;
    std::vector<PdfOutlineRow> rows_;
    std::vector<double> tops_; // row tops, then the end
    int hovered_ = -1;
};

} // namespace kestrany
