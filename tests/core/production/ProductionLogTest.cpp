// The production log against real stores: SQLite files in a temporary folder and a PostgreSQL
// server the tests start themselves.
#include "core/production/ProductionLog.h"
#include "core/production/ProductionText.h"
#include "support/PgServer.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <set>
#include <thread>

namespace orvix::production {
namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 60s;

ProductionRecord unit(std::optional<std::string> serial, bool pass, std::string chip = "ZQ710") {
    ProductionRecord r;
    r.serial = std::move(serial);
    r.pass = pass;
    r.chip = std::move(chip);
    r.operation = Operation::Write;
    r.imageFile = "fw.hex";
    r.imageSize = 716;
    r.imageChecksum = 0x5080;
    r.imageSha256 = std::string(64, 'a');
    r.failedStep = pass ? "" : std::string(kStepVerify);
    r.statusText = pass ? "Write code success !" : "Verify Fail!";
    r.ringCon = {0x12, 0x34, 0x56, 0x78, 0x5A, 0xA5};
    r.durationMs = 230;
    return r;
}

ProductionLogConfig localConfig(const std::filesystem::path& dir, std::string station = "S1") {
    return {dir / "production.db", "", std::move(station)};
}

TEST(ProductionLog, StoresSerialsAsGivenAndCountsTriesSinceTheLastPass) {
    test::TempHome home;
    ProductionLog log(localConfig(home.path()));
    const std::vector<std::string> serials = {"SN'1\"; DROP TABLE production_record; --", "a;b;c",
                                              std::string(10000, 'x'), "Grüße-∆-✓", "SN-2"};
    for (const auto& s : serials) {
        log.submit(unit(s, true));
    }
    // Tries of one unit: FAIL, FAIL, PASS, then FAIL again (a new round after the PASS).
    for (bool pass : {false, false, true, false}) {
        log.submit(unit("T-1", pass));
    }
    ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();
    EXPECT_EQ(log.statusText(), "");

    const auto all = log.latest({}, 100);
    ASSERT_TRUE(all.ok()) << all.error;
    ASSERT_EQ(all.value.size(), serials.size() + 4);
    // Newest first.
    std::vector<int> tries;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all.value[i].serial, "T-1");
        tries.insert(tries.begin(), all.value[i].tries);
    }
    EXPECT_EQ(tries, (std::vector<int>{1, 2, 3, 1}));
    for (size_t i = 0; i < serials.size(); ++i) {
        const ProductionRecord& got = all.value[all.value.size() - 1 - i];
        EXPECT_EQ(got.serial, serials[i]);
        const ProductionRecord want = unit(serials[i], true);
        EXPECT_EQ(got.chip, want.chip);
        EXPECT_EQ(got.imageChecksum, want.imageChecksum);
        EXPECT_EQ(got.imageSize, want.imageSize);
        EXPECT_EQ(got.ringCon, want.ringCon);
        EXPECT_EQ(got.station, "S1");
        EXPECT_EQ(got.id.size(), 32u);
    }

    for (const auto& [serial, passed] :
         std::vector<std::pair<std::string, bool>>{{serials[0], true},
                                                   {std::string(10000, 'x'), true},
                                                   {"T-1", true},
                                                   {"SN-3", false},
                                                   {"' OR 1=1 --", false}}) {
        const auto a = log.hasPass(serial);
        ASSERT_TRUE(a.ok()) << a.error;
        EXPECT_EQ(a.value, passed) << serial.substr(0, 40);
    }
}

