// The headless demo: a private X server kept busy by qm-stamp-screen, shared by a host and
// watched by a viewer in this process over loopback, for about ten seconds. Prints what was sent
// and shown, the bit rate and the screen-to-picture latency, and saves the last picture shown.
//
//   qm-headless [--seconds S] [--size WxH] [--viewers N] [--save picture.png]
//
// Needs root (the X server is Xorg with the dummy driver). Settings and keys live in a
// temporary folder for the run: the demo never touches the user's own.

#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // The sandbox is set up before QApplication exists and before any settings or keys are read,
    // so every path resolves inside the temporary folder, which is removed when main returns.
    QTemporaryDir sandbox(QDir::tempPath() + "/quillimarch-demo-XXXXXX");
    if (!sandbox.isValid() || !qm::test::useSandboxFolders(sandbox.path())) {
        std::fprintf(stderr, "Could not make a temporary folder for the demo.\n");
        return 1;
    }
    // Unlike an unset-only default, this overrides any platform already chosen, so the demo never
    // opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName("Quillimarch");
    QApplication::setApplicationName("Quillimarch");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("Streams a private X server's screen to a viewer in this process.");
    parser.addHelpOption();
    QCommandLineOption secondsOption("seconds", "How long to stream.", "seconds", "10");
    QCommandLineOption sizeOption("size", "The screen's size, at most 1920x1080.", "WxH", "1280x720");
    QCommandLineOption viewersOption("viewers", "How many viewers watch.", "count", "1");
    QCommandLineOption saveOption("save", "Where the last shown picture goes (PNG).", "file",
                                  QDir::temp().filePath("quillimarch-demo-last-picture.png"));
    QCommandLineOption stampOption("stamp-screen", "The qm-stamp-screen program.", "program");
    parser.addOptions({secondsOption, sizeOption, viewersOption, saveOption, stampOption});
    // process() prints help or an unknown-option error and exits on its own, so parsing goes no
    // further in those cases.
    parser.process(app);

    qm::test::HeadlessRunSetup setup;
    bool ok = false;
    setup.seconds = parser.value(secondsOption).toDouble(&ok);
    if (!ok || setup.seconds <= 0 || setup.seconds > 3600) {
        std::fprintf(stderr, "--seconds wants a number of seconds above 0, at most 3600.\n");
        return 2;
    }
    // "1280x720" splits into two parts; "1280" or "1280x720x3" gives another count, leaving both
    // sides 0, and "1280x" gives an empty height that toInt reads as 0, so all of these fail the
    // 64-pixel floor.
    const QStringList size = parser.value(sizeOption).split('x');
    const int width = size.size() == 2 ? size[0].toInt() : 0;
    const int height = size.size() == 2 ? size[1].toInt() : 0;
    // Sides must be even as well as within range: 1281x720 fails on the odd width alone.
    if (width < 64 || height < 64 || width > 1920 || height > 1080 || width % 2 || height % 2) {
        std::fprintf(stderr, "--size wants WxH, even, from 64x64 to 1920x1080.\n");
        return 2;
    }
    setup.size = QSize(width, height);
    // ok is reused from the seconds check; toInt sets it again, so a stale true cannot slip
    // through.
    setup.viewers = parser.value(viewersOption).toInt(&ok);
    if (!ok || setup.viewers < 1 || setup.viewers > 16) {
        std::fprintf(stderr, "--viewers wants 1 to 16.\n");
        return 2;
    }
    // An explicit --stamp-screen wins; otherwise findStampScreen supplies the program path.
    setup.stampScreen = parser.isSet(stampOption) ? parser.value(stampOption) : qm::test::findStampScreen();

    std::printf("Starting a private X server (Xorg, dummy driver)...\n");
    std::fflush(stdout);
    // start returns either the running server or an error whose text is printed; the server is
    // held through a pointer-like value that reset() later releases.
    auto server = qm::test::TestXServer::start();
    if (!server) {
        std::fprintf(stderr, "The demo needs a private X server and could not start one: %s\n",
                     qPrintable(server.error().text));
        return 1;
    }
    std::printf("Streaming %s at %dx%d for %.0f s: a host and %d viewer%s in this process, over loopback...\n",
                qPrintable(server.value()->display()), width, height, setup.seconds, setup.viewers,
                setup.viewers == 1 ? "" : "s");
    std::fflush(stdout);
    // The run borrows the server for its whole length; the server is released below on both the
    // success and the failure path, since the reset comes before ran is checked.
    auto ran = qm::test::runHeadless(*server.value(), setup);
    server.value().reset();  // stops Xorg (our child, by its PID)
    if (!ran) {
        std::fprintf(stderr, "The stream did not run: %s\n", qPrintable(ran.error().text));
        return 1;
    }
    const qm::test::HeadlessRunResult& r = ran.value();
    std::printf("frames sent: %lld (%lld keyframe%s)\n", static_cast<long long>(r.framesSent),
                static_cast<long long>(r.keyframesSent), r.keyframesSent == 1 ? "" : "s");
    std::printf("frames shown: %lld\n", static_cast<long long>(r.picturesShown));
    // Total bytes become megabits per second and are then divided by the number of viewers:
    // 5,000,000 bytes over 10 s with 2 viewers prints 2.00.
    std::printf("bit rate: %.2f Mbit/s\n", double(r.bytesSent) * 8 / r.seconds / 1e6 / setup.viewers);
    // An empty latency list means no shown picture had a readable time stamp, so percentiles are
    // skipped rather than taken over nothing.
    if (r.latencyMs.empty())
        std::printf("capture-to-present latency: no time stamp could be read from the shown pictures\n");
    else
        std::printf("capture-to-present latency: p50 %.1f ms, p95 %.1f ms (%zu pictures)\n",
                    qm::test::percentile(r.latencyMs, 50), qm::test::percentile(r.latencyMs, 95), r.latencyMs.size());
    // Host CPU time is set beside the whole process's, which also includes the viewers running in
    // this process.
    std::printf("host CPU: %.2f s in %.1f s (the whole process: %.2f s)\n", r.hostCpuSeconds, r.seconds,
                r.processCpuSeconds);
    // The path is made absolute so the printed location is usable from any working folder.
    const QString saveTo = QFileInfo(parser.value(saveOption)).absoluteFilePath();
    // A null picture means nothing was shown; either that or a failed save prints the same line,
    // and neither changes the exit code.
    if (r.lastPicture.isNull() || !r.lastPicture.save(saveTo, "PNG"))
        std::printf("last shown picture: could not be saved to %s\n", qPrintable(saveTo));
    else
        std::printf("last shown picture: %s\n", qPrintable(saveTo));
    // Exit codes: 2 for bad arguments, 1 when the sandbox, the server or the run fails, 0
    // otherwise.
    return 0;
}
