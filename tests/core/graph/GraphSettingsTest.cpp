/*
 * Checks how graph settings pass between stored hex strings, table cells and charts, and how
 * bitmaps and dated file names are built. Stored strings decode into settings structs; a row of
 * cell text is then validated against the current struct and gives a new one, in which a refused
 * cell keeps its old value. The tests share no state and can run in any order. Stored strings are
 * compared literally, so a change of field order or width breaks them.
 */
#include "core/graph/GraphSettings.h"
#include "core/graph/Bmp.h"
#include "core/graph/DatedPath.h"

#include <gtest/gtest.h>

namespace orvix::graph {
namespace {

TEST(GraphSettingVal, DefaultsRoundTripInLowerCase) {
    const GraphPanelSettings s = decodeGraphSettingVal(kGraphSettingDefault);
    EXPECT_EQ(s, GraphPanelSettings{});
    EXPECT_EQ(s.limit, 10000);
    EXPECT_EQ(s.yMax, 65535);
    // Four hex digits a field, in the order xMin, limit, yGap, yMax, yMin, xMax, dot, dotSize:
    // 2710 is 10000 and 012c is 300.
    EXPECT_EQ(encodeGraphSettingVal(s), "00002710012cffff0000271000000001");
    // Upper or lower case, and a value read as two pairs, high byte first.
    const GraphPanelSettings mixed = decodeGraphSettingVal("00102710012cFfFf0000271000010002");
    EXPECT_EQ(mixed.xMin, 16);
    EXPECT_EQ(mixed.yMax, 65535);
    EXPECT_EQ(mixed.dot, 1);
    EXPECT_EQ(mixed.dotSize, 2);
    // A field cut short keeps its default.
    const GraphPanelSettings cut = decodeGraphSettingVal("000527100064");
    EXPECT_EQ(cut.xMin, 5);
    EXPECT_EQ(cut.yGap, 100);
    EXPECT_EQ(cut.yMax, 65535);
    EXPECT_EQ(cut.dotSize, 1);
}

// Takes the cells in the column order of the table, which starts with the limit and differs from
// the order of the stored string.
std::array<std::string, 8> row(const char* limit, const char* xmin, const char* xmax,
                               const char* ygap, const char* ymin, const char* ymax,
                               const char* dot, const char* dotSize) {
    return {limit, xmin, xmax, ygap, ymin, ymax, dot, dotSize};
}

TEST(GraphSettingVal, ValidationOrderAndRejections) {
    const GraphPanelSettings d;
    struct Case {
        const char* name;
        std::array<std::string, 8> cells;
        GraphPanelSettings expect;
    };
    // Builds an expected result from the defaults, so that a case names only the fields that
    // should change.
    auto with = [&](auto f) {
        GraphPanelSettings s;
        f(s);
        return s;
    };
    // Cells are judged one by one: a refused cell does not stop the others from being taken. In
    // the "leading digits" case "500x" gives 500, while "abc" has no digits and leaves xMax at
    // 10000. In the last case the limit becomes 100 first, and xMin 200 is then refused against
    // that new limit.
    const Case cases[] = {
        {"unchanged", graphSettingsCells(d), d},
        {"limit 1", row("1", "0", "10000", "300", "0", "65535", "FALSE", "1"), d},
        {"xmax equal to xmin", row("10000", "0", "0", "300", "0", "65535", "FALSE", "1"), d},
        {"ygap 0", row("10000", "0", "10000", "0", "0", "65535", "FALSE", "1"), d},
        {"dot only for exact TRUE", row("10000", "0", "10000", "300", "0", "65535", "true", "1"),
         d},
        {"dot TRUE", row("10000", "0", "10000", "300", "0", "65535", "TRUE", "3"),
         with([](auto& s) { s.dot = 1, s.dotSize = 3; })},
        {"empty cells keep", row("", "", "", "", "", "", "", ""), d},
        {"leading digits", row("500x", "12abc", "abc", "7 ", "1", "2", "FALSE", "0"),
         with([](auto& s) { s.limit = 500, s.xMin = 12, s.yGap = 7, s.yMin = 1, s.yMax = 2; })},
        {"out of the stored range",
         row("10000", "-5", "70000", "300", "-1", "65536", "FALSE", "65536"), d},
        {"xmin then limit use updated values",
         row("100", "200", "10000", "300", "0", "65535", "FALSE", "1"),
         with([](auto& s) { s.limit = 100; })},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateGraphSettingsRow(d, c.cells), c.expect) << c.name;
    }
    // A Limit not above the current Xmin is ignored.
    GraphPanelSettings x;
    x.xMin = 100;
    auto cells = graphSettingsCells(x);
    cells[kColLimit] = "100";
    EXPECT_EQ(validateGraphSettingsRow(x, cells), x);
    // 101 is the smallest limit accepted while xMin is 100.
    cells[kColLimit] = "101";
    EXPECT_EQ(validateGraphSettingsRow(x, cells).limit, 101);
}

TEST(GraphSettingVal, ProgressOfTheBuffer) {
    // The share is in thousandths, 5000 * 1000 / 10000 = 500. It is capped at 1000, and a limit of
    // 0 gives 0 instead of a division by zero.
    EXPECT_EQ(progressPermille(5000, 10000), 500);
    EXPECT_EQ(progressPermille(0, 10000), 0);
    EXPECT_EQ(progressPermille(12000, 10000), 1000);
    EXPECT_EQ(progressPermille(10, 0), 0);
}

TEST(GraphSettingVal, BoundsValuesThatOutgrewTheField) {
    GraphPanelSettings s;
    s.limit = 70000;
    // 70000 does not fit in four hex digits, so it is stored as ffff; wrapping around would have
    // given 1170.
    EXPECT_EQ(encodeGraphSettingVal(s), "0000ffff012cffff0000271000000001");
}

TEST(GraphAddSetting, DefaultsEncodingAndDotSize) {
    const GraphAddSettings s = decodeGraphAddSetting(kGraphAddSettingDefault);
    EXPECT_EQ(s, GraphAddSettings{});
    // Ten fields, and a space follows the last one too.
    EXPECT_EQ(encodeGraphAddSetting(s), "0000 0008 0064 012c 0000 03e8 03e8 ffff 0000 0001 ");
    // A stored dot size of 0 is raised to 1.
    EXPECT_EQ(decodeGraphAddSetting("0000 0008 0064 012C 0000 03E8 03E8 FFFF 0000 0000").dotSize,
              1);
    // The character between fields need not be a space.
    EXPECT_EQ(decodeGraphAddSetting("0003-0004-0064-012C-0000-03E8-03E8-FFFF-0000-0002").baseCnt,
              4);
    EXPECT_EQ(decodeGraphAddSetting("0040 0008").relCnt, 0) << "no channel 64";
}

TEST(GraphAddSetting, ValidationAndChart) {
    const GraphAddSettings d;
    auto cells = graphAddCells(d);
    EXPECT_EQ(cells[kAddThreshold], "300");
    EXPECT_EQ(validateGraphAddRow(d, cells), d);

    // Channels run from 0 to 31, so 32 is refused, as is a threshold of 0. The valid base channel
    // equals the default, which leaves the row unchanged.
    cells[kAddRelCnt] = "32";
    cells[kAddBaseCnt] = "8";
    cells[kAddThreshold] = "0";
    EXPECT_EQ(validateGraphAddRow(d, cells), d);
    cells[kAddRelCnt] = "8"; // equal channels are fine
    cells[kAddThreshold] = "65535";
    const GraphAddSettings s = validateGraphAddRow(d, cells);
    EXPECT_EQ(s.relCnt, 8);
    EXPECT_EQ(s.threshold, 65535);

    MLineChartData chart;
    setupGraphAddChart(d, chart);
    // Only the two compared channels, 0 and 8, are shown. The threshold line follows the base
    // channel 8 at an offset of 300.
    int visible = 0;
    for (auto v : chart.visible) {
        visible += v;
    }
    EXPECT_EQ(visible, 2);
    EXPECT_EQ(chart.visible[0], 1);
    EXPECT_EQ(chart.visible[8], 1);
    EXPECT_EQ(chart.thresholdChannel, 8u);
    EXPECT_EQ(chart.thresholdOffset, 300);
    EXPECT_EQ(chart.showThreshold, 1);
    EXPECT_EQ(chart.limit, 1000);
    EXPECT_EQ(chart.validMax, 65535u);
    EXPECT_EQ(chart.yGap, 100u);
}

TEST(GraphRange, AppliesToMarkedChannels) {
    std::array<bool, kChannels> marked{};
    std::array<std::string, kChannels> cells;
    cells.fill("60000");
    EXPECT_FALSE(applyGraphRange("", marked, cells).has_value());

    // Only marked channels take the new range; the others keep what their cell says.
    marked[3] = marked[4] = true;
    auto r = applyGraphRange("500", marked, cells);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->cells[3], "500");
    EXPECT_EQ(r->cells[5], "60000");
    EXPECT_EQ(r->fullScale[4], 500u);
    EXPECT_EQ(r->progressRange.size(), 128u);
    // Each channel takes four hex digits, so channel 3 starts at digit 12. 60000 is ea60 and 500
    // is 01f4.
    EXPECT_EQ(r->progressRange.substr(0, 12), "ea60ea60ea60");
    EXPECT_EQ(r->progressRange.substr(12, 8), "01f401f4");

