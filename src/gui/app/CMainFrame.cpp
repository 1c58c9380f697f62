/*
 * Builds the window around one AppCore and carries events between the two. The core reports
 * through observers that move the work onto the window's thread; a decoded block only requests a
 * refresh, and two throttles later fetch the latest block, one for the bars and one for the texts.
 * Buttons, menus and hot keys lead mainly to toggleConnection, openTool or the live panel.
 * Shutting down takes three steps in a fixed order: stopFront, the core's own shutdown, then
 * finishShutdown. When the window is closed, the middle step runs on a worker.
 */
#include "gui/app/CMainFrame.h"
#include "core/base/WorkerGuard.h"
#include "core/link/ChipModels.h"
#include "gui/app/ConsoleWindow.h"
#include "gui/app/FrameThrottle.h"
#include "gui/app/Icons.h"
#include "gui/graph/GraphPanel.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/live/LiveDataPanel.h"
#include "gui/widgets/CMsgDalog.h"
#include "gui/widgets/StatusBarDlg.h"
#include "sim/VirtualBridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QLayout>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace orvix::gui {

namespace {

// How often the readouts may change at most (rounded to whole pairs of display frames, the
// charts' frames).
constexpr int kReadoutPeriodMs = 100;

QToolBar* fixedBar(QMainWindow* window, const QString& name, QWidget* content,
                   Qt::ToolBarArea area) {
    auto* bar = new QToolBar(name, window);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setAllowedAreas(area);
    // Keeps a right click from reaching the main window, whose standard context menu could hide
    // the bar.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    bar->layout()->setSpacing(0);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(content);
    window->addToolBar(area, bar);
    return bar;
}

// The graph panel's view of the main window.
class MainGraphHost : public GraphPanelHost {
public:
    explicit MainGraphHost(CMainFrame& frame) : frame_(frame) {}
    bool isLivePolling() const override { return frame_.isLivePolling(); }
    bool pausePolling() override { return frame_.pausePolling(); }
    void resumePolling() override { frame_.resumePolling(); }
    bool graphChannel(int graph, int channel) const override {
        return frame_.livePanel()->graphChecked(graph, channel);
    }
    graph::ChannelColors channelColors() const override {
        return frame_.core().model.channelColours;
    }
    void hotKey(int qtKey) override {
        if (const auto k = hotKeyFor(qtKey, Qt::NoModifier)) {
            frame_.runHotKey(*k);
        }
    }

private:
    CMainFrame& frame_;
};

} // namespace

