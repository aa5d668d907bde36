#pragma once

// The window's size and place in the preferences store: read once at start,
// written 500 ms after the last move or resize.

#include "base/timers.h"
#include "launch/startup.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSettings;
class QWidget;

namespace kestrany {

// The displays as the platform reports them, physical pixels and ratio.
std::vector<DisplayInfo> currentDisplays();

SavedGeometry readSavedGeometry(QSettings& store);

// Writes size, position and the screen configuration; a failure stops silently.
void saveWindowGeometry(const QWidget& window, QSettings& store,
                        const std::vector<DisplayInfo>& displays);

// Size, minimum size, then the saved position or the centre of the first screen.
void applyWindowPlacement(QWidget& window, const WindowPlacement& placement);

inline constexpr std::chrono::milliseconds kGeometrySaveDelay{500};

// Watches a window's move and resize events and saves its geometry once they
// have stopped for kGeometrySaveDelay, on the given timers (not owned; they
// must outlive the saver).
class WindowGeometrySaver : public QObject {
    Q_OBJECT
  public:
    using DisplaySource = std::function<std::vector<DisplayInfo>()>;
    WindowGeometrySaver(QWidget& window, QSettings& store, DisplaySource displays = currentDisplays,
                        TimerSource& timers = systemTimers());

  Q_SIGNALS:
    void saved();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    QSettings& store_;
    DisplaySource displays_;
    std::unique_ptr<OneShotTimer> timer_;
};

} // namespace kestrany
