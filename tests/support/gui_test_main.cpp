#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Widget tests: a QApplication on the offscreen platform unless one is chosen.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