CMainFrame::CMainFrame(MainFrameOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName("mainFrame");
    setWindowTitle(kTitle);
    setWindowIcon(applicationIcon());
    sink_.mirrorConsoleToStdout = options_.mirrorConsole;
    // On the charts' frames (every second display frame): the bars then move in the same
    // repaint as the charts, and bars that change 30 times a second look the same as at 60.
    frame_ = new FrameThrottle([this] { refreshFrame(); }, this, 2);
    sink_.setFrameThrottle(frame_);
    // The readouts (the message bar's reply text and the list's numbers) change at most ten
    // times a second, still on the charts' frames: numbers read the same, and laying out and
    // painting their texts 30 times a second costs more than the rest of the live panel.
    readouts_ =
        new FrameThrottle([this] { refreshReadouts(); }, this,
                          std::max(1, kReadoutPeriodMs / FrameThrottle::displayFrameMs() / 2) * 2);
    sink_.setMessageThrottle(readouts_);
    // console_ turns null by itself once the console window is deleted, so text that arrives while
    // no console is open is dropped here.
    sink_.consoleWindow = [this](const QString& text) {
        if (console_) {
            console_->append(text);
        }
    };

    // The core loads the settings; the bars below show them.
    core_ = std::make_unique<AppCore>(sink_, options_.settingsFile);

    bar_ = new CSettingDialogBar(*core_, this);
    fixedBar(this, "settingBarDock", bar_, Qt::TopToolBarArea);
    addToolBarBreak(Qt::TopToolBarArea);
    msg_ = new CMsgDalog(this);
    fixedBar(this, "messageBarDock", msg_, Qt::TopToolBarArea);
    msg_->ShowMessage(CMsgDalog::kInitialText);

    live_ = new LiveDataPanel(*core_, this);
    auto* liveDock = new QDockWidget(this);
    liveDock->setObjectName("liveDataDock");
    liveDock->setTitleBarWidget(new QWidget(liveDock));
    liveDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    liveDock->setWidget(live_);
    addDockWidget(Qt::LeftDockWidgetArea, liveDock);

    graphArea_ = new QWidget(this);
    graphArea_->setObjectName("graphPanelArea");
    auto* graphLayout = new QVBoxLayout(graphArea_);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    graphHost_ = std::make_unique<MainGraphHost>(*this);
    graphPanel_ = new GraphPanel(*graphHost_, core_->store, graphArea_);
    graphLayout->addWidget(graphPanel_);
    setCentralWidget(graphArea_);

    status_ = new StatusBarDlg(this);
    fixedBar(this, "statusBarDock", status_, Qt::BottomToolBarArea);

    buildMenus();
    wireCore();

    if (!options_.deviceName.empty()) {
        const int index =
            bar_->deviceCombo()->findText(QString::fromStdString(options_.deviceName));
        if (index >= 0) {
            bar_->deviceCombo()->setCurrentIndex(index);
        } else {
            std::fprintf(stderr, "orvix: unknown bridge type %s\n", options_.deviceName.c_str());
        }
    }
    if (options_.virtualBridge) {
        bar_->selectVirtualBridge();
    }
    // Follows the type and port choices above: it does nothing unless the virtual port is
    // selected, and it reads the chosen type.
    ensureVirtualBridge();

    hotKeys_ = new HotKeyFilter(
        this, [this](HotKey k) { runHotKey(k); }, this);
    // Installed on the application, the filter sees keys for tool windows as well; stopFront takes
    // it off again.
    qApp->installEventFilter(hotKeys_);

    tick_.setSingleShot(false);
    connect(&tick_, &QTimer::timeout, this, &CMainFrame::tick);
    if (options_.autoTick) {
        QTimer::singleShot(kFirstTickMs, this, [this] {
            // With autoTick the ticks fall about 2, 3 and 4 s after construction, and so on. A
            // shutdown within the first two seconds has already stopped tick_, and starting it
            // here would undo that.
            if (!shutDown_) {
                tick();
                tick_.start(kTickMs);
            }
        });
    }
    resize(1280, 860);
}

CMainFrame::~CMainFrame() {
    shutdown();
    // The bars and panels refer to the core and the graph host; they go before those do.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Left to Qt, the children would be deleted in the base class destructor, after core_ and
    // graphHost_ had already gone as members.
    for (QWidget* w : children) {
        delete w;
    }
}

// Creates each menu and submenu when the table first names it, so the table's order is the order
// on screen and a menu whose tools are all absent never appears.
void CMainFrame::buildMenus() {
    std::map<QString, QMenu*> menus;
    std::map<QString, QMenu*> submenus;
    for (const MenuEntry& e : kMainMenu) {
        if (toolWindowFactory(e.kind) == nullptr) {
            continue; // that window is not part of this build
        }
        QMenu*& menu = menus[e.menu];
        if (menu == nullptr) {
            menu = menuBar()->addMenu(e.menu);
        }
        QMenu* target = menu;
        if (e.submenu != nullptr) {
            QMenu*& sub = submenus[QString(e.menu) + "/" + e.submenu];
            if (sub == nullptr) {
                sub = menu->addMenu(e.submenu);
            }
            target = sub;
        }
        QAction* a = target->addAction(e.item);
        a->setData(e.command);
        connect(a, &QAction::triggered, this, [this, kind = e.kind] { openTool(kind); });
    }
}

