/*
 * Carries the window's size and place from one run to the next through the settings store. At the
 * start the saved values are read as optionals, and a placement worked out from them is applied to
 * the window. From then on a saver watches the window's move and resize events and writes the
 * geometry once they have paused, together with a description of the displays at that moment.
 */
#include "shell/window/window_geometry.h"

#include "model/app_settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace kestrany {

namespace {

std::optional<double> readDouble(QSettings& store, const char* key) {
    // A missing key and a value that is not a number both give none; numbers that the store
    // returns as text are converted.
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

} // namespace

std::vector<DisplayInfo> currentDisplays() {
    std::vector<DisplayInfo> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Qt reports the geometry in logical pixels, so it is scaled to device pixels: 1280 x 720
        // at ratio 1.5 is stored as 1920 x 1080.
        const double ratio = screen->devicePixelRatio();
        displays.push_back(
            {screen->geometry().width() * ratio, screen->geometry().height() * ratio, ratio});
    }
    return displays;
}

SavedGeometry readSavedGeometry(QSettings& store) {
    SavedGeometry saved;
    saved.width = readDouble(store, SettingsKey::windowWidth);
    saved.height = readDouble(store, SettingsKey::windowHeight);
    saved.x = readDouble(store, SettingsKey::windowX);
    saved.y = readDouble(store, SettingsKey::windowY);
    const QVariant config = store.value(QLatin1String(SettingsKey::windowScreenConfig));
    if (config.isValid())
        saved.screenConfig = config.toString();
    return saved;
}

void saveWindowGeometry(const QWidget& window, QSettings& store,
                        const std::vector<DisplayInfo>& displays) {
    // The position is that of the outer frame but the size leaves the frame out, matching what
    // move() and resize() expect. Mixing them up would shift or grow the window on every restart.
    const QRect frame = window.frameGeometry();
    store.setValue(QLatin1String(SettingsKey::windowWidth), double(window.width()));
    store.setValue(QLatin1String(SettingsKey::windowHeight), double(window.height()));
    store.setValue(QLatin1String(SettingsKey::windowX), double(frame.x()));
    store.setValue(QLatin1String(SettingsKey::windowY), double(frame.y()));
    store.setValue(QLatin1String(SettingsKey::windowScreenConfig), screenConfiguration(displays));
    store.sync();
}

void applyWindowPlacement(QWidget& window, const WindowPlacement& placement) {
    // Set before resizing, so that a smaller placement is raised to the minimum and the centring
    // below works with the real size.
    window.setMinimumSize(int(kMinimumWindowWidth), int(kMinimumWindowHeight));
    window.resize(int(placement.width), int(placement.height));
    if (placement.restorePosition) {
        window.move(int(placement.x), int(placement.y));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an area of 1920 x 1040 at the origin the centre is (959, 519), so a 1200 x 800
        // window goes to (359, 119).
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

WindowGeometrySaver::WindowGeometrySaver(QWidget& window, QSettings& store, DisplaySource displays,
                                         TimerSource& timers)
    : QObject(&window), window_(window), store_(store), displays_(std::move(displays)),
      timer_(timers.oneShot(kGeometrySaveDelay, [this] {
          // The displays are asked for when the timer fires, so a screen added since the start is
          // included.
          saveWindowGeometry(window_, store_, displays_());
          Q_EMIT saved();
      })) {
    window_.installEventFilter(this);
}

bool WindowGeometrySaver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        timer_->start(); // restarts: the save follows the last of a burst
    // The base class returns false, so the window still gets the event.
    return QObject::eventFilter(watched, event);
}

} // namespace kestrany
