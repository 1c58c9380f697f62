// orvix-cli panel track and panel replay end to end: the real binary, the virtual bridge in
// panel mode, and a recording made from the panel model with its truth file.
#include "sim/panel/PanelModel.h"
#include "sim/panel/TruthLog.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace orvix {
namespace {

struct PanelRun {
    int exitCode = -1;
    std::string out;
};

class PanelCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli = std::filesystem::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
        if (!std::filesystem::exists(cli)) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    PanelRun run(const std::string& args) {
        const std::string cmd = "ORVIX_HOME='" + home.path().string() + "' '" + cli.string() +
                                "' " + args + " 2>/dev/null";
        PanelRun r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (p == nullptr) {
            return r;
        }
        std::array<char, 4096> buf{};
        while (std::fgets(buf.data(), buf.size(), p)) {
            r.out += buf.data();
        }
        const int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    static std::string lastLine(const std::string& s) {
        const size_t end = s.find_last_not_of('\n');
        const size_t start = s.rfind('\n', end);
        return s.substr(start == std::string::npos ? 0 : start + 1, end - start);
    }

    test::TempHome home;
    std::filesystem::path cli;
};

TEST_F(PanelCli, TrackAgainstTheVirtualPanelEndsWithASummary) {
    const PanelRun r =
        run("panel track --sim --panel mutual --no-wire-delay --seconds 2 --format json");
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 400);
    EXPECT_EQ(r.out.rfind("{\"frame\":1,\"points\":[", 0), 0u);
    const std::string summary = lastLine(r.out);
    EXPECT_EQ(summary.rfind("{\"summary\":{\"frames\":", 0), 0u) << summary;
    EXPECT_NE(summary.find("\"ghostPoints\":"), std::string::npos);
}

TEST_F(PanelCli, ReplayPairsFramesWithTheTruthByTheirScanCounter) {
    sim::PanelOptions opts;
    opts.enabled = true;
    sim::PanelModel model(opts, 4);
    const auto rec = home.path() / "panel.rec";
    const auto truthPath = home.path() / "truth.csv";
    {
        std::ofstream out(rec);
        sim::TruthLog truth;
        ASSERT_TRUE(truth.open(truthPath.string(), nullptr));
        for (uint64_t t = 1000; t < 21000; t += sim::PanelModel::kScanPeriodMs) {
            out << model.replyText(t) << "\t\n";
            truth.record(t / sim::PanelModel::kScanPeriodMs, model.truth(t));
        }
    }
    const PanelRun r = run("panel replay '" + rec.string() + "' --truth '" + truthPath.string() +
                           "' --format json");
    ASSERT_EQ(r.exitCode, 0);
    const std::string summary = lastLine(r.out);
    // 2000 frames, the first of them the baseline.
    EXPECT_EQ(summary.rfind("{\"summary\":{\"frames\":1999,", 0), 0u) << summary;
    EXPECT_NE(summary.find("\"ghostPoints\":0,"), std::string::npos) << summary;
    // Frames paired with the wrong scan would miss their fingers by many pitches.
    const auto number = [&](const std::string& key) {
        const size_t at = summary.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : std::stod(summary.substr(at + key.size() + 3));
    };
    EXPECT_LT(number("meanErrorPitch"), 1.0) << summary;
    EXPECT_LT(number("missedFrames"), 0.2 * number("touchFrames")) << summary;
}

TEST_F(PanelCli, TrackOnTheVirtualBridgeNeedsItsPanel) {
    // Without --panel the virtual chip sends channel data, never a panel frame.
    EXPECT_EQ(run("panel track --sim --no-wire-delay --seconds 1").exitCode, 2);
    EXPECT_EQ(
        run("panel track --sim --panel mutual --no-wire-delay --seconds 1 --format xml").exitCode,
        2);
}

TEST_F(PanelCli, ReplayDropsBrokenFramesAndReportsMissesAndGhostsHonestly) {
    sim::PanelOptions opts;
    opts.enabled = true;
    opts.maxFingers = 3;
    sim::PanelModel model(opts, 7);
    const auto rec = home.path() / "broken.rec";
    const auto truthPath = home.path() / "truth.csv";
    {
        std::ofstream out(rec);
        sim::TruthLog truth;
        ASSERT_TRUE(truth.open(truthPath.string(), nullptr));
        // A short frame first: taken as the baseline it would leave half the matrix at 0 and
        // show a touch there in every later frame.
        const std::string first = model.replyText(1000);
        out << first.substr(0, first.size() / 2) << "#OK\t\n";
        for (uint64_t t = 1000; t < 11000; t += sim::PanelModel::kScanPeriodMs) {
            std::string frame = model.replyText(t);
            if (t % 1000 == 500) {
                frame[20] = 'g'; // not hexadecimal
            }
            out << frame << "\t\n";
            truth.record(t / sim::PanelModel::kScanPeriodMs, model.truth(t));
        }
    }
    const PanelRun r = run("panel replay '" + rec.string() + "' --truth '" + truthPath.string() +
                           "' --format json --max-point 3");
    ASSERT_EQ(r.exitCode, 0);
    const std::string summary = lastLine(r.out);
    // 1000 whole frames less the 10 broken ones, the first whole one the baseline.
    EXPECT_EQ(summary.rfind("{\"summary\":{\"frames\":989,", 0), 0u) << summary;
    EXPECT_NE(summary.find("\"ghostPoints\":0,"), std::string::npos) << summary;
    const auto number = [&](const std::string& key) {
        const size_t at = summary.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : std::stod(summary.substr(at + key.size() + 3));
    };
    EXPECT_GT(number("fingerFrames"), number("touchFrames")) << summary; // several fingers
    EXPECT_EQ(number("matched") + number("missedFingers"), number("fingerFrames")) << summary;
    EXPECT_NEAR(number("missRate"), number("missedFingers") / number("fingerFrames"), 1e-4);
    // Fingers that land together join the tracking one frame apart, so a few are missed; a
    // frame paired with the wrong truth, or a phantom touch, would miss most.
    EXPECT_LT(number("missRate"), 0.5) << summary;
}

TEST_F(PanelCli, ReplayOfAMissingFileFails) {
    EXPECT_NE(run("panel replay /nonexistent.rec").exitCode, 0);
}

} // namespace
} // namespace orvix
