#pragma once
// What the command-line front ends of the ISP dialog, the bootloader tester and the bridge
// upgrade share: status lines to stderr as they change, progress in tenths, Ctrl-C as Stop, and
// JSON strings for --json.
#include "core/flash/IspOperations.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvix::cli {

inline std::string jsonList(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& m : items) {
        out += (out.empty() ? "" : ",") + jsonQuoted(m);
    }
    return "[" + out + "]";
}

// Status lines and progress of a flash tool on stderr.
class StderrProgress {
public:
    void status(const std::string& t) {
        std::lock_guard lock(mutex_);
        if (t == status_) {
            return;
        }
        status_ = t;
        std::fprintf(stderr, "%s\n", t.c_str());
    }
    void progress(int p) {
        std::lock_guard lock(mutex_);
        const int tenth = p / 100;
        if (tenth != tenth_) {
            tenth_ = tenth;
            std::fprintf(stderr, "[%3d%%]\n", p * 100 / kProgressRange);
        }
    }
    std::string lastStatus() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    mutable std::mutex mutex_;
    std::string status_;
    int tenth_ = -1;
};

// A flash tool's view on stderr: status lines and progress, silent with --json.
template <class View> class StderrView : public View {
public:
    explicit StderrView(bool quiet) : quiet_(quiet) {}
    void status(const std::string& t) override {
        if (!quiet_) {
            out_.status(t);
        }
    }
    void progress(int p) override {
        if (!quiet_) {
            out_.progress(p);
        }
    }

protected:
    bool quiet_;
    StderrProgress out_;
};

// Ctrl-C and SIGTERM call `stop` once, as the window's Stop button would.
class InterruptAsStop {
public:
    explicit InterruptAsStop(std::function<void()> stop) {
        flag() = false;
        std::signal(SIGINT, [](int) { flag() = true; });
        std::signal(SIGTERM, [](int) { flag() = true; });
        watcher_ = std::jthread([stop = std::move(stop)](std::stop_token st) {
            while (!st.stop_requested()) {
                if (flag()) {
                    stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~InterruptAsStop() {
        watcher_.request_stop();
        watcher_.join();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    static bool interrupted() { return flag(); }

private:
    static std::atomic<bool>& flag() {
        static std::atomic<bool> f{false};
        return f;
    }
    std::jthread watcher_;
};

} // namespace orvix::cli
