// The real kestrany with one side on a local HTTP server (127.0.0.1): the
// window fetches that side itself and compares the fetched text with the local
// file, so the changed row appears on the modified band. Saves a screenshot
// of the page and one of its source bars.

#include "e2e_support.h"

#include <QTemporaryDir>
#include <optional>

using namespace kestrany::e2e;

namespace {

// The accent of the source bars' label chips ("L", "R").
constexpr QRgb kAccent = 0xF85000;

// The top row of the first block of width × height pixels of the colour: a
// label chip, not a line or an outline.
std::optional<int> firstSolidBlock(const QImage& image, QRgb colour, int width, int height) {
    auto solid = [&](int x0, int y0) {
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != colour)
                    return false;
        return true;
    };
    for (int y = 0; y + height <= image.height(); ++y)
        for (int x = 0; x + width <= image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour && solid(x, y))
                return y;
    return std::nullopt;
}

bool showsModifiedBand(const QImage& shot) {
    return firstRowWith(shot, kModifiedBand).has_value();
}

// The local test server on a free port of 127.0.0.1; stopped when destroyed.
struct LocalServer {
    QProcess process;
    int port = 0;
    bool start() {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral("python3"),
                      {QStringLiteral(KESTRANY_TEST_SERVERS "/http_test_server.py")});
        if (!process.waitForStarted(waitMs(10000)))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine()) {
            if (clock.elapsed() > waitMs(10000) || process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(200);
        }
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        port = line.mid(5).toInt();
        return port > 0;
    }
    ~LocalServer() {
        process.kill();
        process.waitForFinished(waitMs(5000));
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LocalServer server;
    if (!server.start())
        return fail("the local HTTP server did not start (python3 needed)");

    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");
    // The server's /b.txt holds "hello\nworld\n".
    const QString local = dir.filePath(QStringLiteral("local.txt"));
    if (!writeFile(local, "hello\nWORLD\n"))
        return fail("cannot write the local side");
    const QString remote = QStringLiteral("http://127.0.0.1:%1/b.txt").arg(server.port);

    Run run;
    if (!startKestrany(run, env, {local, remote}))
        return fail("kestrany did not show its window");

    // Without the fetch the page shows the empty placeholder: a modified row
    // means the window fetched the remote side and compared its text.
    const QImage page = grabUntil(showsModifiedBand, waitMs(30000));
    saveShot(page, QStringLiteral("kestrany_remote_page.png"));
    if (!showsModifiedBand(page))
        return fail("the fetched side was not compared: no modified row");

    // The bars stand above the text: the band of rows around their label chips.
    const std::optional<int> chips = firstSolidBlock(page, kAccent, 4, 16);
    const std::optional<int> band = firstRowWith(page, kModifiedBand);
    if (!chips || *chips > *band)
        return fail("no source bar label above the comparison");
    const int top = std::max(0, *chips - 12);
    saveShot(page.copy(0, top, page.width(), std::min(48, page.height() - top)),
             QStringLiteral("kestrany_source_bar.png"));

    if (!endWithSigterm(run))

        return fail("the window did not end on SIGTERM");
    std::fprintf(stderr, "PASS\n");
    return 0;
}
