#pragma once
// orvix-cli monitor on a terminal: the live channel table redrawn in place, sized to the
// terminal. What it shows is what the window's live data panel shows per channel (number, byte,
// word, a bar against the channel's full-scale value), with the poll rate and the link state above.
#include "core/live/DisplayDecoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvix::cli {

struct MonitorFrame {
    std::string port;
    std::string linkState;     // "connected", "waiting for data", "link lost"
    double pollsPerSecond = 0; // measured over the last second
    int pollRate = 0;          // the rate asked for
    bool integerView = false;
    bool haveBlock = false; // nothing decoded yet: the rows show zeros
    DecodedBlock block;
    std::array<uint32_t, kChannelRows> fullScale{};
};

// The frame as at most `rows` lines of at most `columns` visible characters each. When the 32
// channels do not fit one under another they are laid out in several side-by-side groups, and
// when even that does not fit, the last line says how many channels are not shown.
std::vector<std::string> renderMonitorTable(const MonitorFrame& frame, int columns, int rows);

// Draws frames in place on a terminal: cursor hidden while it runs, each frame from the top-left
// corner, lines cleared as they are written. The destructor shows the cursor again and leaves
// it below the last frame.
class TerminalTable {
public:
    explicit TerminalTable(int fd);
    ~TerminalTable();
    TerminalTable(const TerminalTable&) = delete;
    TerminalTable& operator=(const TerminalTable&) = delete;

    // The terminal's size now (TIOCGWINSZ), 80x24 when it does not say.
    void size(int* columns, int* rows) const;
    // `lines` from renderMonitorTable for a terminal `rows` high.
    void draw(const std::vector<std::string>& lines, int rows);

private:
    int fd_;
};

} // namespace orvix::cli
