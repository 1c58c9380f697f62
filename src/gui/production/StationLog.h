#pragma once
// The window application's side of the production log: one log per main window, shared by the
// HEX write and ISP windows (which record) and the Production Log window (which shows), and the
// route a tool's run takes into it with the serial number typed for that run.
#include "core/production/ProductionLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvix {
class AppCore;
class SettingsStore;
} // namespace orvix

namespace orvix::gui {

struct ToolContext;

class StationLog : public QObject {
    Q_OBJECT
public:
    // The main window's log, opened from the settings the first time a window asks for it.
    static StationLog& of(ToolContext& context);

    StationLog(SettingsStore& store, QObject* parent);
    // Closes the log after one last try to write what is pending; records still not written
    // are named on stderr, since no window is left to show them.
    ~StationLog() override;

    std::shared_ptr<production::ProductionLog> log() const { return log_; }
    // Opens the log again from the settings (after the station or database setting changed).
    // The previous log keeps sending what it still holds until the application ends.
    void reopen();

signals:
    void logChanged();

private:
    SettingsStore& store_;
    std::shared_ptr<production::ProductionLog> log_;
    std::vector<std::shared_ptr<production::ProductionLog>> retired_;
};

// Where a tool's runs hand their records: the current log, with the serial number of the run
// and the access level at its end. Thread safe: the sink runs on the tool's worker.
class RecordRoute {
public:
    explicit RecordRoute(std::function<int()> accessLevel) : accessLevel_(std::move(accessLevel)) {}

    void setLog(std::shared_ptr<production::ProductionLog> log);
    std::shared_ptr<production::ProductionLog> log() const;
    // The serial number the next run records (none when empty).
    void setSerial(const std::string& serial);

    // A sink for the tool; it keeps the route alive.
    static production::RecordSink sink(const std::shared_ptr<RecordRoute>& route);

private:
    void submit(production::ProductionRecord record) const;

    std::function<int()> accessLevel_;
    mutable std::mutex mutex_;
    std::shared_ptr<production::ProductionLog> log_;
    std::optional<std::string> serial_;
};

// Tells a window on its own thread that the log stored records or its pending state changed.
// The listener is removed when this goes; a notice already posted to a window that has gone is
// dropped.
class LogNotices {
public:
    LogNotices(QObject* window, std::function<void()> onNotice);
    ~LogNotices();
    LogNotices(const LogNotices&) = delete;
    LogNotices& operator=(const LogNotices&) = delete;

    void listenTo(std::shared_ptr<production::ProductionLog> log);

private:
    void stop();

    QPointer<QObject> window_;
    std::function<void()> onNotice_;
    // Set while a notice is on its way: a burst of records reaches the window as one notice.
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<production::ProductionLog> log_;
    int listener_ = -1;
};

// Runs `work` off the UI thread (database lookups wait for the database) and hands its result
// to `done` on the window's thread, unless the window has gone by then.
template <class Window, class Work, class Done> void askLog(Window* window, Work work, Done done) {
    QThreadPool::globalInstance()->start([self = QPointer<Window>(window), work = std::move(work),
                                          done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done = std::move(done), result = std::move(result)]() mutable {
                if (self) {
                    done(*self, std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace orvix::gui
