// Starts the real kestrany with two PDF files on the X display this test runs
// on (xvfb-run) and waits until the file tab shows their block diff: the one
// changed block lies on the modified band in both panes, and the toolbar's
// change badge with it. Saves a screenshot and prints its path; fails when no
// diff appears (the tab showing a placeholder, an error or nothing).

#include "shell/window/e2e_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace kestrany::e2e;

int countColour(const QImage& shot, QRgb colour) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == colour)
                ++count;
    return count;
}

// One changed row of about 19 px across two panes of some 450 px each: far
// more than the badge alone, which is some 140 × 16.
bool showsChangedBlock(const QImage& shot) {
    return countColour(shot, kModifiedBand) >= 8000;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");

    Run run;
    if (!startKestrany(run, env,
                       {QStringLiteral(KESTRANY_PDF_FIXTURES "/groff_a4.pdf"),
                        QStringLiteral(KESTRANY_PDF_PAGE_FIXTURES "/changed_a4.pdf")}))
        return fail("kestrany showed no window for two PDF files");
    const QImage shot = grabUntil(showsChangedBlock, waitMs(30000));
    saveShot(shot, QStringLiteral("kestrany_pdf_page.png"));
    const bool shown = showsChangedBlock(shot);

    run.process.terminate();
    if (!run.process.waitForFinished(waitMs(15000))) {
        run.process.kill();
        return fail("the window did not end on SIGTERM");
    }
    if (!shown)
        return fail("the PDF tab shows no block diff with the changed block");
    return 0;
}
