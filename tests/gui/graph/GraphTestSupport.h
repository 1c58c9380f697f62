#pragma once
// Shared pieces of the graph window tests: a temporary settings home, a host whose polling
// state the test sets, and file helpers.
#include "core/settings/SettingsStore.h"
#include "gui/graph/GraphPanelHost.h"

#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvix::gui::test {

namespace fs = std::filesystem;

class TempHome {
public:
    TempHome() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("orvix-gui-graph-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("ORVIX_HOME", dir.c_str(), 1);
    }
    ~TempHome() { fs::remove_all(dir); }
    fs::path dir;
};

class TestHost : public GraphPanelHost {
public:
    bool isLivePolling() const override { return live; }
    bool pausePolling() override {
        ++pauses;
        return readChecked;
    }
    void resumePolling() override { ++resumes; }
    bool graphChannel(int graph, int channel) const override {
        return channels[graph == 0 ? 0 : 1][static_cast<std::size_t>(channel & 31)];
    }
    graph::ChannelColors channelColors() const override { return colors; }
    void hotKey(int key) override { lastHotKey = key; }

    std::atomic<bool> live{false};
    bool readChecked = false;
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};
    std::array<std::array<bool, 32>, 2> channels{};
    graph::ChannelColors colors = graph::kDefaultChannelColors;
    int lastHotKey = 0;
};

// Runs the event loop until pred() holds or the deadline passes; returns pred(). The deadline is
// generous: a loaded machine only makes the wait longer, never the test fail.
template <class Pred> bool waitUntil(Pred pred, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return pred();
        }
        QTest::qWait(5);
    }
    return true;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline fs::path graphData(const char* name) {
    return fs::path(ORVIX_TEST_DATA) / "graph" / name;
}

} // namespace orvix::gui::test
