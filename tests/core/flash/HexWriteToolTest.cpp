/*
 * Tests the stored form of the HEX write setting, the choice of a start folder, and how the tool
 * loads images and runs a project's build, with no device attached. The fixture joins the tool to
 * a port that refuses to open, a sink that keeps message boxes and bar texts, and a view that
 * records what it is told. A test calls make() first, since setPath() uses the tool, and then
 * ReloadImage() or CompileProject(). The compile tests run real shell scripts in a temporary
 * folder and judge the result by the recorded texts, the loaded image and the files left on disk.
 */
#include "core/flash/HexWriteTool.h"
#include "core/flash/FlashTestFiles.h"
#include "core/flash/FlashWaits.h"
#include "core/flash/HexWriteSetting.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace orvix {
namespace {

using test::FlashTempDir;

// The stored text is four flag digits, in the order auto run, verify, compile enable, compile
// pause, followed directly by the path. Changing that order would give settings already saved
// another meaning.
TEST(HexWriteSetting, CodecAndStore) {
    const HexWriteSetting def = HexWriteSetting::decode(HexWriteSetting::kDefault);
    EXPECT_TRUE(def.autoRun);
    EXPECT_FALSE(def.verify);
    EXPECT_FALSE(def.compileEnable);
    EXPECT_FALSE(def.compilePause);
    EXPECT_EQ(def.path, "   ");
    EXPECT_EQ(def, HexWriteSetting{});

    // Auto run off, verify on, enable left off and pause on give 0, 1, 0, 1, hence "0101" in front
    // of the path.
    HexWriteSetting s;
    s.autoRun = false;
    s.verify = true;
    s.compilePause = true;
    s.path = "/home/line/fw/main.hex";
    EXPECT_EQ(s.encode(), "0101/home/line/fw/main.hex");
    EXPECT_EQ(HexWriteSetting::decode(s.encode()), s);

    // Short values keep the defaults of what is missing.
    const HexWriteSetting shortText = HexWriteSetting::decode("01");
    // "01" fills only the first two flags. The path is what follows the fourth digit, so here it
    // is empty, not the three blanks of the default; ReloadImage() treats those two differently.
    EXPECT_FALSE(shortText.autoRun);
    EXPECT_TRUE(shortText.verify);
    EXPECT_FALSE(shortText.compileEnable);
    EXPECT_EQ(shortText.path, "");

    // A store without the key must load as the default setting, so the first load comes before the
    // save.
    FlashTempDir dir;
    SettingsStore store(dir.path() / "Orvix.ini");
    EXPECT_EQ(HexWriteSetting::load(store), def);
    ASSERT_TRUE(s.save(store));
    EXPECT_EQ(store.GetSetting("HexWriteSetting", ""), "0101/home/line/fw/main.hex");
    EXPECT_EQ(HexWriteSetting::load(store), s);
}

// The folder "out" is never created, so the search has to climb from the file past it to "fw". A
// blank or empty path yields an empty result instead of some parent folder.
TEST(HexWriteOpen, StartFolderIsTheNearestExistingPart) {
    FlashTempDir dir;
    std::filesystem::create_directories(dir.path() / "fw");
    const std::string base = dir.path().string();
    EXPECT_EQ(openStartFolder(base + "/fw/out/main.hex"), base + "/fw");
    EXPECT_EQ(openStartFolder(base + "/fw"), base + "/fw");
    // The path without its extension may itself be a folder.
    EXPECT_EQ(openStartFolder(base + "/fw.hex"), base + "/fw");
    EXPECT_EQ(openStartFolder("   "), "");
    EXPECT_EQ(openStartFolder(""), "");
}

// Refuses to open or select, so the tool can be built without hardware. The tests here only load
// and compile.
class NoPort : public IspPort {
public:
    bool OpenBridgePort() override { return false; }
    void PowerOff(bool) override {}
    bool SelectDevice(const StatusFn&, uint32_t, uint32_t) override { return false; }
    void Close() override {}
};

// Keeps every text in order of arrival, so tests can check the first, the last or the whole list.
class View : public HexWriteView {
public:
    void status(const std::string& t) override { add(statuses, t); }
    void checksumLabel(const std::string& t) override { add(checksums, t); }
    void pathChanged(const std::string& t) override { add(paths, t); }
    void compileOutput(const std::string& t) override { add(output, t); }
    std::vector<std::string> statuses, checksums, paths, output;
    // For a test that reads a list while a build on another thread may still be adding to it;
    // after that thread is joined no lock is needed.
    std::mutex& mutex() { return mutex_; }

private:
    void add(std::vector<std::string>& v, const std::string& t) {
        std::lock_guard lock(mutex_);
        v.push_back(t);
    }
    std::mutex mutex_;
};

class HexWriteToolTest : public ::testing::Test {
protected:
    // The tool gets a function that reads chipIndex, not the number itself, so a test can change
    // the chip later by assigning the field. The name must be a known model because the lookup
    // result is used unchecked.
    HexWriteTool& make(const char* chip) {
        chipIndex = *chipModelIndex(chip);
        tool = std::make_unique<HexWriteTool>(link, port, sink, view, [this] { return chipIndex; });
        return *tool;
    }
    // Replaces the whole setting, so flags not passed here go back to their defaults. Needs make()
    // to have run.
    void setPath(const std::string& path, bool compile = false, bool pause = false) {
        HexWriteSetting s;
        s.path = path;
        s.compileEnable = compile;
        s.compilePause = pause;
        tool->setSetting(s);
    }
    // The tests put the scripts in the same folder as main.hex, which is where CompileProject()
    // looks for them.
    void script(const std::string& name, const std::string& text) {
        const auto p = dir.write(name, text);
        ::chmod(p.c_str(), 0644); // run through sh: no execute bit needed
    }

