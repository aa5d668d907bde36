#pragma once

// The page of a file tab whose two sides are images: it reads and decodes both
// with visible progress, then shows the right image laid over the left one with
// an adjustable opacity and a draggable offset, the figures of the pixel
// comparison in its toolbar and, on request, a heat map of the difference
// beside the overlay. It never changes the files.
//
// Loads are numbered: a load's steps and results are dropped once a newer
// load (new paths) has started. Reading, decoding and the comparison run on
// the thread pool with copied values; the page runs on the UI thread.

#include "views/image/image_diff.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QStackedLayout;
class QHBoxLayout;

namespace kestrany {

class HoverIconButton;
class ImageOverlayView;
class ImageHeatmapView;
class ImageModeToggle;
class ImageStatChip;
class ProgressPanel;

class ImageComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr double kDefaultOpacity = 0.5;
    static constexpr double kDefaultIntensity = 4.0;

    ImageComparePage(const QString& leftPath, const QString& rightPath, QWidget* parent = nullptr);
    ~ImageComparePage() override;

    // New paths clear the images and the result, reset opacity, offset and
    // heat-map mode (the intensity stays) and load again.
    void setPaths(const QString& leftPath, const QString& rightPath);

    const std::optional<QImage>& leftImage() const { return left_; }
    const std::optional<QImage>& rightImage() const { return right_; }
    const std::optional<ImageDiffResult>& result() const { return result_; }
    const std::optional<QImage>& diffImage() const { return diffImage_; }
    const std::optional<QString>& error() const { return error_; }
    double opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    bool heatmapMode() const { return heatmapMode_; }
    double intensity() const { return intensity_; }
    bool tickerActive() const { return ticker_.isActive(); }

    void setOpacity(double opacity);
    void setOffset(QPointF offset);
    void setHeatmapMode(bool on);
    void setIntensity(double intensity);

    // What the toolbar shows, for tests: the chips' texts in order (or the
    // "Computing diff…" text), and which controls are there.
    QStringList toolbarFigures() const;
    bool figureIsWarning(int index) const;
    bool resetButtonShown() const;
    bool intensityControlsShown() const;
    bool modeToggleShown() const;
    QString errorText() const;
    QWidget* compareView() const { return compare_; }
    ImageOverlayView* overlayView() const { return overlay_; }
    ImageHeatmapView* heatmapView() const { return heatmap_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    QSlider* intensitySlider() const { return intensitySlider_; }
    HoverIconButton* resetButton() const { return reset_; }
    ImageModeToggle* modeToggle() const { return toggle_; }
    ProgressPanel* progressPanel() const { return progress_; }

  Q_SIGNALS:
    // Both images are decoded and shown (the comparison may still run).
    void imagesLoaded();
    // The comparison's figures arrived, or the load ended with an error.
    void loadFinished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    template <typename T>
    void runStep(quint64 generation, std::function<T()> work, std::function<void(T)> done);
    void loadImagePair();
    void fail(quint64 generation, const QString& message);
    void stopTicker();
    void setProgress(double value, const QString& message);
    void refresh();
    void rebuildFigures();
    bool current(quint64 generation) const { return generation == generation_; }

    QString leftPath_;
    QString rightPath_;
    std::optional<QImage> left_;
    std::optional<QImage> right_;
    std::optional<ImageDiffResult> result_;
    std::optional<QImage> diffImage_;
    std::optional<QString> error_;
    double opacity_ = kDefaultOpacity;
    QPointF offset_;
    bool heatmapMode_ = false;
    double intensity_ = kDefaultIntensity;
    std::optional<double> progressValue_;
    std::optional<QString> progressMessage_;
    std::optional<QDateTime> loadStart_;
    QTimer ticker_;
    quint64 generation_ = 0;
    bool focusedOnce_ = false;

    QStackedLayout* stack_;
    ProgressPanel* progress_;
    QLabel* errorLabel_;
    QWidget* compare_;
    QWidget* toolbar_;
    QHBoxLayout* figures_;
    QList<ImageStatChip*> chips_;
    QLabel* computing_;
    HoverIconButton* reset_;
    QLabel* overlayLabel_;
    QSlider* opacitySlider_;
    QLabel* intensityLabel_;
    QSlider* intensitySlider_;
    QLabel* intensityValue_;
    ImageModeToggle* toggle_;
    QStackedLayout* content_;
    ImageOverlayView* overlay_;
    QWidget* split_;
    QLabel* overlayCaption_;
    QLabel* heatmapCaption_;
    ImageOverlayView* paneOverlay_;
    ImageHeatmapView* heatmap_;
};

// The overlay panel: paints with paintImageOverlay from the page's state; a drag
// adds its movement to the offset.
class ImageOverlayView : public QWidget {
    Q_OBJECT
  public:
    ImageOverlayView(std::function<void(QPointF)> onDrag, QWidget* parent = nullptr);
    void setState(const QImage* left, const QImage* right, double opacity, QPointF offset);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void(QPointF)> onDrag_;
    QImage left_;
    QImage right_;
    double opacity_ = 0.5;
    QPointF offset_;
    std::optional<QPointF> dragFrom_;
};

// The heat-map panel; the intensified image is kept until the image or the
// intensity changes.
class ImageHeatmapView : public QWidget {
    Q_OBJECT
  public:
    explicit ImageHeatmapView(QWidget* parent = nullptr);
    void setState(const QImage& difference, double intensity);
    const QImage& shownImage() const { return shown_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage difference_;
    double intensity_ = 1;
    QImage shown_;
};

// A small figure chip: plain, or a warning in the modified colours.
class ImageStatChip : public QWidget {
    Q_OBJECT
  public:
    ImageStatChip(const QString& text, bool warning, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool warning() const { return warning_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    bool warning_;
};

// The heat-map switch: filled with the accent colour while on.
class ImageModeToggle : public QWidget {
    Q_OBJECT
  public:
    ImageModeToggle(std::function<void()> onTap, QWidget* parent = nullptr);
    void setOn(bool on);
    void setLabel(const QString& label);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void()> onTap_;
    bool on_ = false;
    QString label_;
};

} // namespace kestrany