void CMainFrame::wireCore() {
    AppCore& core = *core_;
    ConnectionObserver obs;
    // invokeMethod runs the lambda at once when called on the window's thread and queues it from
    // another one, so these observers touch the widgets only on their own thread. Values are
    // captured by copy because the reporting call may have returned by then.
    obs.captionChanged = [this](ConnectionCaption c) {
        QMetaObject::invokeMethod(this, [this, c] { bar_->setCaption(c); });
    };
    obs.portControlsEnabled = [this](bool on) {
        QMetaObject::invokeMethod(this, [this, on] { bar_->setPortControlsEnabled(on); });
    };
    obs.recordBoxCleared = [this] {
        QMetaObject::invokeMethod(this, [this] { bar_->clearRecordBox(); });
    };
    obs.openButtonVisible = [this](bool visible) {
        QMetaObject::invokeMethod(this, [this, visible] {
            // A call still queued when finishShutdown deletes the panel finds the pointer null.
            if (graphPanel_ != nullptr) {
                graphPanel_->setOpenButtonVisible(visible);
            }
        });
    };
    obs.stopReplay = [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (graphPanel_ != nullptr) {
                graphPanel_->abandonReplay();
            }
        });
    };
    obs.connectFinished = [this](bool ok) {
        QMetaObject::invokeMethod(this, [this, ok] { emit connectFinished(ok); });
    };
    obs.changeRunning = [this](ConnectionChange c) {
        QMetaObject::invokeMethod(this, [this, c] {
            // A connect can be ended with a second press; a disconnect runs to its end.
            bar_->connectButton()->setEnabled(c != ConnectionChange::Disconnecting);
            emit connectionChangeRunning(static_cast<int>(c));
        });
    };
    core.connection.setObserver(std::move(obs));
    // A recording that can no longer write stops; the box, the status line and the message bar
    // say so.
    core.recorder.setFailureHandler([this](const std::string& message) {
        QMetaObject::invokeMethod(this, [this, message] {
            bar_->clearRecordBox();
            core_->connection.setStatusMessage(message);
            sink_.messageBar(message);
        });
    });
    // The block is not passed on. Requests merge until the throttle fires, and the refresh then
    // takes the latest block: with blocks every 10 ms and a refresh every 34 ms, about two in
    // three are never shown as bars.
    core.poll.setBlockObserver([this](const DecodedBlock&) {
        frame_->request();
        readouts_->request();
    });
    // Samples go straight to the panel on the calling thread, unmerged and through a plain
    // pointer; stopFront removes this sink before finishShutdown deletes the panel.
    core.poll.setGraphSink([this](const GraphValues& values) { graphPanel_->AddSample(values); });

    connect(bar_, &CSettingDialogBar::connectClicked, this, &CMainFrame::toggleConnection);
    connect(bar_, &CSettingDialogBar::toolButtonClicked, this,
            [this](ToolButton b) { onToolButton(static_cast<int>(b)); });
    connect(bar_, &CSettingDialogBar::messageRequested, this,
            [this](const QString& t) { sink_.messageBar(t.toStdString()); });
    connect(bar_, &CSettingDialogBar::portChanged, this, &CMainFrame::ensureVirtualBridge);
    connect(live_, &LiveDataPanel::menuCommand, this, &CMainFrame::onMenuCommand);
    connect(live_, &LiveDataPanel::graphSelectionChanged, graphPanel_, &GraphPanel::ApplySettings);
    connect(bar_, &CSettingDialogBar::openButtonVisible, graphPanel_,
            &GraphPanel::setOpenButtonVisible);
    connect(msg_, &CMsgDalog::layoutRequested, this, [this] {
        if (layout() != nullptr) {
            layout()->invalidate();
        }
    });
}

