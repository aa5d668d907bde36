#include "ui/core/logger.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

// Entry of the window application, called by the executable after it loaded
// this module. argc and argv are the process's own.
extern "C" __attribute__((visibility("default"))) int kestranyWindowMain(int argc, char** argv) {
    kestrany::setUpLogging(false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrany"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrany"));
    auto* label = new QLabel(QStringLiteral("Kestrany"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
