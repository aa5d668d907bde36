#pragma once

// Two byte lists side by side, row against row: each half shows the row's
// offset, its bytes in hexadecimal and as ASCII. The row width (8, 16 or 32
// bytes) follows the available width. The view walks difference runs (F7,
// Shift+F7), jumps to a typed offset (Ctrl+G) and overwrites single bytes in
// hexadecimal or as characters.
//
// The view never changes its inputs: an edit hands the side's complete new byte
// list to the edit handler, and the owner passes new inputs back. Rows come
// from a background job on copies of the inputs; a job for older inputs is
// dropped by its generation number. UI thread only.

#include "diff/bytes/byte_diff.h"
#include "text/side.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollBar;
class QStackedLayout;
class QVariantAnimation;

namespace kestrany {

class HexRowsArea;
class HexColumnHeader;
class HoverIconButton;
class HexSpinner;

enum class HexMode { hex, ascii };

struct HexCursor {
    qint64 offset = 0;
    Side side = Side::left;
    HexMode mode = HexMode::hex;
    friend bool operator==(const HexCursor&, const HexCursor&) = default;
};

struct HexHover {
    int row = 0;
    Side side = Side::left;
    int column = 0;
    friend bool operator==(const HexHover&, const HexHover&) = default;
};

// The row width that fits width: 32 when width ≥ (32 × a + 89) × 2 + 10 with
// a = cellWidth + charWidth, else 16 by the same rule, else 8. 89 is a half's
// fixed part (status bar 2, offset column 76, line 1, gap 6, ASCII extra 4);
// 10 is the middle marker.
int bytesPerRowForWidth(double width, double cellWidth, double charWidth);

// A typed offset: "0x" (any case) then hexadecimal, else decimal, else
// hexadecimal; surrounding blanks ignored. Nothing for text that parses as none
// or is negative.
std::optional<qint64> parseByteOffset(const QString& text);

class HexDiffView : public QWidget {
    Q_OBJECT
  public:
    using EditHandler = std::function<void(Side side, const QByteArray& bytes)>;

    static constexpr int kRowHeight = 22;
    static constexpr int kListPaddingRight = 12;

    explicit HexDiffView(QWidget* parent = nullptr);
    ~HexDiffView() override;

    // New inputs: the cursor and the pending digit are cleared and the rows are
    // computed again in the background (a spinner shows meanwhile). The echo of
    // the view's own last edit keeps the cursor and the rows on screen until
    // the new rows arrive, so typing goes on byte after byte.
    void setInputs(const QByteArray& left, const QByteArray& right);
    // Absent: edits move the cursor but report nothing.
    void setEditHandler(EditHandler handler) { onEdit_ = std::move(handler); }

    const QByteArray& leftBytes() const { return left_; }
    const QByteArray& rightBytes() const { return right_; }
    int bytesPerRow() const { return bytesPerRow_; }
    bool computing() const { return computing_; }
    double cellWidth() const { return cellWidth_; }
    double charWidth() const { return charWidth_; }
    double asciiWidth() const { return bytesPerRow_ * charWidth_ + 4; }
    const std::vector<ByteDiffRow>& rows() const { return rows_; }
    const std::vector<ByteDiffRun>& runs() const { return runs_; }
    const std::optional<HexCursor>& cursor() const { return cursor_; }
    std::optional<QChar> pendingDigit() const { return pending_; }
    const std::optional<HexHover>& hover() const { return hover_; }
    // The summary of the header: "N bytes  ·  M differing rows".
    QString summaryText() const;
    bool navigationShown() const;
    QWidget* rowsArea() const;
    QDialog* goToDialog() const { return goToDialog_; }
    QFont monoFont() const { return mono_; }

    void jumpToDiffRun(bool forward);
    void showGoToDialog();
    void goToOffset(const QString& text);
    void setByteAt(Side side, qint64 offset, quint8 value);
    void moveCursor(Side side, qint64 offset, HexMode mode);
    void scrollToRow(int row);
    // The key handler; true when the key was used.
    bool handleKey(QKeyEvent* event);

    // Pointer input of the rows area, in its coordinates.
    void pressAt(QPointF point);
    void hoverAt(std::optional<QPointF> point);

  Q_SIGNALS:
    void rowsChanged();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    friend class HexRowsArea;
    friend class HexColumnHeader;
    struct Hit {
        int row;
        Side side;
        int column;
        HexMode mode;
    };
    std::optional<Hit> hitAt(QPointF point) const;
    void computeRows(bool showSpinner);
    void relayoutForWidth(int width);
    void refresh();
    void applyTexts();
    const QByteArray& sideBytes(Side side) const { return side == Side::left ? left_ : right_; }
    Side sideForRow(int row) const;

    QByteArray left_;
    QByteArray right_;
    EditHandler onEdit_;
    // Edits handed to the owner whose new inputs have not come back yet.
    std::vector<std::pair<Side, QByteArray>> sentEdits_;
    int bytesPerRow_ = kDefaultBytesPerRow;
    bool computing_ = false;
    quint64 generation_ = 0;
    QFont mono_;
    double cellWidth_ = 19.8;
    double charWidth_ = 6.6;
    std::vector<ByteDiffRow> rows_;
    std::vector<ByteDiffRun> runs_;
    std::optional<HexCursor> cursor_;
    std::optional<QChar> pending_;
    std::optional<HexHover> hover_;

    QStackedLayout* stack_ = nullptr;
    HexSpinner* spinner_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* title_ = nullptr;
    HoverIconButton* previous_ = nullptr;
    HoverIconButton* next_ = nullptr;
    QWidget* goTo_ = nullptr;
    QLabel* summary_ = nullptr;
    HexColumnHeader* header_ = nullptr;
    HexRowsArea* area_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    // Cleared by Qt when the dialog goes, also while this view's own
    // children are deleted (a destroyed() handler would run on a half-destroyed view).
    QPointer<QDialog> goToDialog_;
};

} // namespace kestrany
