/*
 * Owns the production log of a main window and connects it to those that write and read records.
 * RecordRoute lets a sink stay the same while the log behind it is swapped under a mutex, and
 * LogNotices turns log callbacks into queued calls on the application's thread. Replaced logs wait
 * in retired_ and are closed when the StationLog is destroyed.
 */
#include "gui/production/StationLog.h"

#include "core/settings/SettingsStore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/ToolWindows.h"

#include <cstdio>

namespace orvix::gui {

StationLog& StationLog::of(ToolContext& context) {
    if (auto* existing =
            context.frame.findChild<StationLog*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    // The frame becomes the parent: it deletes the object, and the search above finds it next
    // time.
    return *new StationLog(context.core.store, &context.frame);
}

StationLog::StationLog(SettingsStore& store, QObject* parent) : QObject(parent), store_(store) {
    log_ = std::make_shared<production::ProductionLog>(production::configFromSettings(store_));
}

StationLog::~StationLog() {
    // The current log joins the replaced ones, so one loop closes them all, oldest first.
    retired_.push_back(std::move(log_));
    for (const auto& log : retired_) {
        // Windows that still hold the log only read from it; this is where the station closes.
        const std::string lost = log->close();
        if (!lost.empty()) {
            std::fprintf(stderr, "%s\n", lost.c_str());
        }
    }
}

void StationLog::reopen() {
    // Retired instead of closed, because windows and routes may still hold it until they take the
    // new one.
    retired_.push_back(std::move(log_));
    log_ = std::make_shared<production::ProductionLog>(production::configFromSettings(store_));
    emit logChanged();
}

void RecordRoute::setLog(std::shared_ptr<production::ProductionLog> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

std::shared_ptr<production::ProductionLog> RecordRoute::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void RecordRoute::setSerial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial.empty() ? std::nullopt : std::optional<std::string>(serial);
}

production::RecordSink RecordRoute::sink(const std::shared_ptr<RecordRoute>& route) {
    return [route](production::ProductionRecord record) { route->submit(std::move(record)); };
}

void RecordRoute::submit(production::ProductionRecord record) const {
    std::shared_ptr<production::ProductionLog> log;
    {
        // Log and serial number are taken together, and the lock is released before the log is
        // called. The copied pointer keeps that log alive if setLog() swaps it meanwhile.
        std::lock_guard lock(mutex_);
        log = log_;
        record.serial = serial_;
    }
    if (log) {
        record.accessLevel = accessLevel_ ? accessLevel_() : 0;
        log->submit(std::move(record));
    }
}

LogNotices::LogNotices(QObject* window, std::function<void()> onNotice)
    : window_(window), onNotice_(std::move(onNotice)) {}

LogNotices::~LogNotices() {
    stop();
}

void LogNotices::stop() {
    if (log_ && listener_ >= 0) {
        log_->removeListener(listener_);
    }
    log_.reset();
    listener_ = -1;
}

void LogNotices::listenTo(std::shared_ptr<production::ProductionLog> log) {
    stop();
    log_ = std::move(log);
    if (!log_) {
        return;
    }
    // The callback captures copies and not `this`, so a call still queued after this object is
    // gone touches none of its members.
    listener_ = log_->addListener([window = window_, fn = onNotice_, queued = queued_] {
        if (queued->exchange(true)) {
            return; // the window has not seen the previous notice yet
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, fn, queued] {
                // Cleared before fn() runs, so that a record stored during the refresh queues a
                // new notice. Fifty records stored before the event loop gets here cause one call.
                queued->store(false);
                if (window) {
                    fn();
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace orvix::gui