// May run without a new block, so the sequence check keeps an unchanged one from being drawn
// again. The readouts keep a sequence of their own: with a shared one, a block the bars had shown
// first would never reach the numbers.
void CMainFrame::refreshFrame() {
    if (shutDown_) {
        return;
    }
    live_->appendDebugLines(sink_.takeDebugLines());
    const DecodedBlock block = core_->poll.lastDecoded();
    if (block.sequence != barsSequence_) {
        barsSequence_ = block.sequence;
        live_->showBars(block);
    }
}

void CMainFrame::refreshReadouts() {
    if (shutDown_) {
        return;
    }
    if (auto text = sink_.takeMessageBar()) {
        msg_->ShowMessage(*text);
    }
    const DecodedBlock block = core_->poll.lastDecoded();
    if (block.sequence != valuesSequence_) {
        valuesSequence_ = block.sequence;
        live_->showValues(block);
    }
}

// Makes the simulated bridge match the selected type and chip, starting it if needed, and points
// the port setting at its tty. Does nothing while another port is selected.
void CMainFrame::ensureVirtualBridge() {
    if (!bar_->virtualBridgeSelected()) {
        return;
    }
    sim::Options opts;
    const std::string device = core_->controls.deviceName();
    opts.device = device.empty() ? "V7100" : device;
    opts.chip = std::string(chipModelAt(core_->settings.chipModelIndex.load()).name);
    // Polled a hundred times a second for as long as the window is open.
    opts.commandLogLimit = sim::kServingCommandLogLimit;
    // A bridge of another type or chip is replaced while nothing has it open.
    if (sim_ && !core_->link.port().isOpen() &&
        (sim_->options().device != opts.device || sim_->options().chip != opts.chip)) {
        // With the port open the old bridge stays, even if the selection now differs.
        // toggleConnection calls this method again before the next connect, and the exchange
        // happens then.
        sim_.reset();
    }
    if (!sim_) {
        auto bridge = std::make_unique<sim::VirtualBridge>(opts);
        std::string error;
        // sim_ is set only after a successful start, so a failed one leaves the port name
        // unchanged and the next call tries again.
        if (!bridge->start(&error)) {
            sink_.messageBar(error);
            return;
        }
        sim_ = std::move(bridge);
    }
    core_->controls.setPortName(sim_->ttyPath());
}

void CMainFrame::toggleConnection() {
    if (shutDown_ || core_->link.toolHold.held()) {
        return;
    }
    // Only a press that starts a connect prepares the rate and the bridge. With the port open or a
    // change running, the press goes straight to the core.
    if (!core_->link.port().isOpen() && core_->connection.change() == ConnectionChange::None) {
        // Connect keeps the poll rate in 1..100 and shows what it uses.
        const int rate = core_->controls.pollRate.load();
        // The field is set to 100, not to the nearest bound: rates of 0 and 250 both show 100.
        if (rate < 1 || rate > 100) {
            bar_->pollRateField()->setText("100");
        }
        // The type or chip may have changed since the port was picked, and the port must name a
        // running bridge before the core opens it.
        ensureVirtualBridge();
    }
    core_->toggleConnection();
}

void CMainFrame::tick() {
    if (shutDown_) {
        return;
    }
    bool blink = false;
    const std::string line = core_->tick(std::time(nullptr), &blink);
    if (blink) {
        bar_->refreshBlink(core_->tickState.blinkPhase);
    }
    const QString text = QString::fromStdString(line);
    status_->ShowStatus(text);
    if (options_.printStatus) {
        std::printf("%s\n", line.c_str());
        // Flushed per line, because stdout into a pipe or file is normally block-buffered and
        // would hold the lines back.
        std::fflush(stdout);
    }
    emit statusLineShown(text);
}

QWidget* CMainFrame::toolWindow(ToolKind kind) const {
    const auto it = tools_.find(kind);
    return it != tools_.end() ? it->second.data() : nullptr;
}

