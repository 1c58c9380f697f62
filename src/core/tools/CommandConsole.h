#pragma once
// The command test console's send worker: opens the port itself, sends one command text exactly
// as given, shows the reply as text and its bytes in the message bar, and closes the port again
// in the bridge modes.
#include "core/base/UiSink.h"
#include "core/tools/LiveLink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace orvix {

inline constexpr const char* kConsolePortOpen = "Port Open";
inline constexpr const char* kConsolePortOpenFail = "Port Open Fail!!";
inline constexpr const char* kConsoleTxPrefix = "TX : ";
inline constexpr const char* kConsoleRxFormat = "RX : %s";
inline constexpr const char* kConsoleRxFail = "RX : cannot recevice data";
inline constexpr int kConsoleReplyMs = 8000;
// After a successful send, how long the worker waits for the reply text, in 100 ms steps.
inline constexpr std::chrono::milliseconds kConsoleReplyTextLimit{2000};
inline constexpr std::chrono::milliseconds kConsoleReplyTextStep{100};

// The "Send" column of the command list: the 13 rows of the bridge command table.
std::vector<std::string> consoleCommandRows();
std::vector<std::string> consoleCommentRows();
// "%02X " per byte, in order.
std::string consoleByteDump(std::string_view reply);

// Held by a shared_ptr, a console outlives its owner while a send is still running: the owner
// may let go at once instead of waiting out the reply time-out.
class CommandConsole : public std::enable_shared_from_this<CommandConsole> {
public:
    // openPort opens the port as a connect would (the connection's OpenBridgePort).
    using OpenPort = std::function<bool()>;
    using StatusLine = std::function<void(const std::string&)>;

    CommandConsole(LiveLink live, UiSink& sink, OpenPort openPort, StatusLine status = {});
    // Stops and joins the worker.
    ~CommandConsole();
    CommandConsole(const CommandConsole&) = delete;
    CommandConsole& operator=(const CommandConsole&) = delete;

    void setStatusLine(StatusLine status);
    // The front end's "Read" box follows a pause of live polling.
    void setReadBoxChanged(PollPause::ReadBoxChanged fn);

    // "&Send": ignored (false) while a send is running.
    bool send(std::string command);
    bool running() const { return running_.load(); }
    // Until no send is running; false when `limit` passed first.
    bool waitIdle(std::chrono::milliseconds limit);
    // Closing the settings window: every wait ends, the worker is joined.
    void close();

    // The worker body. Returns true when a reply came.
    bool run(std::stop_token st, const std::string& command);

private:
    void status(const std::string& text);

    LiveLink live_;
    UiSink& sink_;
    OpenPort openPort_;
    std::mutex mutex_;
    StatusLine status_;
    PollPause::ReadBoxChanged readBoxChanged_;
    std::condition_variable idleCv_;
    std::atomic<bool> running_{false};
};

} // namespace orvix
