// orvix: the window application.
#include "gui/app/AppIdentity.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/StartupFont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
    // A file-size limit then fails the write (EFBIG), which a recording reports and stops on,
    // instead of ending the whole program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    orvix::gui::configureApplicationIdentity();
    QApplication::setFont(orvix::gui::fontWithHangul(QApplication::font()));

    QCommandLineParser parser;
    parser.setApplicationDescription("Touch-controller bridge tool");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sim("sim", "Use the virtual bridge as the port.");
    const QCommandLineOption connectOpt("connect", "Connect at start-up.");
    const QCommandLineOption printStatus("print-status", "Print each status line to stdout.");
    const QCommandLineOption quitAfter("quit-after", "Close the window after SECONDS.", "SECONDS");
    const QCommandLineOption screenshot(
        "screenshot", "Save a picture of the window to FILE.png before closing.", "FILE.png");
    const QCommandLineOption device("device", "Select the bridge type (V7100, KV2, KV3, KV5).",
                                    "NAME");
    parser.addOptions({sim, device, connectOpt, printStatus, quitAfter, screenshot});
    parser.process(app);

    double seconds = -1;
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        seconds = parser.value(quitAfter).toDouble(&ok);
        if (!ok || seconds < 0) {
            std::fprintf(stderr, "orvix: --quit-after needs a number of seconds\n");
            return 2;
        }
    } else if (parser.isSet(screenshot)) {
        seconds = 5; // the picture is taken when the window closes
    }

    orvix::gui::MainFrameOptions options;
    options.virtualBridge = parser.isSet(sim);
    options.deviceName = parser.value(device).toStdString();
    options.printStatus = parser.isSet(printStatus);
    options.mirrorConsole = isatty(STDOUT_FILENO) != 0;

    orvix::gui::CMainFrame window(options);
    window.show();

    if (parser.isSet(connectOpt)) {
        QTimer::singleShot(0, &window, [&window] { window.toggleConnection(); });
    }
    if (seconds >= 0) {
        const QString shot = parser.value(screenshot);
        QTimer::singleShot(static_cast<int>(seconds * 1000), &window, [&window, shot] {
            if (!shot.isEmpty() && !window.grab().save(shot, "PNG")) {
                std::fprintf(stderr, "orvix: cannot write %s\n", qPrintable(shot));
            }
            window.close();
        });
    }
    const int rc = QApplication::exec();
    window.shutdown();
    return rc;
}
