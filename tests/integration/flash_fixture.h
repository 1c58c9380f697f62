/*
 * Gives the flash tests a simulated chip behind a bridge link and a recorder for what the
 * operations report. A test calls startPeer() first, which creates the peer and the port over its
 * path; opening that port is a separate step, and context() then bundles the parts for one
 * operation. Reports may come from worker threads, so the recorder stores them under one mutex and
 * hands out copies. At the end the link is closed before the peer stops.
 */
#pragma once
// Shared set-up of the flash integration tests: a peer on a pseudo-terminal, a link and port
// over it, an image, and an observer that records what the operations report.
#include "core/flash/HexWriteTool.h"
#include "core/flash/IspOperations.h"
#include "integration/flash_peer.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace orvix::test {

// Records everything the operations and the HEX write tool report.
class RecordingFlashObserver : public HexWriteView {
public:
    void checksumLabel(const std::string& t) override { add(checksum, t); }
    void ringConLabel(const std::string& t) override { add(ringCon, t); }
    void resultLabel(const std::string& t) override { add(result, t); }
    void pathChanged(const std::string& t) override { add(paths, t); }
    void compileOutput(const std::string& t) override { add(compile, t); }
    void finished(HexWriteJob, HexWriteResult r) override {
        std::lock_guard lock(mutex_);
        results.push_back(r);
    }
    // Pass one of the public lists below: it is copied under the mutex that add() holds while it
    // appends. Reading a list directly skips that lock and is for times when no operation is
    // running.
    std::vector<std::string> seen(const std::vector<std::string>& v) const {
        std::lock_guard lock(mutex_);
        return v;
    }
    std::vector<HexWriteResult> resultsSeen() const {
        std::lock_guard lock(mutex_);
        return results;
    }
    std::vector<std::string> checksum, ringCon, result, paths, compile;

    // The hook is copied under the lock but called after it is released, so it may itself use the
    // getters here without deadlocking. It runs on the reporting thread and holds that up until it
    // returns.
    void status(const std::string& t) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            statuses.push_back(t);
            hook = onStatus;
        }
        if (hook) {
            hook(t);
        }
    }
    void progress(int p) override {
        std::lock_guard lock(mutex_);
        positions.push_back(p);
    }
    void barColour(uint32_t c) override {
        std::lock_guard lock(mutex_);
        colours.push_back(c);
    }
    std::vector<std::string> statusSeen() const {
        std::lock_guard lock(mutex_);
        return statuses;
    }
    std::vector<int> progressSeen() const {
        std::lock_guard lock(mutex_);
        return positions;
    }
    std::vector<uint32_t> coloursSeen() const {
        std::lock_guard lock(mutex_);
        return colours;
    }

    // Set this before the operation starts; status() reads it under a mutex that a test cannot
    // take.
    std::function<void(const std::string&)> onStatus;

private:
    void add(std::vector<std::string>& v, const std::string& t) {
        std::lock_guard lock(mutex_);
        v.push_back(t);
    }
    mutable std::mutex mutex_;
    std::vector<HexWriteResult> results;
    std::vector<std::string> statuses;
    std::vector<int> positions;
    std::vector<uint32_t> colours;
};

// One chip behind a peer; the port is opened by the test or by the flow under test.
class FlashLinkTest : public ::testing::Test {
protected:
    void startPeer(const std::string& chip, const std::string& faults = "") {
        peer = std::make_unique<FlashPeer>(chip, faults);
        ASSERT_TRUE(peer->start());
        // A name missing from the model table falls back to entry 0. The index is captured by
        // value, since the lambda outlives this function.
        const int index = chipModelIndex(chip).value_or(0);
        port = std::make_unique<LinkIspPort>(link, peer->path(), "KV2", [index] { return index; });
    }
    void openPort() { ASSERT_TRUE(port->OpenBridgePort()); }

    // Needs startPeer() first, as port is null until then.
    IspContext context(const ChipModel& chip) {
        return IspContext{link, *port, sink, observer, *image, chip, stop.get_token()};
    }

    // The peer is null in a test that never started one, hence the check.
    void TearDown() override {
        link.port().Close();
        if (peer) {
            peer->stop();
        }
    }

    static std::string frameText(uint32_t address, const std::vector<uint8_t>& data) {
        const auto f = BuildProgramFrame(address, data);
        return {f.begin(), f.end()};
    }

    RecordingSink sink;
    // Built from sink, so it has to stay declared after it.
    BridgeLink link{sink};
    std::unique_ptr<FlashPeer> peer;
    std::unique_ptr<LinkIspPort> port;
    std::unique_ptr<FlashImage> image = std::make_unique<FlashImage>();
    RecordingFlashObserver observer;
    std::stop_source stop;
};

} // namespace orvix::test
