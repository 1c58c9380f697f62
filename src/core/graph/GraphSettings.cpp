/*
 * Converts the graph windows' settings between stored hexadecimal text, table cells and chart
 * fields. Decoders fill a settings struct from text, the cell functions show it, and the
 * validators lay edited cells over the current struct one by one, so a refused entry keeps its old
 * value. The resulting struct can be copied into a chart or encoded again. hexField and fieldOf
 * are the two ends of the stored form, and the column enums tie each cell to its field.
 */
#include "core/graph/GraphSettings.h"

#include "core/graph/RecFormat.h"
#include "core/util/Format.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace orvix::graph {

namespace {

constexpr int64_t kFieldMax = 65535;

// Four hexadecimal digits at pos, read as two pairs high byte first; a field cut short by the
// end of the text takes its default.
int32_t hexField(std::string_view s, std::size_t pos, int32_t def) {
    if (pos + 4 > s.size()) {
        return def;
    }
    // "2710" gives 0x27 * 256 + 0x10 = 9984 + 16 = 10000.
    return static_cast<int32_t>(hexPairValue(s[pos], s[pos + 1]) * 256 +
                                hexPairValue(s[pos + 2], s[pos + 3]));
}

unsigned fieldOf(int64_t v) {
    return static_cast<unsigned>(std::clamp<int64_t>(v, 0, kFieldMax));
}

bool inField(int64_t v) {
    return v >= 0 && v <= kFieldMax;
}

} // namespace

int64_t parseDecimalCell(std::string_view text) {
    std::size_t i = 0;
    // The cast matters because isspace is undefined for a negative char.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t v = 0;
    // Below this cap another digit cannot overflow int64_t. Once it is reached, further digits are
    // passed over and the value stays huge, so an endless number still fails inField instead of
    // wrapping into range.
    constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 10 - 10;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v < kCap) {
            v = v * 10 + (text[i] - '0');
        }
    }
    return negative ? -v : v;
}

// ---- Graph panel ----

GraphPanelSettings decodeGraphSettingVal(std::string_view s) {
    // Fields sit at a fixed stride of 4, so each one falls back to its default separately: the
    // text "00002710" sets Xmin 0 and Limit 10000 and leaves the other six at their defaults.
    const GraphPanelSettings d;
    GraphPanelSettings r;
    r.xMin = hexField(s, 0, d.xMin);
    r.limit = hexField(s, 4, d.limit);
    r.yGap = hexField(s, 8, d.yGap);
    r.yMax = hexField(s, 12, d.yMax);
    r.yMin = hexField(s, 16, d.yMin);
    r.xMax = hexField(s, 20, d.xMax);
    r.dot = hexField(s, 24, d.dot);
    r.dotSize = hexField(s, 28, d.dotSize);
    return r;
}

// The order must match decodeGraphSettingVal. fieldOf keeps each number to four digits; a fifth
// digit would shift every field after it.
std::string encodeGraphSettingVal(const GraphPanelSettings& s) {
    return strFormat("%04x%04x%04x%04x%04x%04x%04x%04x", fieldOf(s.xMin), fieldOf(s.limit),
                     fieldOf(s.yGap), fieldOf(s.yMax), fieldOf(s.yMin), fieldOf(s.xMax),
                     fieldOf(s.dot), fieldOf(s.dotSize));
}

// A cell's number when it holds one within the field's range; empty cells change nothing.
template <std::size_t N>
std::optional<int64_t> cellNumber(const std::array<std::string, N>& cells, int col) {
    const std::string& t = cells[static_cast<std::size_t>(col)];
    if (t.empty()) {
        return std::nullopt;
    }
    // Text without digits reads as 0 and so counts as an entered 0, unlike an empty cell.
    const int64_t v = parseDecimalCell(t);
    return inField(v) ? std::optional<int64_t>(v) : std::nullopt;
}

