#pragma once
// What the command-line front ends of the ISP dialog, the bootloader tester and the bridge
// upgrade share: status lines to stderr as they change, progress in tenths, Ctrl-C as Stop, and
// JSON strings for --json.
#include "cli/CliCommand.h"
#include "core/base/RuntimeSettings.h"
#include "core/flash/IspOperations.h"
#include "core/production/ProductionLog.h"
#include "core/production/ProductionText.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// --serial, --again and --db of the commands that leave a production record.
struct ProductionArgs {
    std::optional<std::string> serial;
    std::optional<std::string> db;
    bool again = false;

    void addTo(CLI::App& cmd) {
        cmd.add_option("--serial", serial,
                       "The unit's serial number, kept in its production record");
        cmd.add_flag("--again", again, "Program a serial number already recorded as PASS");
        cmd.add_option("--db", db,
                       "Production records: a PostgreSQL connection string or a SQLite file "
                       "(default: ProductionDb, ORVIX_DB, production.db beside the settings)");
    }
};

// Longest serial number taken; longer input is refused rather than cut.
inline constexpr size_t kMaxSerialBytes = 65536;
// How long a command waits at its end for its record to reach the database; a record still
// pending then stays in the outbox (or is reported as not written).
inline constexpr std::chrono::seconds kRecordFlushLimit{15};

// The production log of one command-line run.
class ProductionRun {
public:
    // Opens the log and checks the serial number. kExitOk to go on; kExitUsage (with the reason
    // on stderr) for a serial that is refused or already recorded as PASS without --again.
    int begin(SettingsStore& store, const ProductionArgs& a, const RuntimeSettings& settings) {
        if (a.serial) {
            const std::string& s = *a.serial;
            if (s.empty()) {
                return usageError("--serial: empty serial number");
            }
            if (s.size() > kMaxSerialBytes) {
                return usageError("--serial: longer than " + std::to_string(kMaxSerialBytes) +
                                  " bytes");
            }
            if (!production::isValidUtf8(s)) {
                return usageError("--serial: not valid UTF-8 text");
            }
        }
        log_ = std::make_unique<production::ProductionLog>(
            production::configFromSettings(store, a.db));
        if (a.serial && !a.again) {
            const auto known = log_->hasPass(*a.serial);
            if (!known.ok()) {
                std::fprintf(stderr, "Cannot check the serial number's records: %s\n",
                             known.error.c_str());
            } else if (known.value) {
                return usageError("Serial number " + *a.serial +
                                  " is already recorded as PASS; use --again to program it again");
            }
        }
        serial_ = a.serial;
        accessLevel_ = settings.accessLevel.load();
        return kExitOk;
    }

    production::RecordSink sink() {
        if (!log_) {
            return {};
        }
        return log_->sink([this](production::ProductionRecord& r) {
            r.serial = serial_;
            r.accessLevel = accessLevel_;
        });
    }

    // Waits a bounded time for the record and says on stderr what could not be written.
    void end() {
        if (!log_) {
            return;
        }
        log_->flush(kRecordFlushLimit);
        if (const std::string m = log_->close(); !m.empty()) {
            std::fprintf(stderr, "%s\n", m.c_str());
        }
        log_.reset();
    }

    ~ProductionRun() { end(); }

private:
    std::unique_ptr<production::ProductionLog> log_;
    std::optional<std::string> serial_;
    int accessLevel_ = 0;
};

} // namespace orvix::cli