    // The order of these fields matters: the link is built from the sink, and the tool, declared
    // last, is destroyed first, while the objects it was given still exist.
    test::RecordingSink sink;
    BridgeLink link{sink};
    NoPort port;
    View view;
    FlashTempDir dir;
    int chipIndex = 0;
    std::unique_ptr<HexWriteTool> tool;
};

// The checksum is the low 16 bits of the byte sum over 0x3000 bytes, with gaps as 0xFF. All blank
// gives 0x2FD000; four bytes less 0x3FC plus 0x0A gives 0x2FCC0E, shown as 0xCC0E.
TEST_F(HexWriteToolTest, ReloadImageShowsTheChecksumOrFileOpenError) {
    make("ZQ710");
    setPath(dir.write("a.hex", ":0400100001020304E2\n:00000001FF\n").string());
    ASSERT_TRUE(tool->ReloadImage());
    EXPECT_EQ(view.checksums, std::vector<std::string>{"CheckSum : 0xCC0E (0x3000)"});
    EXPECT_EQ(view.statuses.back(), "CheckSum : 0xCC0E (0x3000)");
    EXPECT_TRUE(sink.boxesSeen().empty());

    // Empty path: nothing, no message. The default path of three blanks: File Open Error.
    setPath("");
    EXPECT_FALSE(tool->ReloadImage());
    EXPECT_TRUE(sink.boxesSeen().empty());
    setPath("   ");
    EXPECT_FALSE(tool->ReloadImage());
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"File Open Error"});

    // A wrong record checksum loads anyway and is reported on the message bar.
    setPath(dir.write("b.hex", ":0400100001020304E3\n").string());
    // The file has no end record either, and that does not stop the load.
    ASSERT_TRUE(tool->ReloadImage());
    EXPECT_EQ(sink.barSeen().back(), "HEX record checksum error: 1 record(s), first in line 1");
}

TEST_F(HexWriteToolTest, DmFilesOnlyForWordChips) {
    make("ZQ710");
    const auto dm = dir.write("fw.DM", "S1051000ABCD00\n").string();
    setPath(dm);
    EXPECT_FALSE(tool->ReloadImage());
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"File Open Error"});
    // The refused file is also dropped from the setting and the view is told. The single entry
    // shows that setSetting() itself reports no path.
    EXPECT_EQ(tool->setting().path, "");
    EXPECT_EQ(view.paths, std::vector<std::string>{""});

    // A lower-case extension is read as HEX text.
    setPath(dir.write("fw.dm", ":0400100001020304E2\n").string());
    EXPECT_TRUE(tool->ReloadImage());

    // The same tool now accepts the file, because it asks for the chip again. The path is set anew
    // since the refusal cleared it.
    chipIndex = *chipModelIndex("ZQ900");
    setPath(dm);
    ASSERT_TRUE(tool->ReloadImage());
    // The last address counts words here: it is the record's own 0x1000, not byte 0x2000.
    EXPECT_EQ(tool->image().lastAddress, 0x1000u);
    // 0x5432 is 0xABCD XOR 0xFFFF, which is what an XOR over 0x3000 words leaves when all the
    // others are 0xFFFF and cancel in pairs.
    EXPECT_EQ(view.checksums.back(), "CheckSum : 0x5432 (0x3000)");
}

