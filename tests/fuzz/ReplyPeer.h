#pragma once
// The bridge's side of the link for the targets that fuzz the readers of reply text: a
// pseudo-terminal that the application's own port opens, and a thread that answers every
// command the host sends (split by the virtual bridge's command framer) with the next reply of
// the input. A reply that does not end a frame gets "#OK" appended, so the host never waits out
// a time-out; once the replies run out the peer answers "$#OK" and calls `exhausted`, which the
// targets use to stop the operation under test.
#include "core/flash/IspPort.h"
#include "sim/Bridge.h"
#include "sim/Pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvix::fuzz {

// Splits an input into replies at each '\n' (a reply cannot hold one; the bridge's replies never
// do), at most `limit` of them.
inline std::vector<std::string> splitReplies(std::string_view input, size_t limit = 64) {
    std::vector<std::string> out;
    while (!input.empty() && out.size() < limit) {
        const size_t end = input.find('\n');
        out.emplace_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    return out;
}

class ReplyPeer {
public:
    static constexpr uint32_t kBaud = 57600;

    ReplyPeer() {
        std::string error;
        if (!pty_.open(kBaud, &error)) {
            std::abort();
        }
        thread_ = std::jthread([this](std::stop_token st) { serve(st); });
    }
    ~ReplyPeer() {
        thread_.request_stop();
        thread_.join();
    }

    const std::string& path() const { return pty_.slavePath(); }

    void load(std::vector<std::string> replies, std::function<void()> exhausted = {}) {
        std::lock_guard lock(mutex_);
        replies_.assign(replies.begin(), replies.end());
        exhausted_ = std::move(exhausted);
        framer_.reset();
        framer_.setUpgradeMode(false);
        upgrading_ = false;
        answered_ = 0;
    }
    // After `command`, the host's bytes are split as the bridge's upgrade mode does ('U' and 'R'
    // frames, a lone '#' or 'E'), and only the '#', the 'E' and text commands are answered.
    void setUpgradeAfter(std::string command) {
        std::lock_guard lock(mutex_);
        upgradeAfter_ = std::move(command);
    }
    uint64_t answered() const { return answered_.load(); }
    bool exhausted() const {
        std::lock_guard lock(mutex_);
        return replies_.empty();
    }

private:
    std::string next() {
        std::function<void()> fn;
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            if (replies_.empty()) {
                fn = exhausted_;
                reply = "$#OK";
            } else {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
        }
        if (fn) {
            fn();
        }
        const size_t hash = reply.rfind('#');
        if (hash == std::string::npos || hash + 3 > reply.size()) {
            reply += "#OK";
        }
        return reply;
    }

    void write(const std::string& reply) {
        size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (done < reply.size() && std::chrono::steady_clock::now() < end) {
            const long n = pty_.write(reinterpret_cast<const uint8_t*>(reply.data()) + done,
                                      reply.size() - done);
            if (n < 0) {
                pty_.hostGone();
                return;
            }
            done += static_cast<size_t>(n);
            if (n == 0) {
                pty_.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), true);
            }
        }
    }

    void serve(std::stop_token st) {
        std::vector<uint8_t> buf(4096);
        std::vector<sim::FramedCommand> commands;
        while (!st.stop_requested()) {
            const auto event =
                pty_.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), false);
            if (event != sim::Pty::Event::Readable) {
                continue;
            }
            const long n = pty_.read(buf.data(), buf.size());
            if (n < 0) {
                pty_.hostGone();
                continue;
            }
            commands.clear();
            {
                std::lock_guard lock(mutex_);
                framer_.feed(std::span(buf.data(), static_cast<size_t>(n)), commands);
            }
            for (const sim::FramedCommand& c : commands) {
                {
                    std::lock_guard lock(mutex_);
                    if (upgrading_ && c.text != "#" && c.text != "E" && !c.text.starts_with('$')) {
                        continue; // a frame: its '#' is what the bridge answers
                    }
                    if (!upgradeAfter_.empty() && c.text == upgradeAfter_) {
                        upgrading_ = true;
                        framer_.setUpgradeMode(true);
                    }
                }
                write(next());
                ++answered_;
            }
        }
    }

    sim::Pty pty_;
    mutable std::mutex mutex_;
    std::deque<std::string> replies_;
    std::function<void()> exhausted_;
    sim::CommandFramer framer_;
    std::string upgradeAfter_;
    bool upgrading_ = false;
    std::atomic<uint64_t> answered_{0};
    std::jthread thread_;
};

// The flash tools' own port handling (open, close) on the peer's terminal; the supply and chip
// selection are taken as done.
class PeerPort : public IspPort {
public:
    PeerPort(BridgeLink& link, const ReplyPeer& peer) : link_(link), peer_(peer) {}
    bool OpenBridgePort() override { return link_.port().Open(peer_.path(), ReplyPeer::kBaud); }
    void PowerOff(bool) override {}
    bool SelectDevice(const StatusFn&, uint32_t, uint32_t) override { return true; }
    void Close() override { link_.port().Close(); }

private:
    BridgeLink& link_;
    const ReplyPeer& peer_;
};

// The replies of an input that starts with one byte of its own.
inline std::vector<std::string> repliesAfter(const uint8_t* data, size_t size, size_t skip = 1,
                                             size_t limit = 64) {
    return skip >= size ? std::vector<std::string>{}
                        : splitReplies(std::string_view(reinterpret_cast<const char*>(data + skip),
                                                        size - skip),
                                       limit);
}

// Requests `stop` once the peer has answered nothing for `quiet`: an operation that waits for
// reply text the input never gives ends there instead of after its own, much longer, limit.
class QuietStop {
public:
    QuietStop(const ReplyPeer& peer, std::stop_source stop,
              std::chrono::milliseconds quiet = std::chrono::milliseconds(50))
        : thread_([&peer, stop, quiet](std::stop_token st) mutable {
              uint64_t seen = peer.answered();
              auto since = std::chrono::steady_clock::now();
              while (!st.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const uint64_t now = peer.answered();
                  if (now != seen) {
                      seen = now;
                      since = std::chrono::steady_clock::now();
                  } else if (std::chrono::steady_clock::now() - since > quiet) {
                      stop.request_stop();
                      return;
                  }
              }
          }) {}

private:
    std::jthread thread_;
};

} // namespace orvix::fuzz