    // Values outside 0 to 65535 are brought to the nearer end, not refused as in the settings
    // rows.
    r = applyGraphRange("70000", marked, cells);
    EXPECT_EQ(r->cells[3], "65535");
    EXPECT_EQ(r->progressRange.substr(12, 4), "ffff");
    r = applyGraphRange("-3", marked, cells);
    EXPECT_EQ(r->fullScale[3], 0u);
    EXPECT_EQ(r->progressRange.substr(12, 4), "0000");
}

TEST(Bmp, HeadersAndBottomUpRows) {
    const uint32_t px[] = {0xFF112233, 0xFF445566, // top row
                           0xFFAABBCC, 0xFFDDEEFF};
    const auto b = encodeBmp32(2, 2, px, 2);
    // 54 header bytes and 2 * 2 pixels of 4 bytes make 70, the file size the header gives in its
    // third byte.
    ASSERT_EQ(b.size(), 54u + 16u);
    const uint8_t header[54] = {
        'B', 'M', 70, 0, 0,  0, 0, 0, 0, 0, 54, 0, 0, 0,        // file header
        40,  0,   0,  0, 2,  0, 0, 0, 2, 0, 0,  0, 1, 0, 32, 0, // size, width, height, planes, bits
        0,   0,   0,  0, 16, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(header, header + 54, b.begin()));
    // First stored row is the bottom one: CC BB AA 00.
    EXPECT_EQ(b[54], 0xCC);
    EXPECT_EQ(b[55], 0xBB);
    EXPECT_EQ(b[56], 0xAA);
    EXPECT_EQ(b[57], 0x00);
    // The second stored row starts at 54 + 2 * 4 = 62 and is the top row of the picture, blue byte
    // first.
    EXPECT_EQ(b[62], 0x33);
    EXPECT_TRUE(encodeBmp32(0, 5, px, 0).empty());
}

TEST(DatedPath, FolderAndFileNames) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 24 and 03 in the names.
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 22;
    t.tm_sec = 33;
    const DatedFile f = datedOutputFile("/data/caps", "bmp", t);
    EXPECT_EQ(f.folder.string(), "/data/caps/240315_");
    EXPECT_EQ(f.file.string(), "/data/caps/240315_/[240315_142233].bmp");
}

} // namespace
} // namespace orvix::graph
