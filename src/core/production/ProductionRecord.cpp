/*
 * Gives production records their identity, time stamp and file hash, and turns times and operation
 * names into text and back. A record's time is kept as UTC milliseconds plus the local offset in
 * minutes: stampNow() takes both from the clock, formatRecordTime() writes them as wall-clock
 * text, and parseRecordTime() reads such text back to UTC milliseconds without keeping the offset.
 * The parser walks the text with one shared position that digits() and expect() move forward.
 */
#include "core/production/ProductionRecord.h"

#include "core/util/InputFile.h"
#include "core/util/LibCrypto.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace orvix::production {
namespace {

// Indexed by the value of Operation, so the order must match the enum. The database stores these
// names, and recordFromRow() reads a name it does not find here as a write.
constexpr std::array<std::string_view, 4> kOperationNames = {"write", "ringcal", "ringread", "con"};

std::string hexOf(const unsigned char* data, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

int offsetMinutesAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

// Reads `n` decimal digits at `pos`; false when they are not there.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
    if (pos + n > s.size()) {
        return false;
    }
    const auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + n, out);
    // from_chars stops at the first character that does not belong to the number, so "1x" for two
    // digits ends early and is refused.
    if (ec != std::errc() || p != s.data() + pos + n) {
        return false;
    }
    pos += n;
    return true;
}

// Leaves pos alone on a mismatch, so the parser can try optional parts one after the other.
bool expect(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

} // namespace

std::string_view operationName(Operation op) {
    return kOperationNames[static_cast<size_t>(op)];
}

std::optional<Operation> operationFromName(std::string_view name) {
    for (size_t i = 0; i < kOperationNames.size(); ++i) {
        if (kOperationNames[i] == name) {
            return static_cast<Operation>(i);
        }
    }
    return std::nullopt;
}

void stampNow(ProductionRecord& r) {
    const auto now = std::chrono::system_clock::now();
    r.timeUtcMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    r.utcOffsetMinutes = offsetMinutesAt(std::chrono::system_clock::to_time_t(now));
}

std::string newRecordId() {
    std::array<unsigned char, 16> bytes{};
    const auto& crypto = libCrypto();
    if (!crypto.ok || crypto.fn.RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The id only has to be unique, not secret: fall back to the system's random device.
        std::random_device rd;
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(rd());
        }
    }
    return hexOf(bytes.data(), bytes.size());
}

std::string formatRecordTime(int64_t timeUtcMs, int utcOffsetMinutes) {
    const int64_t localMs = timeUtcMs + int64_t{utcOffsetMinutes} * 60000;
    int64_t secs = localMs / 1000;
    int64_t ms = localMs % 1000;
    // Division rounds toward zero, so a time before 1970 needs a borrowed second: -1 ms becomes
    // second -1 and 999 ms, which is 23:59:59.999 of the day before.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int off = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms), utcOffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
    return buf;
}

std::optional<int64_t> parseRecordTime(std::string_view s) {
    size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, d)) {
        return std::nullopt;
    }
    if (expect(s, pos, 'T') || expect(s, pos, ' ')) {
        if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi)) {
            return std::nullopt;
        }
        if (expect(s, pos, ':')) {
            if (!digits(s, pos, 2, sec)) {
                return std::nullopt;
            }
            if (expect(s, pos, '.') && !digits(s, pos, 3, ms)) {
                return std::nullopt;
            }
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) {
        return std::nullopt;
    }
    const int64_t wallMs =
        ((daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 +
         mi) *
            60000 +
        int64_t{sec} * 1000 + ms;
    if (pos == s.size()) {
        // No zone: this machine's local time at that wall-clock time.
        const std::time_t guess = static_cast<std::time_t>(wallMs / 1000);
        // The offset is looked up twice because the first look takes the wall time for UTC and can
        // land beyond a clock change. Where the offset goes from 60 to 120 at 01:00 UTC, wall time
        // 01:30 first finds 120, then looks at 23:30 UTC and finds 60, which gives the right 00:30
        // UTC.
        const int off = offsetMinutesAt(guess - offsetMinutesAt(guess) * 60);
        return wallMs - int64_t{off} * 60000;
    }
    if (expect(s, pos, 'Z')) {
        return pos == s.size() ? std::optional<int64_t>(wallMs) : std::nullopt;
    }
    const bool minus = s[pos] == '-';
    if (!expect(s, pos, '+') && !expect(s, pos, '-')) {
        return std::nullopt;
    }
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) ||
        pos != s.size() || oh > 14 || om > 59) {
        return std::nullopt;
    }
    const int64_t off = (int64_t{oh} * 60 + om) * 60000;
    // A zone east of UTC is ahead of it, so its offset comes off: 14:05+01:00 is 13:05 UTC.
    return minus ? wallMs + off : wallMs - off;
}

// The result is also empty when the crypto library is not usable, so callers cannot tell that from
// an unreadable file.
std::string sha256OfFile(const std::string& path) {
    std::string content;
    if (path.empty() || !readWholeFile(path, kMaxHexFileBytes, content)) {
        return {};
    }
    const auto& crypto = libCrypto();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!crypto.ok || crypto.fn.EVP_Digest(content.data(), content.size(), digest, &len,
                                           crypto.fn.EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return hexOf(digest, len);
}

} // namespace orvix::production
