#pragma once
// The virtual bridge as the flash tests' peer on a real pseudo-terminal, with views of what it
// received: every unit, the text commands alone (with "K") and the binary program frames alone.
#include "sim/VirtualBridge.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvix::test {

class FlashPeer {
public:
    // `faults` as orvix-sim takes them, the flash side's keys included (lock, ringcon=bad, ...).
    explicit FlashPeer(const std::string& chip, const std::string& faults = "") {
        sim::Options opts;
        opts.device = "KV2";
        opts.chip = chip;
        opts.wireDelay = false;
        ok_ = faults.empty() || sim::parseFaults(faults, opts.faults, &error_);
        bridge_ = std::make_unique<sim::VirtualBridge>(opts);
    }
    ~FlashPeer() { stop(); }

    bool start() { return ok_ && bridge_->start(&error_); }
    void stop() { bridge_->stop(); }
    const std::string& error() const { return error_; }

    const std::string& path() const { return bridge_->ttyPath(); }
    sim::IspTarget& isp() { return bridge_->isp(); }
    sim::VirtualBridge& bridge() { return *bridge_; }

    std::vector<std::string> log() const { return bridge_->commandLogSince(mark_); }
    std::vector<std::string> commands() const { return select(false); }
    std::vector<std::string> frames() const { return select(true); }
    void clearLog() { mark_ = bridge_->commandLogMark(); }

private:
    std::vector<std::string> select(bool frames) const {
        std::vector<std::string> out;
        for (const auto& u : log()) {
            if ((u.rfind("+$pf", 0) == 0) == frames) {
                out.push_back(u);
            }
        }
        return out;
    }

    std::unique_ptr<sim::VirtualBridge> bridge_;
    bool ok_ = true;
    std::string error_;
    uint64_t mark_ = 0;
};

} // namespace orvix::test
