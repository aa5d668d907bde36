#pragma once

// The page of a file tab whose two sides are binary: it loads both sides (an
// unsaved byte buffer first, else the file), tells the tab whether they are
// identical, shows them in the hex diff view, keeps the user's byte edits in
// the host's byte buffers and writes them back on Ctrl+S (or Cmd+S).
//
// Loads are numbered: a load's result is dropped when a newer load has
// started since (an edit's silent reload may overlap a visible one). Reading
// and the identity test run on the thread pool with copied values; the page
// runs on the UI thread.

#include "model/comparison_tab.h"
#include "text/side.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace kestrany {

class HexDiffView;
class PageHost;
class ProgressPanel;

class BinaryComparePage : public QWidget {
    Q_OBJECT
  public:
    // Stores a side's edited bytes in the app state's byte buffers (and notifies).
    using StoreBytes = std::function<void(const QString& key, const QByteArray& bytes)>;

    static constexpr int kTickerMs = 250;

    BinaryComparePage(const ComparisonTab& tab, PageHost& host, StoreBytes storeBytes,
                      QWidget* parent = nullptr);
    ~BinaryComparePage() override;

    // A changed tab record; other paths load again.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // Loads both sides; a silent load shows no progress panel and no identical
    // notice (an edit's reload).
    void loadBinaryPair(bool silent = false);
    // Writes every edited local side inside one save flow; a remote side's
    // buffer is never written to a file. A failure is shown as a snack bar.
    void saveBinaryEdits();

    bool loading() const { return loading_; }
    const std::optional<QString>& errorMessage() const { return error_; }
    const QByteArray& leftBytes() const { return left_; }
    const QByteArray& rightBytes() const { return right_; }
    HexDiffView* hexView() const { return hex_; }
    ProgressPanel* progressPanel() const { return progress_; }
    bool tickerActive() const { return ticker_.isActive(); }
    // How many identical notices this page has shown.
    int identicalNotices() const { return identicalNotices_; }

  Q_SIGNALS:
    // A load ended (with bytes or an error) and the page shows its outcome.
    void loadFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct LoadResult {
        std::optional<QByteArray> left;
        std::optional<QByteArray> right;
        bool identical = false;
        std::optional<QString> error;
    };
    void onEdit(Side side, const QByteArray& bytes);
    void finishLoad(quint64 generation, bool silent, const LoadResult& result);
    void stopTicker();
    void refresh();
    bool stillShown() const;

    ComparisonTab tab_;
    PageHost& host_;
    StoreBytes storeBytes_;
    QByteArray left_;
    QByteArray right_;
    bool loading_ = false;
    std::optional<QString> error_;
    std::optional<double> progressValue_;
    std::optional<QString> progressMessage_;
    std::optional<QDateTime> loadStart_;
    QTimer ticker_;
    quint64 generation_ = 0;
    int identicalNotices_ = 0;

    QStackedLayout* stack_;
    ProgressPanel* progress_;
    QWidget* errorBox_;
    QLabel* errorIcon_;
    QLabel* errorText_;
    HexDiffView* hex_;
};

} // namespace kestrany
