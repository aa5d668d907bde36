// Starts the real kestrany with two PDF files on the X display this test runs
// on (xvfb-run) and waits until the file tab shows their rendered pages side
// by side: text drawn on both columns and the changed line boxed on each in
// the modified tint (the light theme's modified background at 55 % over the
// white page). Saves a screenshot and prints its path; fails when no boxed
// rendering appears (the tab showing text only, a placeholder, an error or
// nothing).

#include "shell/window/e2e_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace kestrany::e2e;

// The modified background 0xFEF3C7 at 55 % over white.
constexpr int kBoxRed = 254, kBoxGreen = 248, kBoxBlue = 224;

struct Side {
    int tint = 0;  // pixels in the box tint
    int inBox = 0; // dark pixels (glyphs) inside the tinted pixels' bounds
};

bool isBoxTint(QRgb c) {
    return std::abs(qRed(c) - kBoxRed) <= 3 && std::abs(qGreen(c) - kBoxGreen) <= 3 &&
           std::abs(qBlue(c) - kBoxBlue) <= 3;
}

// The half of the shot from x0 to x1.
Side sideOf(const QImage& shot, int x0, int x1) {
    Side out;
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (isBoxTint(shot.pixel(x, y))) {
                ++out.tint;
                bounds |= QRect(x, y, 1, 1);
            }
    // Inside the outline (2 px in); the glyphs lie under the 55 % tint, so
    // black shows as a mid grey.
    const QRect inner = bounds.adjusted(2, 2, -2, -2);
    for (int y = inner.top(); out.tint && y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            out.inBox += qGray(shot.pixel(x, y)) < 170;
    return out;
}

// The changed line boxed on each side (some 66 × 14 page units at about one
// pixel a unit) with its glyphs drawn inside the box.
bool showsBoxedRendering(const QImage& shot) {
    const Side left = sideOf(shot, 0, shot.width() / 2);
    const Side right = sideOf(shot, shot.width() / 2, shot.width());
    return left.tint >= 300 && right.tint >= 300 && left.inBox >= 15 && right.inBox >= 15;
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
    const QImage shot = grabUntil(showsBoxedRendering, waitMs(30000));
    saveShot(shot, QStringLiteral("kestrany_pdf_rendered.png"));
    const bool shown = showsBoxedRendering(shot);

    if (!endWithSigterm(run))

        return fail("the window did not end on SIGTERM");
    const Side left = sideOf(shot, 0, shot.width() / 2);
    const Side right = sideOf(shot, shot.width() / 2, shot.width());
    std::printf("box tint %d | %d, glyph pixels in the boxes %d | %d\n", left.tint, right.tint,
                left.inBox, right.inBox);
    if (!shown)
        return fail("the PDF tab shows no rendered pages with the changed line boxed");
    return 0;
}