// The checks run in the order path, comp.sh, link.sh, and stop at the first that fails. Each call
// therefore adds one box, and the sink collects all three.
TEST_F(HexWriteToolTest, CompileNeedsAPathAndBothScripts) {
    make("ZQ710");
    std::stop_source never;
    setPath("", true);
    EXPECT_FALSE(tool->CompileProject(never.get_token()));
    const auto hex = (dir.path() / "main.hex").string();
    setPath(hex, true);
    EXPECT_FALSE(tool->CompileProject(never.get_token()));
    script("comp.sh", "true\n");
    EXPECT_FALSE(tool->CompileProject(never.get_token()));
    EXPECT_EQ(sink.boxesSeen(),
              (std::vector<std::string>{"Compile Error!", "Compile Error!\nCannot find \"comp.sh\"",
                                        "Compile Error!\nCannot find \"link.sh\""}));
    EXPECT_EQ(view.statuses.back(), " Compile Fail!");
    // Without "Enable" nothing is compiled.
    setPath(hex, false);
    // Succeeds although link.sh is still absent, so the flag is looked at before the scripts.
    EXPECT_TRUE(tool->CompileProject(never.get_token()));
}

// Covers a whole successful build: the old HEX is removed, comp.sh and then link.sh run in the
// project folder, and the new HEX is loaded and written back.
TEST_F(HexWriteToolTest, CompileRebuildsTheHexAndRewritesIt) {
    make("ZQ710");
    const auto hex = dir.path() / "main.hex";
    dir.write("main.hex", "stale");
    dir.write("old.lst", "x");
    dir.write("old.obj", "x");
    dir.write("keep.c", "x");
    // The build notes what it found, then writes a HEX in 4-byte records.
    script("comp.sh", "ls > seen.txt\necho compiling\n");
    // The rewrite pads these 4 bytes to 16 with 0xFF. The checksum stays E2: the length grows by
    // 12, and twelve 0xFF bytes take 12 away again modulo 256.
    script("link.sh", "printf ':0400100001020304E2\\n:00000001FF\\n' > main.hex\necho linked\n");
    setPath(hex.string(), true, true);
    std::stop_source never;
    ASSERT_TRUE(tool->CompileProject(never.get_token()));
    EXPECT_EQ(view.statuses.front(), " Compile..");
    EXPECT_EQ(view.statuses.back(), " Compile Success!");
    const std::string seen = FlashTempDir::read(dir.path() / "seen.txt");
    // Only the chosen HEX is deleted before the build; the project's other files stay.
    EXPECT_NE(seen.find("old.lst"), std::string::npos);
    EXPECT_NE(seen.find("old.obj"), std::string::npos);
    EXPECT_EQ(seen.find("main.hex"), std::string::npos);
    EXPECT_NE(seen.find("keep.c"), std::string::npos);
    // Rewritten in the 16-byte record layout.
    EXPECT_EQ(FlashTempDir::read(hex),
              ":1000100001020304FFFFFFFFFFFFFFFFFFFFFFFFE2\n:00000001FF\n");
    // Output may arrive in pieces of any size, so only the joined text is compared.
    std::string out;
    for (const auto& o : view.output) {
        out += o;
    }
    EXPECT_EQ(out, "compiling\nlinked\n");
    // No ReloadImage() was called; CompileProject() itself loads the result.
    EXPECT_EQ(tool->image().bytes[0x10], 0x01);
}

// HEX text carries 16-bit addresses only, so an image with bytes above 0xFFFF would come back
// folded onto 0x0000 (and verify against the folded image): such a build is kept as it is.
TEST_F(HexWriteToolTest, CompileKeepsABuildWithDataAbove0xFFFFAsItIs) {
    // One record of 0x20 bytes from 0xFFF0 crosses the 64 KiB line: 16 bytes end at 0xFFFF and 16
    // go to 0x10000 and up. Its bytes sum to 0x3FF, hence the checksum 01.
    make("ZQ710");
    std::string record = ":20FFF000";
    for (int k = 0; k < 0x20; ++k) {
        record += strFormat("%02X", k);
    }
    record += "01\n:00000001FF\n";
    script("comp.sh", "true\n");
    script("link.sh", "printf '" + record + "' > main.hex\n");
    const auto hex = dir.path() / "main.hex";
    setPath(hex.string(), true, true);
    std::stop_source never;
    ASSERT_TRUE(tool->CompileProject(never.get_token()));
    EXPECT_EQ(view.statuses.back(), " Compile Success!");
    EXPECT_EQ(FlashTempDir::read(hex), record);

    ASSERT_TRUE(tool->ReloadImage());
    const FlashImage& image = tool->image();
    // The start of the image must stay blank; folded addresses would put 0x10 to 0x1F there.
    for (uint32_t k = 0; k < 0x10; ++k) {
        EXPECT_EQ(image.bytes[k], 0xFF) << k;
        EXPECT_EQ(image.bytes[0xFFF0 + k], k);
        EXPECT_EQ(image.bytes[0x10000 + k], 0x10 + k);
    }
}

