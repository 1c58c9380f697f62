// The rec2xls subcommand of orvix-cli, run as a process.
#include "core/graph/XlsFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvix::graph {
namespace {

namespace fs = std::filesystem;

// Returns the exit code, or -1 if the command did not exit normally. The arguments reach the shell
// as they are, so paths in them must need no quoting.
int run(const std::string& args) {
    const fs::path cli = fs::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
    const int status = std::system((cli.string() + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Rec2XlsCli, ConvertsAndReportsFailures) {
    if (!fs::exists(fs::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli")) {
        GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
    }
    // The process id keeps runs that go on at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("orvix-rec2xls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = fs::path(ORVIX_TEST_DATA) / "graph" / "one_line.rec";
    ASSERT_EQ(run("rec2xls --byte " + in.string() + " -o " + (dir / "b.xls").string()), 0);
    std::ifstream f(dir / "b.xls", std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    // With --byte each pair of hex digits is a column of its own: A0 gives 160 and B0 gives 176.
    EXPECT_EQ(s.str(), xlsHeaderLine() + "1\t2\t160\t176\t\n");

    EXPECT_NE(run("rec2xls " + in.string() + " -o " + (dir / "c.xls").string()), 0)
        << "--int or --byte is required";
    EXPECT_NE(run("rec2xls --int " + (dir / "missing.rec").string()), 0);
    // The folder "no" is never created, so the output file cannot be opened.
    EXPECT_NE(run("rec2xls --int " + in.string() + " -o " + (dir / "no" / "x.xls").string()), 0);
    fs::remove_all(dir);
}

} // namespace
} // namespace orvix::graph
