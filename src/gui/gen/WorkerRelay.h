#pragma once
// Hands a worker's reports to a window on the UI thread without the window ever waiting for the
// worker: a window that goes away cuts the relay, and reports that arrive later are dropped.
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace orvix::gui {

class WorkerRelay {
    struct Shared {
        std::mutex mutex;
        QObject* target = nullptr;
    };

public:
    explicit WorkerRelay(QObject* target) : shared_(std::make_shared<Shared>()) {
        shared_->target = target;
    }

    // A handle the worker keeps; copying it is cheap.
    class Handle {
    public:
        // Runs `fn` on the target's thread, unless the target has gone.
        void post(std::function<void()> fn) const {
            std::lock_guard lock(shared_->mutex);
            if (shared_->target != nullptr) {
                QMetaObject::invokeMethod(shared_->target, std::move(fn), Qt::QueuedConnection);
            }
        }

    private:
        friend class WorkerRelay;
        explicit Handle(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    Handle handle() const { return Handle(shared_); }

    // Called by the target before it is destroyed: a report queued after this never runs.
    void cut() {
        std::lock_guard lock(shared_->mutex);
        shared_->target = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace orvix::gui
