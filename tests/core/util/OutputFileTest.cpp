// The one output writer and the one whole-file reader: what they refuse, and that the user's old
// file survives every failure.
#include "core/util/OutputFile.h"
#include "core/gen/FileConversions.h"
#include "core/graph/DatedPath.h"
#include "core/util/InputFile.h"
#include "support/FileSizeLimit.h"
#include "support/FileText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {
namespace {

namespace fs = std::filesystem;

using test::fileText;

void put(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller goes on. Binary mode keeps the bytes as given, and an existing file is truncated.
    std::ofstream(p, std::ios::binary) << text;
}

// Names in `dir` other than `keep`: a leftover temporary file shows up here.
std::vector<std::string> othersIn(const fs::path& dir, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    // The iterator does not descend into subfolders, and it lists symbolic links under their own
    // names, so tests must put their links in `keep` as well.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) {
            names.push_back(n);
        }
    }
    return names;
}

class OutputFileTest : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path dir() const { return home.path(); }
};

TEST_F(OutputFileTest, ReplacesAFileWholeAndKeepsItsPermissions) {
    const fs::path file = dir() / "a.txt";
    put(file, "old");
    ::chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(writeFileContent(file, "new content", &error)) << error;
    EXPECT_EQ(fileText(file), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits. A
    // replacement made with default permissions would show here, since 0640 was set explicitly
    // after the file was created.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(othersIn(dir(), {"a.txt"}).empty());
}

// The same file under every kind of other name is still the input.
TEST_F(OutputFileTest, RefusesToWriteOntoItsOwnInputHoweverNamed) {
    const fs::path input = dir() / "in.hex";
    put(input, ":00000001FF\n");
    fs::create_hard_link(input, dir() / "hard.hex");
    fs::create_symlink(input, dir() / "soft.hex");
    const fs::path cases[] = {
        input,
        dir() / "." / "in.hex",
        dir() / "sub" / ".." / "in.hex",
        dir() / "hard.hex",
        dir() / "soft.hex",
    };
    // The path sub/../in.hex only resolves while sub exists, so the folder must be there before
    // the loop. Building the array earlier is fine, because it holds names and touches no file.
    fs::create_directory(dir() / "sub");
    for (const fs::path& target : cases) {
        SCOPED_TRACE(target.string());
        std::string error;
        // The options carry the input's path. The hard link has no path in common with it, so
        // comparing path text alone could not refuse that case.
        EXPECT_FALSE(writeFileContent(target, "x", &error, OutputOptions::from(input)));
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        // Checked after each target, so a damaged input is reported under the name that caused it.
        EXPECT_EQ(fileText(input), ":00000001FF\n");
    }
    EXPECT_TRUE(othersIn(dir(), {"in.hex", "hard.hex", "soft.hex", "sub"}).empty());
}

TEST_F(OutputFileTest, NeverWritesThroughASymbolicLink) {
    const fs::path victim = dir() / "victim.txt";
    put(victim, "precious");
    const fs::path link = dir() / "out.xls";
    fs::create_symlink(victim, link);
    const fs::path dangling = dir() / "dangling.xls";
    fs::create_symlink(dir() / "nowhere.txt", dangling);
    // The dangling link covers the case where the destination does not exist: a writer that
    // followed it would create nowhere.txt instead of overwriting something.
    for (const fs::path& target : {link, dangling}) {
        SCOPED_TRACE(target.string());
        std::string error;
        EXPECT_FALSE(writeFileContent(target, "x", &error));
        EXPECT_NE(error.find(target.string() + ": is a symbolic link"), std::string::npos) << error;
        // is_symlink looks at the link itself, so this fails if the writer replaced the link with
        // a regular file, even though the victim would be unharmed.
        EXPECT_TRUE(fs::is_symlink(target));
    }
    EXPECT_EQ(fileText(victim), "precious");
    EXPECT_FALSE(fs::exists(dir() / "nowhere.txt"));
}

TEST_F(OutputFileTest, AFullDiskFailsAndLeavesTheOldFile) {
    const fs::path file = dir() / "image.hex";
    put(file, "old image");
    // 1 MiB is 256 times the limit set below, so the write cannot fit. The old text is far shorter
    // than the limit and is written before it applies.
    const std::string big(1 << 20, 'x');
    std::string error;
    {
        test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(writeFileContent(file, big, &error));
    }
    // Going over a file size limit is reported as EFBIG, not ENOSPC. The message must carry the
    // path and the system's reason.
    EXPECT_NE(error.find(file.string() + ": " + std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(fileText(file), "old image");
    EXPECT_TRUE(othersIn(dir(), {"image.hex"}).empty());
}

TEST_F(OutputFileTest, DevicesAreWrittenInPlaceAndTheirErrorsAreFailures) {
    std::string error;
    EXPECT_TRUE(writeFileContent("/dev/null", "x", &error)) << error;
    // Not every system has /dev/full, where each write fails with ENOSPC, so this half runs only
    // where it exists.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(writeFileContent("/dev/full", "x", &error));
        EXPECT_EQ(error, std::string("/dev/full: ") + std::strerror(ENOSPC));
        // A writer that renamed a finished temporary file over the target would leave a regular
        // file where the device was.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(OutputFileTest, AnOutputNotCommittedLeavesTheOldFile) {
    const fs::path file = dir() / "a.xls";
    put(file, "old");
    {
        // The inner block ends the object's life before the checks, so they see the folder after
        // its destructor has run.
        OutputFile out;
        ASSERT_TRUE(out.open(file));
        ASSERT_TRUE(out.write("half of the new"));
        // Destroyed without commit(), as a stopped worker leaves it.
    }
    EXPECT_EQ(fileText(file), "old");
    EXPECT_TRUE(othersIn(dir(), {"a.xls"}).empty());
}

// A Stop in the middle of a real conversion: the output it would have replaced stays whole.
TEST_F(OutputFileTest, AStoppedConversionLeavesTheOldOutput) {
    const fs::path in = dir() / "big.hex";
    std::string hex;
    // Each record is 44 bytes with its newline, so the loop stops after 11916 records, at 524304
    // bytes. The input has to be long enough for progress to be reported at least twice, or the
    // stop below is never requested.
    while (hex.size() < 512 * 1024) {
        hex += ":10001000000102030405060708090A0B0C0D0E0F68\n";
    }
    put(in, hex);
    const fs::path out = dir() / "big.asm";
    put(out, "old output");
    std::stop_source stop;
    int calls = 0;
    const auto r = gen::convertFile(
        in, out, gen::Conversion::Asm,
        [&](int) {
            // Stopping at the second report, not before the start, means the conversion is already
            // under way when the request arrives.
            if (++calls == 2) {
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_TRUE(r.stopped);
    // A stop is reported apart from success: `stopped` is set and `ok` stays false.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(fileText(out), "old output");
    EXPECT_TRUE(othersIn(dir(), {"big.hex", "big.asm"}).empty());
}

TEST_F(OutputFileTest, ADatedFolderThatWasThereIsNeverReused) {
    // One time value serves all three calls. Reading the clock again could give another dated
    // name, and then the names would not collide.
    const std::tm t = graph::localNow();
    graph::DatedFile first = graph::datedOutputFile(dir(), "xls", t);
    // Someone planted a link under the name the next file takes.
    fs::create_directory(first.folder);
    const fs::path victim = dir() / "victim.txt";
    put(victim, "precious");
    // If the existing folder were reused, the next output would land on this link, which leads to
    // the victim.
    fs::create_symlink(victim, first.file);

    graph::DatedFile f = graph::datedOutputFile(dir(), "xls", t);
    ASSERT_TRUE(graph::makeDatedFolder(f));
    EXPECT_EQ(f.folder, fs::path(first.folder.string() + "-2"));
    // Only the folder gets the suffix; the file name inside it stays the same.
    EXPECT_EQ(f.file, f.folder / first.file.filename());
    ASSERT_TRUE(writeFileContent(f.file, "data"));
    EXPECT_EQ(fileText(victim), "precious");

    graph::DatedFile third = graph::datedOutputFile(dir(), "xls", t);
    ASSERT_TRUE(graph::makeDatedFolder(third));
    // The plain name and the one ending in -2 are both taken by now, so the search has to go on to
    // -3.
    EXPECT_EQ(third.folder, fs::path(first.folder.string() + "-3"));
}

TEST_F(OutputFileTest, TheReaderReportsPathAndReasonAndHoldsItsBound) {
    const fs::path missing = dir() / "missing.hex";
    const fs::path folder = dir() / "folder.hex";
    fs::create_directory(folder);
    const fs::path big = dir() / "big.hex";
    // One byte over the bound of 100 passed below, the smallest size that must be refused.
    put(big, std::string(101, ':'));
    const fs::path fine = dir() / "fine.hex";
    put(fine, ":00000001FF\n");
    const struct {
        fs::path path;
        bool ok;
        int code;
        std::string reason;
    } cases[] = {
        {missing, false, ENOENT, std::strerror(ENOENT)},
        {folder, false, EISDIR, std::strerror(EISDIR)},
        {big, false, EFBIG, "file too large (more than 100 bytes)"},
        {fine, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Starts with old text, so the check for an empty result proves that a failed read clears
        // the caller's string and doesn't just leave it alone.
        std::string text = "stale";
        std::string error;
        int code = 0;
        EXPECT_EQ(readWholeFile(c.path, 100, text, &error, &code), c.ok);
        if (c.ok) {
            EXPECT_EQ(text, ":00000001FF\n");
            continue;
        }
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(error, c.path.string() + ": " + c.reason);
    }
    // A device has no size to check first; the bound still holds while reading.
    std::string text;
    std::string error;
    // The device never reaches an end of file, so a reader without a bound would not return from
    // this call.
    EXPECT_FALSE(readWholeFile("/dev/zero", 100, text, &error));
    EXPECT_EQ(error, "/dev/zero: file too large (more than 100 bytes)");
}

} // namespace
} // namespace orvix
