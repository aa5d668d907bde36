/*
 * Logs one record more than the diagnostics button copies, clicks it and checks that the clipboard
 * holds the newest 200.
 */
#include "base/logger.h"
#include "ui/views/buttons.h"
#include "ui/views/diagnostics.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(Diagnostics, TheButtonCopiesTheNewestRecords) {
    setUpLogging(false);
    // Records left by other tests would change the count.
    clearLogRecords();
    for (int i = 1; i <= 201; ++i)
        logWarning(u"warning "_qs + QString::number(i));
    QWidget page;
    page.resize(400, 300);
    OutlinedIconButton* button =
        makeDiagnosticsButton(u"Copy diagnostics"_qs, u"Diagnostics copied to clipboard"_qs, &page);
    page.show();
    QTest::mouseClick(button, Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied.count(u"[WARNING] kestrany: "_qs), 200);
    // The line break keeps "warning 10" and "warning 100" from matching as "warning 1".
    EXPECT_FALSE(copied.contains(u"warning 1\n"_qs)); // the oldest of 201 is left out
    EXPECT_TRUE(copied.endsWith(u"warning 201\n  error: null"_qs));
}

} // namespace
} // namespace kestrany