TEST(ProductionLog, ReportCountsUnitsYieldFailuresAndGroups) {
    test::TempHome home;
    ProductionLog log(localConfig(home.path()));
    const int64_t hour = 1'800'000'000'000 / 3600000 * 3600000;
    const auto at = [&](ProductionRecord r, int64_t ms, std::string station) {
        r.timeUtcMs = ms;
        r.station = std::move(station);
        return r;
    };
    log.submit(at(unit("A", true), hour + 1000, "S1"));              // first-pass
    log.submit(at(unit("B", false), hour + 2000, "S1"));             // first try fails
    log.submit(at(unit("B", true), hour + 3000, "S2"));              // second try
    log.submit(at(unit("C", false, "ZQ900"), hour + 3600000, "S2")); // next hour
    log.submit(at(unit("D", true), hour + 7200000, "S1"));           // outside --until
    ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();

    ProductionFilter f;
    f.sinceMs = hour;
    f.untilMs = hour + 7200000;
    const auto r = log.report(f);
    ASSERT_TRUE(r.ok()) << r.error;
    const ProductionReport& rep = r.value;
    EXPECT_EQ(rep.total.records, 4);
    EXPECT_EQ(rep.total.pass, 2);
    EXPECT_EQ(rep.total.fail, 2);
    EXPECT_EQ(rep.total.units, 3); // A, B, C
    EXPECT_EQ(rep.total.firstPass, 1);
    EXPECT_NEAR(rep.total.firstPassYield(), 1.0 / 3.0, 1e-9);
    ASSERT_EQ(rep.failures.size(), 1u);
    EXPECT_EQ(rep.failures[0].step, "verify");
    EXPECT_EQ(rep.failures[0].statusText, "Verify Fail!");
    EXPECT_EQ(rep.failures[0].count, 2);
    ASSERT_EQ(rep.tries.size(), 2u);
    EXPECT_EQ(rep.tries[1].tries, 2);
    ASSERT_EQ(rep.perHour.size(), 2u);
    EXPECT_EQ(rep.perHour[0].records, 3);
    EXPECT_EQ(rep.perHour[0].key, formatRecordTime(hour, 0).substr(0, 13) + ":00Z");
    ASSERT_EQ(rep.perChip.size(), 2u);
    EXPECT_EQ(rep.perChip[1].key, "ZQ900");
    ASSERT_EQ(rep.perStation.size(), 2u);
    EXPECT_EQ(rep.perStation[0].key, "S1");
    EXPECT_EQ(rep.perStation[0].records, 2);

    f.station = "S2";
    f.chip = "ZQ710";
    const auto one = log.report(f);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value.total.records, 1);
    EXPECT_EQ(one.value.total.units, 0); // B's second try
    const std::string json = reportText(one.value, ReportFormat::Json);
    EXPECT_NE(json.find("\"total\":{\"key\":\"\",\"records\":1,\"pass\":1,\"fail\":0,\"units\":0"),
              std::string::npos)
        << json;
}

// A local file that cannot be written: the record waits in memory with a message that names the
// file, and is written once the file can be; at close, what is still waiting is counted.
TEST(ProductionLog, UnwritableLocalFileKeepsRecordsInMemory) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakIt;
        std::function<void(const std::filesystem::path&)> mendIt;
        const char* reason;
    };
    sqlite3* locker = nullptr;
    const std::vector<Case> cases = {
        {"not a database", [](const auto& p) { std::ofstream(p) << std::string(4096, 'z'); },
         [](const auto& p) { std::filesystem::remove(p); }, "file is not a database"},
        {"locked by another program",
         [&](const auto& p) {
             ASSERT_EQ(sqlite3_open(p.c_str(), &locker), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(locker,
                                    "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE;"
                                    " CREATE TABLE t(x);",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
         },
         [&](const auto&) {
             sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(locker);
         },
         "database is locked"},
        {"a folder in its place",
         [](const auto& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directories(p);
         },
         [](const auto& p) { std::filesystem::remove(p); }, "unable to open database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.path() / "production.db";
        c.breakIt(path);
        {
            ProductionLog log(localConfig(home.path()));
            log.submit(unit("SN-1", true));
            ASSERT_TRUE(test::waitUntil([&] { return !log.statusText().empty(); }, kGenerous));
            EXPECT_EQ(log.statusText(), "1 record pending: " + path.string() + ": " + c.reason);
            EXPECT_EQ(log.pendingCount(), 1u);
            // The record counts for the serial check while it waits.
            EXPECT_TRUE(log.hasPass("SN-1").value);

            c.mendIt(path);
            log.retryNow();
            ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();
            EXPECT_EQ(log.statusText(), "");
            EXPECT_EQ(log.latest({}, 10).value.size(), 1u);
        }
        c.breakIt(path);
        ProductionLog log(localConfig(home.path(), "S2"));
        log.submit(unit("SN-2", false));
        log.submit(unit("SN-3", false));
        ASSERT_TRUE(test::waitUntil([&] { return !log.statusText().empty(); }, kGenerous));
        EXPECT_EQ(log.close(),
                  "2 production records not written: " + path.string() + ": " + c.reason);
        c.mendIt(path);
    }
}

TEST(ProductionLog, MasksPasswordsOfConnectionStrings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgresql://line:s3cr%40t@db.example:5432/prod",
         "postgresql://line:****@db.example:5432/prod"},
        {"host=db password=secret dbname=prod", "host=db password=**** dbname=prod"},
        {"host=db PASSWORD = 'two words' user=x", "host=db PASSWORD = **** user=x"},
        {"postgres://db/prod?user=x&password=secret&sslmode=require",
         "postgres://db/prod?user=x&password=****&sslmode=require"},
        {"host=db dbname=prod", "host=db dbname=prod"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(maskConnection(in), out);
    }
}

class ProductionServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
    test::PgServer server;
    test::TempHome home;
};

