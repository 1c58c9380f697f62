// The convert and hex compare subcommands of orvix-cli, run as processes.
#include "core/gen/GenTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvix::gen {
namespace {

namespace fs = std::filesystem;

// The build passes in ORVIX_BINARY_DIR, and the path below it must follow the layout of the build
// tree.
const fs::path kCli = fs::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";

// Exit code and standard output; standard error is dropped unless `args` sends it elsewhere.
std::pair<int, std::string> run(const std::string& args, bool dropStderr = true) {
    // The command goes through a shell, so redirections inside args work, but paths are not quoted
    // and must not contain spaces.
    FILE* p =
        ::popen((kCli.string() + " " + args + (dropStderr ? " 2>/dev/null" : "")).c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    // Reads to the end before closing, so the child cannot block on a full pipe.
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) {
        out.append(buf.data(), n);
    }
    const int status = ::pclose(p);
    // pclose returns a wait status, not an exit code. An end other than a normal exit gives -1,
    // which lies outside the range of exit codes, 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class FileToolsCli : public test::FolderTest {
protected:
    void SetUp() override {
        if (!fs::exists(kCli)) {
            // Fails instead of skipping, so a missing program is noticed. The failure is fatal and
            // keeps the test body from running.
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
        FolderTest::SetUp();
    }
};

TEST_F(FileToolsCli, ConvertPrintsTheOutputPath) {
    const fs::path in = write("a.hex", ":0300300002337A1E\r\n:00000001FF\r\n");
    const auto [code, out] = run("convert asm " + in.string());
    ASSERT_EQ(code, 0);
    // rfind from position 0 tests for a prefix. The time in the brackets is not known here, so
    // only the parts around it are compared.
    EXPECT_EQ(out.rfind(in.string() + "[", 0), 0u) << out;
    EXPECT_NE(out.find("].asm\n"), std::string::npos) << out;
    // Cuts off the line end, which leaves the printed path ready to open.
    EXPECT_EQ(slurp(out.substr(0, out.size() - 1)),
              "\nCSEG AT 0x0030\ndb 0x02\ndb 0x33\ndb 0x7a\n\nend\n");

    EXPECT_EQ(run("convert c " + in.string() + " -o " + (dir / "x.c").string()).first, 0);
    EXPECT_TRUE(fs::exists(dir / "x.c"));
    EXPECT_NE(run("convert bin " + in.string()).first, 0);
    EXPECT_NE(run("convert asm " + (dir / "none.hex").string()).first, 0);
}

TEST_F(FileToolsCli, CompareExitsLikeCmp) {
    // The bytes 00 to 0F add up to 0x78, with the count 0x10 to 0x88, and the checksum that brings
    // the sum to 0 modulo 256 is again 0x78.
    const std::string line = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    const std::string end = ":00000001FF\r\n";
    const fs::path a = write("a.hex", line + end);
    const fs::path b =
        write("b.hex", line + ":103C000055555555555555555555555555555555B4\r\n" + end);
    EXPECT_EQ(run("hex compare " + a.string() + " " + a.string()).first, 0);
    const auto [code, out] = run("hex compare " + a.string() + " " + b.string());
    // 0 means equal, 1 different and 2 trouble, so a script can tell a difference from a file that
    // could not be read.
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("0001  0001 0x3C00"), std::string::npos) << out;
    EXPECT_NE(out.find("| X | 10 3C 00 00 55"), std::string::npos) << out;
    const auto json = run("hex compare --json --diff-only " + a.string() + " " + b.string());
    EXPECT_EQ(json.first, 1);
    // The shared line is left out, which leaves the extra record at 0x3C00. The first file has
    // nothing to set against it, hence the null.
    EXPECT_NE(json.second.find("\"lines\":1,\"differing\":1"), std::string::npos) << json.second;
    EXPECT_NE(json.second.find("\"file1\":null"), std::string::npos) << json.second;
    EXPECT_EQ(run("hex compare " + a.string() + " " + (dir / "none.hex").string()).first, 2);
}

// --diff-only leaves out a line that differs in its checksum only, yet the files differ; faults
// of a file are warnings with their lines, and a file that cannot be read is named.
TEST_F(FileToolsCli, CompareDiffOnlyExitsOneForAChecksumAndWarnsByLine) {
    const std::string end = ":00000001FF\n";
    const fs::path a = write("a.hex", ":10000000000102030405060708090A0B0C0D0E0F78\n" + end);
    // Same data as the first file, but 0x79 is written where the bytes give 0x78.
    const fs::path b = write("b.hex", ":10000000000102030405060708090A0B0C0D0E0F79\n" + end);
    const std::string both = a.string() + " " + b.string();
    const fs::path err = dir / "err";

    // Passing false matters: the 2>/dev/null that run would add comes later on the command line
    // and would override the redirection to the err file.
    const auto text = run("hex compare --diff-only " + both + " 2>" + err.string(), false);
    EXPECT_EQ(text.first, 1) << text.second;
    // The data bytes are equal, so no line is listed; the extra sentence is what explains the exit
    // code of 1.
    EXPECT_NE(text.second.find("0 of 0 lines differ\n1 more line differs outside the data bytes"),
              std::string::npos)
        << text.second;
    // Compares the complete error output, so a second warning, or one about the first file, would
    // fail too.
    EXPECT_EQ(slurp(err), "warning: " + b.string() +
                              ": line 1: record checksum error (0x79 written, 0x78 computed)\n");

    const auto json = run("hex compare --json --diff-only " + both);
    EXPECT_EQ(json.first, 1);
    EXPECT_NE(
        json.second.find("\"differ\":true,\"hiddenDifferences\":1,\"warnings\":[{\"file\":\"" +
                         b.string() + "\",\"line\":1,\"kind\":\"checksum\""),
        std::string::npos)
        << json.second;

    // The err file is used again; the shell empties it first, so only the message of this run is
    // compared.
    const auto missing = run("hex compare --json " + a.string() + " " +
                                 (dir / "none.hex").string() + " 2>" + err.string(),
                             false);
    EXPECT_EQ(missing.first, 2);
    // With --json the message on stderr is a JSON object too.
    EXPECT_EQ(slurp(err), "{\"error\":\"" + (dir / "none.hex").string() +
                              ": No such file or directory\",\"exitCode\":2}\n");
    // Standard output reports the failure as well, so a reader of the JSON alone still learns
    // which file it was.
    EXPECT_NE(missing.second.find("\"error\":\"" + (dir / "none.hex").string()), std::string::npos);
}

} // namespace
} // namespace orvix::gen