// Null does not always mean failure: a modal tool has already run and been deleted by the time
// this returns.
QWidget* CMainFrame::openTool(ToolKind kind) {
    if (shutDown_) {
        return nullptr;
    }
    const ToolFactory* factory = toolWindowFactory(kind);
    if (factory == nullptr) {
        return nullptr;
    }
    ToolContext context{*core_, *this, sink_};
    if (isModalTool(kind)) {
        QWidget* w = (*factory)(context, this);
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            // This function deletes the dialog itself below; deletion on close as well would free
            // it twice.
            dialog->setAttribute(Qt::WA_DeleteOnClose, false);
            dialog->exec();
        }
        delete w;
        return nullptr;
    }
    QPointer<QWidget>& slot = tools_[kind];
    // A window that was closed but not deleted is replaced by a fresh one. A minimized window
    // still counts as visible in Qt, so it is kept and restored further down.
    if (!slot || !slot->isVisible()) {
        delete slot.data();
        QWidget* w = (*factory)(context, this);
        if (w == nullptr) {
            return nullptr;
        }
        // A window of its own, not clipped by the main window.
        w->setWindowFlag(Qt::Window, true);
        slot = w;
        w->show();
    }
    QWidget* w = slot.data();
    if (w->isMinimized()) {
        w->showNormal();
    }
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

void CMainFrame::onToolButton(int which) {
    switch (static_cast<ToolButton>(which)) {
    case ToolButton::Setting:
        openTool(ToolKind::ToolSetting);
        break;
    case ToolButton::RegisterMap:
        openTool(ToolKind::RegisterMap);
        break;
    case ToolButton::GraphAdd:
        openTool(ToolKind::GraphAdd);
        break;
    case ToolButton::HexWrite:
        openTool(ToolKind::HexWrite);
        break;
    case ToolButton::Isp:
        openTool(ToolKind::Isp);
        break;
    }
}

// Keys can arrive from the application filter or from the graph panel. shutDown_ is set before
// graphPanel_ is deleted, so the check also guards the ClearGraphs call.
void CMainFrame::runHotKey(HotKey key) {
    if (shutDown_) {
        return;
    }
    switch (key) {
    case HotKey::Connect:
        toggleConnection();
        break;
    case HotKey::Setting:
        onToolButton(static_cast<int>(ToolButton::Setting));
        break;
    case HotKey::RegisterMap:
        onToolButton(static_cast<int>(ToolButton::RegisterMap));
        break;
    case HotKey::GraphAdd:
        onToolButton(static_cast<int>(ToolButton::GraphAdd));
        break;
    case HotKey::HexWrite:
        onToolButton(static_cast<int>(ToolButton::HexWrite));
        break;
    case HotKey::Isp:
        onToolButton(static_cast<int>(ToolButton::Isp));
        break;
    case HotKey::GraphClear:
        graphPanel_->ClearGraphs();
        break;
    }
}

// The commands count graphs from one, the live panel from zero: kCmdGraph2Add becomes graphAdd(1).
void CMainFrame::onMenuCommand(int command) {
    switch (command) {
    case kCmdGraphRange:
        openTool(ToolKind::GraphRange);
        break;
    case kCmdGraph1Add:
        live_->graphAdd(0);
        break;
    case kCmdGraph2Add:
        live_->graphAdd(1);
        break;
    case kCmdGraphAllRemove:
        live_->graphAllRemove();
        break;
    case kCmdGraphColor:
        live_->graphColor();
        break;
    default:
        break;
    }
}

bool CMainFrame::isLivePolling() const {
    return core_->controls.readEnabled.load() && core_->link.port().isOpen() &&
           core_->connection.linkConnected();
}

