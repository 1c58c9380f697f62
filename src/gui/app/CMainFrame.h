#pragma once
// The main window: the setting bar and the message bar across the top, the live data panel on
// the left, the graph panel beside it and the status bar at the bottom. It owns the application
// core for the whole run, the one-second tick, the hot keys, the console and one instance slot
// per tool window, and shuts everything down in order when it closes.
#include "core/app/AppCore.h"
#include "gui/app/ConsoleWindow.h"
#include "gui/app/GuiSink.h"
#include "gui/app/HotKeys.h"
#include "gui/app/ToolWindows.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace orvix::sim {
class VirtualBridge;
}

namespace orvix::gui {

class CMsgDalog;
class GraphPanel;
class GraphPanelHost;
class CSettingDialogBar;
class FrameThrottle;
class LiveDataPanel;
class StatusBarDlg;

struct MainFrameOptions {
    std::filesystem::path settingsFile; // empty: the default location
    bool virtualBridge = false;         // start on the "Virtual bridge" port
    std::string deviceName;             // bridge type to select; empty keeps the stored one
    bool printStatus = false;           // write each status line to stdout
    bool mirrorConsole = false;         // console text to stdout as well
    bool autoTick = true;               // false: only tick() calls run timer 0 (tests)
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "VALMORINE Orvix 1.9b";
    static constexpr int kFirstTickMs = 2000;
    static constexpr int kTickMs = 1000;

    explicit CMainFrame(MainFrameOptions options = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    AppCore& core() { return *core_; }
    GuiSink& sink() { return sink_; }
    CSettingDialogBar* settingBar() const { return bar_; }
    CMsgDalog* messageBar() const { return msg_; }
    LiveDataPanel* livePanel() const { return live_; }
    StatusBarDlg* statusBar() const { return status_; }
    // The area the graph panel fills, and the panel.
    QWidget* graphArea() const { return graphArea_; }
    GraphPanel* graphPanel() const { return graphPanel_; }
    sim::VirtualBridge* virtualBridge() const { return sim_.get(); }

    // ToggleConnection for the Connect button, the Enter key and --connect: asks the
    // connection's worker and returns at once; the bar follows what the worker reports.
    void toggleConnection();
    // Opens a tool window: brings the one instance to the front, or creates it.
    QWidget* openTool(ToolKind kind);
    QWidget* toolWindow(ToolKind kind) const;
    void runHotKey(HotKey key);
    // The "Consol" button of the command console: opens the console, or closes it.
    void toggleConsole();
    ConsoleWindow* console() const { return console_; }

    // Pausing the poll loop for a tool (any thread): unchecks "Read" and waits until a polling
    // worker is idle; false when "Read" was off already. resumePolling checks it again.
    bool pausePolling();
    void resumePolling();
    bool isLivePolling() const;

    // Timer 0, also callable by tests.
    void tick();
    // Stop every worker, power off, close the port and all tool windows. Idempotent. Blocks:
    // closing the window runs the same steps on a worker instead and closes when they are done.
    void shutdown();
    bool shutdownFinished() const { return shutdownDone_; }

signals:
    void statusLineShown(const QString& line);
    void connectFinished(bool connected);
    // The connection's worker began (Connecting, Disconnecting) or ended (None) a change.
    void connectionChangeRunning(int change);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void wireCore();
    void refreshFrame();
    void refreshReadouts();
    void onMenuCommand(int command);
    void ensureVirtualBridge();
    void onToolButton(int which);
    // Window-side part of shutting down: no more ticks, keys or observers; questions declined.
    void stopFront();
    // After the core has stopped: tool windows, panels, console and virtual bridge go.
    void finishShutdown();

    MainFrameOptions options_;
    GuiSink sink_;
    std::unique_ptr<AppCore> core_;
    std::unique_ptr<sim::VirtualBridge> sim_;
    std::unique_ptr<GraphPanelHost> graphHost_;
    FrameThrottle* frame_ = nullptr;
    FrameThrottle* readouts_ = nullptr;
    HotKeyFilter* hotKeys_ = nullptr;
    CSettingDialogBar* bar_ = nullptr;
    CMsgDalog* msg_ = nullptr;
    LiveDataPanel* live_ = nullptr;
    QWidget* graphArea_ = nullptr;
    GraphPanel* graphPanel_ = nullptr;
    StatusBarDlg* status_ = nullptr;
    QPointer<ConsoleWindow> console_;
    QTimer tick_;
    uint64_t barsSequence_ = 0;   // block whose bars are shown
    uint64_t valuesSequence_ = 0; // block whose numbers are shown
    std::map<ToolKind, QPointer<QWidget>> tools_;
    std::atomic<bool> shutDown_{false};
    bool shutdownStarted_ = false;
    bool shutdownDone_ = false;
    std::thread shutdownThread_;
};

} // namespace orvix::gui