// Eight stations at once, each with its own outbox: every record once on the server.
TEST_F(ProductionServer, EightStationsWriteEveryRecordOnce) {
    constexpr int kStations = 8;
    constexpr int kEach = 500;
    std::vector<std::set<std::string>> sent(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            const std::string name = "S" + std::to_string(s);
            ProductionLog log({home.path() / (name + ".db"), server.connection(), name});
            for (int i = 0; i < kEach; ++i) {
                ProductionRecord r = unit(name + "-" + std::to_string(i), i % 7 != 0);
                r.id = newRecordId();
                sent[static_cast<size_t>(s)].insert(r.id);
                log.submit(r);
            }
            EXPECT_TRUE(log.flush(180s)) << log.statusText();
            EXPECT_EQ(log.close(), "");
        });
    }
    for (auto& t : stations) {
        t.join();
    }
    ProductionLog reader({home.path() / "reader.db", server.connection(), "reader"});
    const auto all = reader.latest({}, 10 * kStations * kEach);
    ASSERT_TRUE(all.ok()) << all.error;
    EXPECT_EQ(all.value.size(), size_t{kStations * kEach});
    std::set<std::string> want, got;
    for (const auto& s : sent) {
        want.insert(s.begin(), s.end());
    }
    for (const auto& r : all.value) {
        got.insert(r.id);
    }
    EXPECT_EQ(got, want);
    const auto rep = reader.report({});
    ASSERT_TRUE(rep.ok()) << rep.error;
    EXPECT_EQ(rep.value.total.records, kStations * kEach);
    EXPECT_EQ(rep.value.perStation.size(), size_t{kStations});
}

// The server goes away halfway: the runs go on, the records wait in the station's file and
// reach the server in order once it answers again.
TEST_F(ProductionServer, RecordsWaitInTheOutboxWhileTheServerIsDown) {
    const std::string conn = server.connection() + " password=hunter2";
    ProductionLog log({home.path() / "station.db", conn, "S1"});
    std::vector<std::string> ids;
    const auto submit = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ProductionRecord r = unit("U-" + std::to_string(ids.size()), true);
            r.id = newRecordId();
            r.timeUtcMs = 1'800'000'000'000 + static_cast<int64_t>(ids.size());
            ids.push_back(r.id);
            log.submit(r);
        }
    };
    submit(20);
    ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();

    ASSERT_TRUE(server.stop());
    submit(30);
    ASSERT_TRUE(test::waitUntil(
        [&] { return log.pendingCount() == 30 && !log.statusText().empty(); }, kGenerous))
        << log.pendingCount() << " " << log.statusText();
    const std::string status = log.statusText();
    EXPECT_EQ(status.rfind("30 records pending: ", 0), 0u) << status;
    EXPECT_EQ(status.find("hunter2"), std::string::npos) << status;
    EXPECT_NE(status.find("password=****"), std::string::npos) << status;
    // Every record is in the station's own file meanwhile.
    ProductionLog local({home.path() / "station.db", "", "S1"});
    EXPECT_EQ(local.latest({}, 100).value.size(), 50u);

    ASSERT_TRUE(server.startServer()) << server.error();
    log.retryNow();
    ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();
    EXPECT_EQ(log.statusText(), "");
    const auto all = log.latest({}, 1000);
    ASSERT_TRUE(all.ok()) << all.error;
    std::vector<std::string> got;
    for (auto it = all.value.rbegin(); it != all.value.rend(); ++it) {
        got.push_back(it->id);
    }
    EXPECT_EQ(got, ids);
}

// A station stopped while the server was down sends its outbox at its next start.
TEST_F(ProductionServer, OutboxLeftAtCloseIsSentAtTheNextStart) {
    ASSERT_TRUE(server.stop());
    {
        ProductionLog log({home.path() / "station.db", server.connection(), "S1"});
        log.submit(unit("U-1", true));
        ASSERT_TRUE(test::waitUntil([&] { return !log.statusText().empty(); }, kGenerous));
        const std::string m = log.close();
        EXPECT_EQ(
            m.rfind("1 production record waits in " + (home.path() / "station.db").string(), 0), 0u)
            << m;
    }
    ASSERT_TRUE(server.startServer()) << server.error();
    ProductionLog log({home.path() / "station.db", server.connection(), "S1"});
    ASSERT_TRUE(log.flush(kGenerous)) << log.statusText();
    const auto pass = log.hasPass("U-1");
    ASSERT_TRUE(pass.ok()) << pass.error;
    EXPECT_TRUE(pass.value);
    EXPECT_EQ(log.latest({}, 10).value.size(), 1u);
}

} // namespace
} // namespace orvix::production
