#pragma once
// The graph windows' settings: the graph panel's row ("GraphSettingVal"), the threshold
// window's row ("GraphAddSetting") and the bar ranges of the range dialog ("ProgressRange"),
// with their stored forms and the checks an edited row goes through.
//
// Every stored field is four hexadecimal digits, so every setting is kept inside 0..65535:
// a typed value outside that range (a negative Ymin, a DotSize of 70000) is refused like any
// other rejected entry, and a value that grew past it otherwise (a Limit raised by a long
// replay) is written as 65535.
#include "core/graph/ChartTypes.h"
#include "core/graph/MLineChartData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::graph {

inline constexpr const char* kGraphSettingKey = "GraphSettingVal";
inline constexpr const char* kGraphSettingDefault = "00002710012CFFFF0000271000000001";
inline constexpr const char* kGraphAddSettingKey = "GraphAddSetting";
inline constexpr const char* kGraphAddSettingDefault =
    "0000 0008 0064 012C 0000 03E8 03E8 FFFF 0000 0001";
inline constexpr const char* kProgressRangeKey = "ProgressRange";
inline constexpr const char* kDotTrue = "TRUE";
inline constexpr const char* kDotFalse = "FALSE";

// A cell read as a decimal number: leading blanks, an optional sign, then digits up to the
// first other character; no digits reads as 0.
int64_t parseDecimalCell(std::string_view text);

// ---- Graph panel ----

struct GraphPanelSettings {
    int32_t limit = 10000;
    int32_t xMin = 0;
    int32_t xMax = 10000;
    int32_t yGap = 300;
    int32_t yMin = 0;
    int32_t yMax = 65535;
    int32_t dot = 0;
    int32_t dotSize = 1;
    bool operator==(const GraphPanelSettings&) const = default;
};

enum GraphColumn : int {
    kColLimit,
    kColXmin,
    kColXmax,
    kColYgap,
    kColYmin,
    kColYmax,
    kColDot,
    kColDotSize
};
inline constexpr std::array<const char*, 8> kGraphColumnNames = {
    "Limit", "Xmin", "Xmax", "Ygap", "Ymin", "Ymax", "Dot", "DotSize"};

// Fields in stored order Xmin, Limit, Ygap, Ymax, Ymin, Xmax, Dot, DotSize.
GraphPanelSettings decodeGraphSettingVal(std::string_view stored);
std::string encodeGraphSettingVal(const GraphPanelSettings& s);
// The row as shown: "%d" per column, Dot as "TRUE"/"FALSE".
std::array<std::string, 8> graphSettingsCells(const GraphPanelSettings& s);
// The checks of an edited row, column by column, each using the values already accepted.
GraphPanelSettings validateGraphSettingsRow(const GraphPanelSettings& current,
                                            const std::array<std::string, 8>& cells);
// Value window, first and last sample, limit and grid step of one chart.
void applyGraphSettings(const GraphPanelSettings& s, MLineChartData& chart);
// Fill of a buffer as the progress bar shows it: count x 1000 / limit, within 0..1000.
int progressPermille(uint32_t count, int32_t limit);

// ---- Threshold window ----

struct GraphAddSettings {
    int32_t relCnt = 0;
    int32_t baseCnt = 8;
    int32_t yGap = 100;
    int32_t threshold = 300;
    int32_t xMin = 0;
    int32_t xMax = 1000;
    int32_t limit = 1000;
    int32_t yMax = 65535;
    int32_t yMin = 0;
    int32_t dotSize = 1;
    bool operator==(const GraphAddSettings&) const = default;
};

enum GraphAddColumn : int {
    kAddLimit,
    kAddXmin,
    kAddXmax,
    kAddYgap,
    kAddYmin,
    kAddYmax,
    kAddDotSize,
    kAddRelCnt,
    kAddBaseCnt,
    kAddThreshold
};
inline constexpr std::array<const char*, 10> kGraphAddColumnNames = {
    "Limit", "Xmin", "Xmax", "Ygap", "Ymin", "Ymax", "DotSize", "RelCNT", "BaseCNT", "Threshold"};

// Fields in stored order RelCNT, BaseCNT, Ygap, Threshold, Xmin, Xmax, Limit, Ymax, Ymin,
// DotSize, each four digits and one separator.
GraphAddSettings decodeGraphAddSetting(std::string_view stored);
std::string encodeGraphAddSetting(const GraphAddSettings& s);
std::array<std::string, 10> graphAddCells(const GraphAddSettings& s);
GraphAddSettings validateGraphAddRow(const GraphAddSettings& current,
                                     const std::array<std::string, 10>& cells);
// Every chart setting the window owns (opening, and after an accepted edit).
void setupGraphAddChart(const GraphAddSettings& s, MLineChartData& chart);
// The part of the settings a refresh re-applies.
void refreshGraphAddChart(const GraphAddSettings& s, MLineChartData& chart);

// ---- Range dialog ----

struct GraphRangeOutcome {
    std::array<std::string, kChannels> cells; // range column of the live list, all channels
    std::array<uint32_t, kChannels> fullScale{};
    std::string progressRange; // value for kProgressRangeKey
};

// OK in the range dialog. Nothing happens (nullopt) when the box is empty. The typed value
// goes to every marked channel, bounded to 0..65535 (the bars' range and the four-digit
// field); a marked cell shows the typed text, or the bounded number when it had to be bounded.
std::optional<GraphRangeOutcome> applyGraphRange(std::string_view typed,
                                                 const std::array<bool, kChannels>& marked,
                                                 const std::array<std::string, kChannels>& cells);

} // namespace orvix::graph
