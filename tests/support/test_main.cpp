#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// One QCoreApplication for every test binary: Qt's file, process and thread-pool
// classes expect it, and test mode keeps settings away from the user's own.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    // Widget tests never need a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
