// orvix: the window application.
#include "gui/app/AppIdentity.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/StartupFont.h"
#include "gui/live/CSettingDialogBar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <csignal>
#include <string_view>
#include <unistd.h>

namespace {

// The options of the command line, made once per parser.
struct CommandLine {
    QCommandLineOption sim{"sim", "Use the virtual bridge as the port."};
    QCommandLineOption port{"port", "Use the serial port at PATH (any device path).", "PATH"};
    QCommandLineOption connect{"connect", "Connect at start-up."};
    QCommandLineOption printStatus{"print-status", "Print each status line to stdout."};
    QCommandLineOption quitAfter{"quit-after", "Close the window after SECONDS.", "SECONDS"};
    QCommandLineOption screenshot{
        "screenshot", "Save a picture of the window to FILE.png before closing.", "FILE.png"};
    QCommandLineOption device{"device", "Select the bridge type (V7100, KV2, KV3, KV5).", "NAME"};

    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription("Touch-controller bridge tool");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({sim, port, device, connect, printStatus, quitAfter, screenshot});
    }
};

// --help and --version must work where there is no display (a package build making man pages,
// a shell over ssh): they are answered before the window system is touched.
bool asksHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            break;
        }
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" ||
            a == "--version") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (asksHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        orvix::gui::configureApplicationIdentity();
        QCommandLineParser parser;
        const CommandLine options;
        options.addTo(parser);
        parser.process(core); // prints the help or the version and exits
        return 0;
    }
    // A file-size limit then fails the write (EFBIG), which a recording reports and stops on,
    // instead of ending the whole program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    orvix::gui::configureApplicationIdentity();
    QApplication::setFont(orvix::gui::fontWithHangul(QApplication::font()));

    QCommandLineParser parser;
    const CommandLine cl;
    cl.addTo(parser);
    parser.process(app);

    double seconds = -1;
    if (parser.isSet(cl.quitAfter)) {
        bool ok = false;
        seconds = parser.value(cl.quitAfter).toDouble(&ok);
        if (!ok || seconds < 0) {
            std::fprintf(stderr, "orvix: --quit-after needs a number of seconds\n");
            return 2;
        }
    } else if (parser.isSet(cl.screenshot)) {
        seconds = 5; // the picture is taken when the window closes
    }
    if (parser.isSet(cl.sim) && parser.isSet(cl.port)) {
        std::fprintf(stderr, "orvix: --sim and --port exclude each other\n");
        return 2;
    }
    if (parser.isSet(cl.port) && parser.value(cl.port).trimmed().isEmpty()) {
        std::fprintf(stderr, "orvix: --port needs a device path\n");
        return 2;
    }

    orvix::gui::MainFrameOptions options;
    options.virtualBridge = parser.isSet(cl.sim);
    options.deviceName = parser.value(cl.device).toStdString();
    options.printStatus = parser.isSet(cl.printStatus);
    options.mirrorConsole = isatty(STDOUT_FILENO) != 0;

    orvix::gui::CMainFrame window(options);
    if (const QString port = parser.value(cl.port).trimmed(); !port.isEmpty()) {
        // Typed into the port box as a user would; the box hands the path to the core.
        window.settingBar()->portCombo()->setCurrentIndex(-1);
        window.settingBar()->portCombo()->setEditText(port);
    }
    window.show();

    if (parser.isSet(cl.connect)) {
        QTimer::singleShot(0, &window, [&window] { window.toggleConnection(); });
    }
    if (seconds >= 0) {
        const QString shot = parser.value(cl.screenshot);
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