bool CMainFrame::pausePolling() {
    // The exchange tests and clears in one step, so of two callers at once only one gets true.
    // That one may call resumePolling; a caller that got false must not, or it would turn on
    // reading that was off before.
    if (!core_->controls.readEnabled.exchange(false)) {
        return false;
    }
    QMetaObject::invokeMethod(this, [this] { bar_->setReadQuietly(false); });
    // Wait in 500 ms steps for a polling worker to go idle; without a connection none will.
    while (!core_->poll.anyIdle() && core_->connection.linkConnected() && !shutDown_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

void CMainFrame::resumePolling() {
    core_->controls.readEnabled = true;
    QMetaObject::invokeMethod(this, [this] { bar_->setReadQuietly(true); });
}

void CMainFrame::toggleConsole() {
    if (console_) {
        // The console deletes itself on close, which clears console_, so the next call creates a
        // new one.
        console_->close();
        return;
    }
    console_ = new ConsoleWindow(this);
    if (sink_.mirrorConsoleToStdout) {
        std::fputs(ConsoleWindow::kOpeningLine, stdout);
        std::fflush(stdout);
    }
    console_->show();
}

// The first close is refused and starts the shutdown; further ones are refused while it runs. The
// repeated close gets through because finishShutdown has set shutdownDone_ by then.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (shutdownDone_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The workers may still need this thread (a question, a queued update), so it does not wait
    // for them: the window goes out of sight, a worker stops everything, and the close is
    // repeated when it reports.
    event->ignore();
    if (shutdownStarted_) {
        return;
    }
    shutdownStarted_ = true;
    hide();
    // Only hidden here: the core's workers may still be running, so the windows are deleted later
    // in finishShutdown.
    for (auto& [kind, w] : tools_) {
        if (w) {
            w->hide();
        }
    }
    stopFront();
    shutdownThread_ = std::thread([this] {
        // The window closes even when the orderly shutdown fails half-way.
        (void)runCaught([this] { core_->shutdown(); });
        QMetaObject::invokeMethod(
            this,
            [this] {
                finishShutdown();
                close();
                // A hidden window's close does not count as the last window closing.
                const auto tops = QApplication::topLevelWidgets();
                if (qApp->quitOnLastWindowClosed() &&
                    std::none_of(tops.begin(), tops.end(),
                                 [](QWidget* w) { return w->isVisible(); })) {
                    QCoreApplication::quit();
                }
            },
            Qt::QueuedConnection);
    });
}

// The flag goes first, so refreshes and ticks already on their way return at once and a waiting
// pausePolling gives up. Declining the open questions then frees a worker that waits for an
// answer.
void CMainFrame::stopFront() {
    shutDown_ = true;
    tick_.stop();
    qApp->removeEventFilter(hotKeys_);
    core_->poll.setBlockObserver(nullptr);
    core_->poll.setGraphSink(nullptr);
    core_->connection.setObserver({});
    sink_.abandonQuestions(true);
}

// If closeEvent has already started the shutdown, the core is being stopped on the worker; this
// call skips that part and waits for it in finishShutdown.
void CMainFrame::shutdown() {
    if (!shutdownStarted_) {
        shutdownStarted_ = true;
        stopFront();
        core_->shutdown();
    }
    finishShutdown();
}

void CMainFrame::finishShutdown() {
    if (shutdownDone_) {
        return;
    }
    if (shutdownThread_.joinable()) {
        shutdownThread_.join(); // it has reported, or the caller must wait anyway
    }
    shutdownDone_ = true;
    // Tool windows were created with references to the core and this window, so they go while both
    // still exist.
    for (auto& [kind, w] : tools_) {
        delete w.data();
    }
    tools_.clear();
    // Ends a replay or export worker of the panel while everything it uses still exists.
    delete graphPanel_;
    graphPanel_ = nullptr;
    delete console_.data();
    // The simulated bridge goes last: the core, which has stopped by now, was the side using its
    // tty.
    if (sim_) {
        sim_->stop();
        sim_.reset();
    }
}

} // namespace orvix::gui