// The range columns both settings rows share, tested in this order: Limit (above Xmin, at least
// 2), Xmin (below Limit), Xmax (above Xmin), Ygap (at least 1), Ymin, Ymax.
template <class Settings, class Num>
void applyChartRange(Settings& s, const Num& num, int limit, int xMin, int xMax, int yGap, int yMin,
                     int yMax) {
    // Limit is checked against the Xmin in force before the edit. With Limit 1000 and Xmin 0, a
    // row of Limit 2000 and Xmin 1500 passes whole, since Xmin then meets the new Limit; with Xmin
    // 500 in force, Limit 400 is refused even if the same row lowers Xmin to 100.
    if (auto v = num(limit); v && s.xMin < *v && *v >= 2) {
        s.limit = static_cast<int32_t>(*v);
    }
    if (auto v = num(xMin); v && *v < s.limit) {
        s.xMin = static_cast<int32_t>(*v);
    }
    if (auto v = num(xMax); v && s.xMin < *v) {
        s.xMax = static_cast<int32_t>(*v);
    }
    if (auto v = num(yGap); v && *v >= 1) {
        s.yGap = static_cast<int32_t>(*v);
    }
    if (auto v = num(yMin)) {
        s.yMin = static_cast<int32_t>(*v);
    }
    if (auto v = num(yMax)) {
        s.yMax = static_cast<int32_t>(*v);
    }
}

// Cells follow the order of GraphColumn, not the stored order, because validateGraphSettingsRow
// picks them by that enum.
std::array<std::string, 8> graphSettingsCells(const GraphPanelSettings& s) {
    return {strFormat("%d", s.limit),          strFormat("%d", s.xMin),   strFormat("%d", s.xMax),
            strFormat("%d", s.yGap),           strFormat("%d", s.yMin),   strFormat("%d", s.yMax),
            s.dot == 1 ? kDotTrue : kDotFalse, strFormat("%d", s.dotSize)};
}

GraphPanelSettings validateGraphSettingsRow(const GraphPanelSettings& current,
                                            const std::array<std::string, 8>& cells) {
    GraphPanelSettings s = current;
    const auto num = [&](int col) { return cellNumber(cells, col); };
    applyChartRange(s, num, kColLimit, kColXmin, kColXmax, kColYgap, kColYmin, kColYmax);
    if (const std::string& t = cells[kColDot]; !t.empty()) {
        // The match is exact, so any other text, "true" included, turns dots off.
        s.dot = t == kDotTrue ? 1 : 0;
    }
    if (auto v = num(kColDotSize); v && *v > 0) {
        s.dotSize = static_cast<int32_t>(*v);
    }
    return s;
}

void applyGraphSettings(const GraphPanelSettings& s, MLineChartData& chart) {
    chart.SetValidRange(static_cast<uint32_t>(s.yMin), static_cast<uint32_t>(s.yMax));
    chart.xMin = s.xMin;
    chart.xMax = s.xMax;
    chart.limit = s.limit;
    // A stored field of 0000 decodes to 0 without a check, so the grid step is raised to 1 here.
    chart.yGap = static_cast<uint32_t>(std::max(s.yGap, 1));
}

int progressPermille(uint32_t count, int32_t limit) {
    if (limit <= 0) {
        return 0;
    }
    // The product is taken in 64 bits, as count * 1000 passes 32 bits from 4294968 on. 2500 of
    // 10000 gives 250; 12000 of 10000 gives 1200, cut to 1000.
    return static_cast<int>(std::min<int64_t>(int64_t{count} * 1000 / limit, 1000));
}

// ---- Threshold window ----

GraphAddSettings decodeGraphAddSetting(std::string_view s) {
    // The stride is 5 because of the separators, whose characters are not examined. The last field
    // ends at position 48, so the text decodes with or without a trailing blank.
    const GraphAddSettings d;
    GraphAddSettings r;
    r.relCnt = hexField(s, 0, d.relCnt);
    r.baseCnt = hexField(s, 5, d.baseCnt);
    r.yGap = hexField(s, 10, d.yGap);
    r.threshold = hexField(s, 15, d.threshold);
    r.xMin = hexField(s, 20, d.xMin);
    r.xMax = hexField(s, 25, d.xMax);
    r.limit = hexField(s, 30, d.limit);
    r.yMax = hexField(s, 35, d.yMax);
    r.yMin = hexField(s, 40, d.yMin);
    r.dotSize = hexField(s, 45, d.dotSize);
    if (r.dotSize <= 0) {
        r.dotSize = 1;
    }
    // A channel number past the table would address no series.
    if (r.relCnt >= kChannels) {
        r.relCnt = d.relCnt;
    }
    if (r.baseCnt >= kChannels) {
        r.baseCnt = d.baseCnt;
    }
    return r;
}