// Both scripts end without error but neither writes main.hex. Success depends on the file, not on
// the scripts' exit status alone.
TEST_F(HexWriteToolTest, CompileFailsWhenTheHexIsNotRecreatedInTime) {
    make("ZQ710");
    script("comp.sh", "true\n");
    script("link.sh", "true\n");
    setPath((dir.path() / "main.hex").string(), true, false);
    std::stop_source never;
    EXPECT_FALSE(tool->CompileProject(never.get_token()));
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"Compile Error!"});
    EXPECT_EQ(view.statuses.back(), " Compile Fail!");
}

TEST_F(HexWriteToolTest, CompileWaitsForTheBuildToFinishBeforeReading) {
    make("ZQ710");
    // The HEX appears at once but is complete only when the script ends.
    script("comp.sh", "true\n");
    // For a second the file holds only its first record. A tool that read it on sight would leave
    // 0xFF at 0x20, where the check below expects 0xAA.
    script("link.sh", "printf ':0400100001020304E2\\n' > main.hex\nsleep 1\n"
                      "printf ':04002000AABBCCDDEE\\n:00000001FF\\n' >> main.hex\n");
    setPath((dir.path() / "main.hex").string(), true, false);
    std::stop_source never;
    ASSERT_TRUE(tool->CompileProject(never.get_token()));
    EXPECT_EQ(tool->image().bytes[0x20], 0xAA);
}

// Stop ends a build that prints without pause or without line ends, with "Pause" (the tool waits
// for the build) and without, and the build's background process ends with it.
TEST_F(HexWriteToolTest, StopEndsAChattyBuildAndWhatItStarted) {
    struct Case {
        const char* name;
        const char* script;
        bool pause;
    };
    const Case cases[] = {
        {"lines, pause", "sleep 300 &\necho $! > child.pid\nyes\n", true},
        {"no line ends, pause", "sleep 300 &\necho $! > child.pid\nyes | tr -d '\\n'\n", true},
        {"lines, no pause", "sleep 300 &\necho $! > child.pid\nyes\n", false},
    };
    make("ZQ710");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left from the round before would hand this round the id of a process that is
        // already gone.
        std::filesystem::remove(dir.path() / "child.pid");
        script("comp.sh", c.script);
        script("link.sh", "true\n");
        setPath((dir.path() / "main.hex").string(), true, c.pause);
        std::stop_source stop;
        // The result starts as true so that only a real return of false passes, and it is stored
        // before the flag that announces the return.
        std::atomic<bool> returned{false};
        std::atomic<bool> result{true};
        std::thread build([&] {
            result = tool->CompileProject(stop.get_token());
            returned = true;
        });
        pid_t child = 0;
        // The file can exist before the id is in it, so the read is repeated until it yields a
        // positive number.
        EXPECT_TRUE(test::eventually([&] {
            std::ifstream in(dir.path() / "child.pid");
            return static_cast<bool>(in >> child) && child > 0;
        }));
        // Some output has come through (a line, or a piece of the endless one) before the stop.
        EXPECT_TRUE(test::eventually([&] {
            std::lock_guard lock(view.mutex());
            return !view.output.empty();
        }));
        stop.request_stop();
        const bool ended =
            test::eventually([&] { return returned.load(); }, std::chrono::seconds(60));
        if (!ended) {
            std::fprintf(stderr, "FAILED: a stopped build did not end\n");
            std::_Exit(1); // the build thread still uses the tool
        }
        build.join();
        EXPECT_FALSE(result.load());
        EXPECT_EQ(view.statuses.back(), " Compile Fail!");
        // Without a real id the next check would pass for nothing, as a process that cannot be
        // found counts as ended.
        ASSERT_GT(child, 0);
        // The process may take a moment to go. Its 300 seconds are far longer than this wait of
        // 20, so it cannot pass by running out on its own.
        EXPECT_TRUE(test::eventually([&] { return !test::processAlive(child); }));
    }
}

} // namespace
} // namespace orvix
