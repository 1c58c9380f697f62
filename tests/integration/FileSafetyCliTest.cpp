// orvix-cli never writes over the file it reads, and a failed write is a failed command.
#include "support/CliProcess.h"
#include "support/FileText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace orvix {
namespace {

namespace fs = std::filesystem;

using test::fileText;

// Runs orvix-cli as a separate process on two small input files in a temporary home, then checks
// its exit code, its error text and the bytes left on disk. SetUp writes the inputs afresh for
// each test, and run() names err.txt as the place for the command's error text. err() reads that
// file at the moment of the call, so it has to be called after the run it is about.
class FileSafetyCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::cliBinary())) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
        std::ofstream(hex(), std::ios::binary) << kHex;
        std::ofstream(rec(), std::ios::binary) << kRec;
        // The link can only be made once x.hex exists. It gives the same file a second name, which
        // a comparison of path strings would not notice.
        fs::create_hard_link(hex(), home.path() / "link.hex");
    }
    fs::path hex() const { return home.path() / "x.hex"; }
    fs::path rec() const { return home.path() / "a.rec"; }
    std::string err() const { return fileText(home.path() / "err.txt"); }
    test::CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err.txt");
    }

    // One Intel HEX data record and the end record. The first holds 3 bytes (02 33 7A) at address
    // 0030; its bytes before the checksum add up to E2, and 100 - E2 gives the checksum 1E.
    static constexpr const char* kHex = ":0300300002337A1E\n:00000001FF\n";
    static constexpr const char* kRec = "$0102A0B0#OK\t\n";
    test::TempHome home;
};

TEST_F(FileSafetyCli, AConversionNeverWritesOverItsInput) {
    const std::string h = hex().string();
    const std::string r = rec().string();
    // Joining paths does not normalise them, so the "." stays in the string and the output is
    // spelled differently from the input.
    const std::string dotted = (home.path() / "." / "x.hex").string();
    const std::string linked = (home.path() / "link.hex").string();
    const std::string cases[] = {
        "convert asm '" + h + "' -o '" + h + "'",      "convert c '" + h + "' -o '" + dotted + "'",
        "convert asc '" + h + "' -o '" + linked + "'", "convert xls-int '" + r + "' -o '" + r + "'",
        "rec2xls --int '" + r + "' -o '" + r + "'",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const auto out = run(args);
        EXPECT_NE(out.exitCode, 0);
        EXPECT_NE(err().find("not written onto it"), std::string::npos) << err();
        EXPECT_EQ(fileText(hex()), kHex);
        EXPECT_EQ(fileText(rec()), kRec);
    }
    // The same conversions to a new name work.
    const auto ok = run("rec2xls --byte '" + r + "' -o '" + (home.path() / "a.xls").string() + "'");
    EXPECT_EQ(ok.exitCode, 0) << err();
    // --byte turns each pair of hex digits into a decimal column: 01 02 A0 B0 becomes 1, 2, 160,
    // 176.
    EXPECT_NE(fileText(home.path() / "a.xls").find("1\t2\t160\t176\t\n"), std::string::npos);
}

TEST_F(FileSafetyCli, IspReadFailsWhenItsOutputCannotBeWritten) {
    const std::string args = "isp read --from 0100 --to 0080 --sim --no-wire-delay -o ";
    const auto good = run(args + "'" + (home.path() / "rows.hex").string() + "'");
    EXPECT_EQ(good.exitCode, 0) << err();
    // A row of 10 hex, or 16, bytes at address 0100, the one given with --from, and record type
    // 00.
    EXPECT_EQ(fileText(home.path() / "rows.hex").substr(0, 9), ":10010000");

    // On Linux this device accepts an open but fails writes with ENOSPC, so the error comes from
    // writing and not from opening.
    if (fs::exists("/dev/full")) {
        const auto full = run(args + "/dev/full");
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_NE(err().find("/dev/full: " + std::string(std::strerror(ENOSPC))), std::string::npos)
            << err();
    }
    // A symbolic link is not written through.
    fs::create_symlink(hex(), home.path() / "out.hex");
    const auto linked = run(args + "'" + (home.path() / "out.hex").string() + "'");
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(fileText(hex()), kHex);
}

} // namespace
} // namespace orvix
