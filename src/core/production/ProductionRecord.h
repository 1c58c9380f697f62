#pragma once
// One production record: what a station did to one unit, as the line's database keeps it. The
// HEX write tool and the ISP CON judgement fill what they know of a run; the front end adds the
// serial number and access level; the production log adds the record id, the station and the
// number of tries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::production {

enum class Operation { Write, RingCal, RingRead, ConJudge };

// The names stored in the database and accepted by filters: "write", "ringcal", "ringread",
// "con".
std::string_view operationName(Operation op);
std::optional<Operation> operationFromName(std::string_view name);

struct ProductionRecord {
    // Unique over every station and every database (random 128 bits as 32 hex digits); what
    // makes sending the outbox again harmless. Filled by the production log when empty.
    std::string id;
    // When the run ended: milliseconds since 1970-01-01 UTC, and the station's offset from UTC
    // at that moment in minutes (east positive).
    int64_t timeUtcMs = 0;
    int utcOffsetMinutes = 0;
    // Filled by the production log from its setting when empty.
    std::string station;
    int accessLevel = 0; // 0 none, 1 user, 2 administrator
    std::string chip;    // chip model name
    Operation operation = Operation::Write;
    // The image: file name (without its folder), size in bytes, the tool's ImageChecksum and the
    // SHA-256 of the file as 64 lower-case hex digits. Empty / absent when the run had no image.
    std::string imageFile;
    std::optional<uint64_t> imageSize;
    std::optional<uint32_t> imageChecksum;
    std::string imageSha256;
    // The unit's serial number; nullopt when none was given. Stored exactly as given.
    std::optional<std::string> serial;
    bool pass = false;
    // The step that failed (empty on PASS) and the status text the station showed at the end.
    std::string failedStep;
    std::string statusText;
    // The RingCon / CON values read, in the order they were read (empty when none were).
    std::vector<uint8_t> ringCon;
    // Runs of this unit since its last PASS, this one included (1 = first try). Filled by the
    // production log.
    int tries = 1;
    int64_t durationMs = 0;
};

// Where a run hands its record. Called once at the end of a run on the run's worker thread; it
// must return at once (the production log only queues the record).
using RecordSink = std::function<void(ProductionRecord)>;

// Steps a run can fail in (the failedStep values the tools use).
inline constexpr std::string_view kStepImage = "image";
inline constexpr std::string_view kStepCompile = "compile";
inline constexpr std::string_view kStepPort = "port";
inline constexpr std::string_view kStepRingCon = "ringcon";
inline constexpr std::string_view kStepErase = "erase";
inline constexpr std::string_view kStepProgram = "program";
inline constexpr std::string_view kStepVerify = "verify";
inline constexpr std::string_view kStepRingCal = "ringcal";
inline constexpr std::string_view kStepRead = "read";
inline constexpr std::string_view kStepCon = "con";
inline constexpr std::string_view kStepStopped = "stopped";

// Now, as a record's time and offset.
void stampNow(ProductionRecord& r);
// A new record id.
std::string newRecordId();
// "2026-12-13T14:05:09.123+01:00" from a record's time and offset.
std::string formatRecordTime(int64_t timeUtcMs, int utcOffsetMinutes);
// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.mmm]]" with an optional "Z" or "+HH:MM"/"-HH:MM"
// (local time of this machine when none) into milliseconds since 1970 UTC; nullopt when it is
// not such a time.
std::optional<int64_t> parseRecordTime(std::string_view text);
// SHA-256 of a file as 64 lower-case hex digits; empty when the file cannot be read.
std::string sha256OfFile(const std::string& path);

} // namespace orvix::production
