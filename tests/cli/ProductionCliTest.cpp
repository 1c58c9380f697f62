// orvix-cli flash runs leave production records that production report and export show; the
// serial check refuses a unit already recorded as PASS.
#include "core/flash/FlashImage.h"
#include "support/CliProcess.h"
#include "support/FileText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace orvix {
namespace {

class ProductionCli : public ::testing::Test {
protected:
    // Writes a small image that the flash runs can program. The product a * 3 + 1 is cut to eight
    // bits, so 0x55 gives 256 and is stored as 0; over the 256 addresses each byte value occurs
    // once.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(test::cliBinary())) << "orvix-cli not built";
        auto img = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a < 0x100; ++a) {
            img->bytes[a] = static_cast<uint8_t>(a * 3 + 1);
        }
        hex = (home.path() / "fw.hex").string();
        ASSERT_TRUE(WriteImageHex(*img, hex));
    }
    test::CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err.txt");
    }
    std::string err() const { return test::fileText(home.path() / "err.txt"); }

    test::TempHome home;
    std::string hex;
};

TEST_F(ProductionCli, FlashRunIsRecordedReportedAndItsSerialRefusedAgain) {
    // The serial holds a single quote, a semicolon and a double quote, which are special to the
    // shell or to CSV. The command line escapes each with a backslash, so the program receives
    // exactly the text in serial.
    const std::string serial = "'SN;1\"";
    const std::string write = "flash write '" + hex + "' --sim --chip ZQ710 --serial \\'SN\\;1\\\"";
    auto r = run(write);
    ASSERT_EQ(r.exitCode, 0) << r.out << err();
    EXPECT_EQ(r.out, "Write code success !\nPASS\n");

    r = run("production report --format json");
    ASSERT_EQ(r.exitCode, 0) << err();
    // Only the start of the report is compared, which is the total over all records. One unit that
    // passed at its first attempt gives a yield of 1 / 1, printed as 1.0000.
    EXPECT_EQ(
        r.out.rfind("{\"total\":{\"key\":\"\",\"records\":1,\"pass\":1,\"fail\":0,\"units\":1,"
                    "\"first_pass\":1,\"first_pass_yield\":1.0000}",
                    0),
        0u)
        << r.out;

    // The identical command is now refused as bad input, because the first run left a PASS record
    // for this serial in the same home.
    r = run(write);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(err().find("Serial number " + serial +
                         " is already recorded as PASS; use --again to program it again"),
              std::string::npos)
        << err();
    r = run(write + " --again");
    EXPECT_EQ(r.exitCode, 0) << err();

    r = run("production export --format csv -o '" + (home.path() / "all.csv").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << err();
    const std::string csv = test::fileText(home.path() / "all.csv");
    size_t rows = 0;
    // In CSV the field is enclosed in double quotes and the one inside it is doubled, hence three
    // in a row before the comma.
    for (size_t at = csv.find("\"'SN;1\"\"\",PASS,"); at != std::string::npos;
         at = csv.find("\"'SN;1\"\"\",PASS,", at + 1)) {
        ++rows;
    }
    // The first run and the --again run give one row each; the refused run adds no PASS row.
    EXPECT_EQ(rows, 2u) << csv;
    // The quote right before fw.hex shows that the file name is exported without its folder.
    EXPECT_NE(csv.find(",\"ZQ710\",write,\"fw.hex\","), std::string::npos) << csv;
}

// A database that cannot be written changes nothing of the run's result; the station says how
// many records were not written.
TEST_F(ProductionCli, UnwritableDatabaseKeepsTheRunsResult) {
    // A folder at the database path cannot be opened as a file even by root, whom permission bits
    // would not stop.
    const auto folder = home.path() / "db-folder";
    std::filesystem::create_directories(folder);
    const auto r =
        run("flash write '" + hex + "' --sim --chip ZQ710 --db '" + folder.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << err();
    EXPECT_EQ(r.out, "Write code success !\nPASS\n");
    EXPECT_NE(err().find("1 production record not written: " + folder.string() +
                         ": unable to open database file"),
              std::string::npos)
        << err();

    // Month 13 is refused, and so is json for export, although report accepts that format.
    EXPECT_EQ(run("production report --since 2026-13-01").exitCode, 2);
    EXPECT_EQ(run("production export --format json").exitCode, 2);
}

} // namespace
} // namespace orvix
