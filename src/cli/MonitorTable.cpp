#include "cli/MonitorTable.h"

#include "core/util/Format.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <sys/ioctl.h>

namespace orvix::cli {
namespace {

// "00  FF   65535": channel, byte, word; the bar, when there is room, follows as " [####    ]".
constexpr int kCellWidth = 14;
constexpr int kBarFrame = 3;    // " [" and "]"
constexpr int kMinBarWidth = 4; // narrower bars say nothing
constexpr int kGroupGap = 2;

std::string fit(std::string line, int columns) {
    if (static_cast<int>(line.size()) > columns) {
        line.resize(static_cast<size_t>(std::max(columns, 0)));
    }
    return line;
}

// `value` of `fullScale` as `width` characters; a full scale of 0 shows an empty bar and a
// value above it a full one, as the window's bars do. A negative difference row fills with '-',
// where the window draws it red.
std::string bar(uint32_t value, uint32_t fullScale, bool negative, int width) {
    const uint64_t filled =
        fullScale == 0
            ? 0
            : std::min<uint64_t>(width, (static_cast<uint64_t>(value) * width + fullScale / 2) /
                                            fullScale);
    std::string out = " [";
    out.append(filled, negative ? '-' : '#');
    out.append(static_cast<size_t>(width) - filled, ' ');
    return out + "]";
}

std::string cell(const MonitorFrame& f, int channel, int barWidth) {
    const DecodedBlock& b = f.block;
    std::string out = strFormat("%02d  %2s  %6s", channel, b.byteText[channel].c_str(),
                                b.intText[channel].c_str());
    out.resize(kCellWidth, ' ');
    if (barWidth > 0) {
        out += bar(b.bar[channel], f.fullScale[channel] & 0xFFFF,
                   b.barColour[channel] == kBarNegativeDifference, barWidth);
    }
    return out;
}

} // namespace

std::vector<std::string> renderMonitorTable(const MonitorFrame& f, int columns, int rows) {
    std::vector<std::string> lines;
    if (columns <= 0 || rows <= 0) {
        return lines;
    }
    // Most telling first: a narrow terminal cuts the header from the right.
    lines.push_back(fit(strFormat("link: %s  %.1f polls/s (rate %d)  %s view  %s",
                                  f.linkState.c_str(), f.pollsPerSecond, f.pollRate,
                                  f.integerView ? "integer" : "byte", f.port.c_str()),
                        columns));
    const int bodyRows = rows - 2; // the header and the column titles
    if (bodyRows < 1) {
        return lines;
    }
    // As many side-by-side groups as the height needs, no more than the width holds.
    const int groupsForHeight = (kChannelRows + bodyRows - 1) / bodyRows;
    const int groupsForWidth = std::max(1, (columns + kGroupGap) / (kCellWidth + kGroupGap));
    const int groups = std::min(groupsForHeight, groupsForWidth);
    int perGroup = (kChannelRows + groups - 1) / groups;
    int shown = kChannelRows;
    if (perGroup > bodyRows) {
        // Not every channel fits: the last line says so.
        perGroup = std::max(bodyRows - 1, 0);
        shown = std::min(kChannelRows, perGroup * groups);
    }
    const int groupWidth = (columns - kGroupGap * (groups - 1)) / groups;
    const int room = groupWidth - kCellWidth - kBarFrame;
    const int barWidth = room >= kMinBarWidth ? room : 0;

    std::string titles;
    for (int g = 0; g < groups && g * perGroup < shown; ++g) {
        std::string t = "Ch  Byte   Int";
        t.resize(kCellWidth, ' ');
        if (barWidth > 0) {
            t += "  Bar (full scale)";
            t.resize(static_cast<size_t>(kCellWidth + kBarFrame + barWidth), ' ');
        }
        titles += (g ? std::string(kGroupGap, ' ') : std::string()) + t;
    }
    lines.push_back(fit(titles, columns));
    for (int r = 0; r < perGroup; ++r) {
        std::string line;
        for (int g = 0; g < groups; ++g) {
            const int channel = g * perGroup + r;
            if (channel >= shown) {
                break;
            }
            line += (g ? std::string(kGroupGap, ' ') : std::string()) + cell(f, channel, barWidth);
        }
        lines.push_back(fit(line, columns));
    }
    if (shown < kChannelRows) {
        lines.push_back(
            fit(strFormat("%d more channels: enlarge the window", kChannelRows - shown), columns));
    }
    return lines;
}

TerminalTable::TerminalTable(int fd) : fd_(fd) {
    // Hide the cursor and start on a clean screen.
    writeAll(fd_, "\x1b[?25l\x1b[H\x1b[2J");
}

TerminalTable::~TerminalTable() {
    writeAll(fd_, "\x1b[?25h\r\n");
}

void TerminalTable::size(int* columns, int* rows) const {
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *columns = ws.ws_col;
        *rows = ws.ws_row;
    } else {
        *columns = 80;
        *rows = 24;
    }
}

void TerminalTable::draw(const std::vector<std::string>& lines, int rows) {
    // One write per frame, so the terminal never shows half of one. Each line is cleared before
    // it is written; the last line ends without a line feed when the table is as high as the
    // terminal, so it does not scroll; otherwise what an earlier, taller frame left below goes.
    std::string out = "\x1b[H";
    for (size_t i = 0; i < lines.size(); ++i) {
        out += "\x1b[2K" + lines[i];
        if (i + 1 < lines.size()) {
            out += "\r\n";
        }
    }
    if (static_cast<int>(lines.size()) < rows) {
        out += "\r\n\x1b[J";
    }
    writeAll(fd_, out);
}

} // namespace orvix::cli