std::string encodeGraphAddSetting(const GraphAddSettings& s) {
    return strFormat("%04x %04x %04x %04x %04x %04x %04x %04x %04x %04x ", fieldOf(s.relCnt),
                     fieldOf(s.baseCnt), fieldOf(s.yGap), fieldOf(s.threshold), fieldOf(s.xMin),
                     fieldOf(s.xMax), fieldOf(s.limit), fieldOf(s.yMax), fieldOf(s.yMin),
                     fieldOf(s.dotSize));
}

std::array<std::string, 10> graphAddCells(const GraphAddSettings& s) {
    return {strFormat("%d", s.limit),    strFormat("%d", s.xMin),   strFormat("%d", s.xMax),
            strFormat("%d", s.yGap),     strFormat("%d", s.yMin),   strFormat("%d", s.yMax),
            strFormat("%d", s.dotSize),  strFormat("%d", s.relCnt), strFormat("%d", s.baseCnt),
            strFormat("%d", s.threshold)};
}

GraphAddSettings validateGraphAddRow(const GraphAddSettings& current,
                                     const std::array<std::string, 10>& cells) {
    GraphAddSettings s = current;
    const auto num = [&](int col) { return cellNumber(cells, col); };
    applyChartRange(s, num, kAddLimit, kAddXmin, kAddXmax, kAddYgap, kAddYmin, kAddYmax);
    if (auto v = num(kAddDotSize); v && *v > 0) {
        s.dotSize = static_cast<int32_t>(*v);
    }
    // cellNumber has already refused negative numbers, so the upper bound alone keeps the channel
    // inside the table.
    if (auto v = num(kAddRelCnt); v && *v < kChannels) {
        s.relCnt = static_cast<int32_t>(*v);
    }
    if (auto v = num(kAddBaseCnt); v && *v < kChannels) {
        s.baseCnt = static_cast<int32_t>(*v);
    }
    if (auto v = num(kAddThreshold); v && *v >= 1) {
        s.threshold = static_cast<int32_t>(*v);
    }
    return s;
}

void refreshGraphAddChart(const GraphAddSettings& s, MLineChartData& chart) {
    chart.SetValidRange(static_cast<uint32_t>(s.yMin), static_cast<uint32_t>(s.yMax));
    chart.xMin = s.xMin;
    chart.xMax = s.xMax;
    chart.yGap = static_cast<uint32_t>(std::max(s.yGap, 1));
}

// Adds to the refresh what a refresh leaves alone: the limit, the threshold line, the drawing
// style and the shown channels.
void setupGraphAddChart(const GraphAddSettings& s, MLineChartData& chart) {
    refreshGraphAddChart(s, chart);
    chart.limit = s.limit;
    chart.thresholdOffset = s.threshold;
    chart.showThreshold = 1;
    chart.dotsOnly = 0;
    chart.dotSize = static_cast<uint32_t>(std::max(s.dotSize, 1));
    // Every flag is rewritten, so earlier visibility is lost; when both settings name the same
    // channel, just that one is shown.
    for (int n = 0; n < kChannels; ++n) {
        chart.visible[static_cast<std::size_t>(n)] = (n == s.relCnt || n == s.baseCnt) ? 1 : 0;
    }
    chart.thresholdChannel = static_cast<uint32_t>(s.baseCnt);
}

// ---- Range dialog ----

std::optional<GraphRangeOutcome> applyGraphRange(std::string_view typed,
                                                 const std::array<bool, kChannels>& marked,
                                                 const std::array<std::string, kChannels>& cells) {
    if (typed.empty()) {
        return std::nullopt;
    }
    const int64_t raw = parseDecimalCell(typed);
    const unsigned value = fieldOf(raw);
    // "300" stays as typed, while "70000" shows as "65535" and "-5" as "0".
    const std::string shown = inField(raw) ? std::string(typed) : strFormat("%u", value);
    GraphRangeOutcome r;
    r.cells = cells;
    for (std::size_t n = 0; n < kChannels; ++n) {
        if (marked[n]) {
            r.cells[n] = shown;
        }
    }
    // Unmarked channels are read back from their cells too, because the stored value holds all 32
    // ranges in channel order, 128 digits in total. An empty cell adds "0000".
    for (std::size_t n = 0; n < kChannels; ++n) {
        const unsigned v = fieldOf(parseDecimalCell(r.cells[n]));
        r.fullScale[n] = v;
        r.progressRange += strFormat("%04x", v);
    }
    return r;
}

} // namespace orvix::graph
