/*
 * Renders reports and records as text, and checks or repairs UTF-8. reportText() picks one of
 * three layouts: CSV and JSON put the counts of every group through countsCsv() or countsJson(),
 * while the text tables are built from countsLine(). In CSV, all rows of a report share the
 * header's eight columns, whichever group they belong to. For CSV and JSON, names and status texts
 * pass through csvField() or jsonQuoted() before they join the output.
 */
#include "core/production/ProductionText.h"

#include "core/util/JsonText.h"

#include <cstdio>

namespace orvix::production {
namespace {

std::string percent(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", share * 100.0);
    return buf;
}

// Every field is quoted and inner quotes are doubled, so 5" ring becomes "5"" ring". The
// apostrophe put before a formula character stays in the file: a serial number -12 comes out as
// "'-12".
std::string csvField(std::string_view v) {
    std::string out = "\"";
    // A text a spreadsheet would run as a formula is kept as text.
    if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' ||
                       v[0] == '\r')) {
        out += '\'';
    }
    for (char c : v) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// The group name goes out without quotes, so it must hold no comma or quote. The eight fields
// follow the header line in reportText().
std::string countsCsv(std::string_view group, const ReportCounts& c) {
    return std::string(group) + "," + csvField(c.key) + "," + std::to_string(c.records) + "," +
           std::to_string(c.pass) + "," + std::to_string(c.fail) + "," + std::to_string(c.units) +
           "," + std::to_string(c.firstPass) + "," + percent(c.firstPassYield()) + "\r\n";
}

std::string countsJson(const ReportCounts& c) {
    // A fraction with four decimals: 39 of 40 first tries give 0.9750, where the table and the CSV
    // say 97.5%.
    char fpy[32];
    std::snprintf(fpy, sizeof fpy, "%.4f", c.firstPassYield());
    return "{\"key\":" + jsonQuoted(c.key) + ",\"records\":" + std::to_string(c.records) +
           ",\"pass\":" + std::to_string(c.pass) + ",\"fail\":" + std::to_string(c.fail) +
           ",\"units\":" + std::to_string(c.units) +
           ",\"first_pass\":" + std::to_string(c.firstPass) + ",\"first_pass_yield\":" + fpy + "}";
}

// The row keeps the column widths of table(). A key over 24 bytes is cut in the row and printed in
// full on a line above it, so the columns stay aligned and the name can still be read. Even counts
// of 20 characters fit in buf.
std::string countsLine(const ReportCounts& c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-24s %9lld %9lld %9lld %9lld %7s\n",
                  c.key.substr(0, 24).c_str(), static_cast<long long>(c.records),
                  static_cast<long long>(c.pass), static_cast<long long>(c.fail),
                  static_cast<long long>(c.units), percent(c.firstPassYield()).c_str());
    return c.key.size() > 24 ? c.key + "\n" + buf : std::string(buf);
}

std::string table(const char* title, const std::vector<ReportCounts>& rows) {
    char head[160];
    std::snprintf(head, sizeof head, "%-24s %9s %9s %9s %9s %7s\n", title, "records", "PASS",
                  "FAIL", "units", "FPY");
    std::string out = std::string("\n") + head;
    for (const auto& c : rows) {
        out += countsLine(c);
    }
    return out;
}

} // namespace

std::optional<ReportFormat> reportFormatFromName(std::string_view name) {
    if (name == "text") {
        return ReportFormat::Text;
    }
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    if (name == "json") {
        return ReportFormat::Json;
    }
    return std::nullopt;
}

std::string reportText(const ProductionReport& r, ReportFormat format) {
    std::string out;
    switch (format) {
    case ReportFormat::Text: {
        const ReportCounts& t = r.total;
        out = "Records: " + std::to_string(t.records) + "  PASS: " + std::to_string(t.pass) +
              "  FAIL: " + std::to_string(t.fail) + "\nUnits: " + std::to_string(t.units) +
              "  first-pass yield: " + percent(t.firstPassYield()) + " (" +
              std::to_string(t.firstPass) + " of " + std::to_string(t.units) + ")\n";
        out += "\nFailures (step, status text, count):\n";
        for (const auto& f : r.failures) {
            out += "  " + (f.step.empty() ? std::string("-") : f.step) + "  " + f.statusText +
                   "  " + std::to_string(f.count) + "\n";
        }
        out += "\nTries (tries: records):\n";
        for (const auto& n : r.tries) {
            out += "  " + std::to_string(n.tries) + ": " + std::to_string(n.records) + "\n";
        }
        out += table("hour (UTC)", r.perHour);
        out += table("chip", r.perChip);
        out += table("station", r.perStation);
        break;
    }
    case ReportFormat::Csv:
        out = "group,key,records,pass,fail,units,first_pass,first_pass_yield\r\n";
        out += countsCsv("total", r.total);
        for (const auto& c : r.perHour) {
            out += countsCsv("hour", c);
        }
        for (const auto& c : r.perChip) {
            out += countsCsv("chip", c);
        }
        for (const auto& c : r.perStation) {
            out += countsCsv("station", c);
        }
        for (const auto& n : r.tries) {
            // Five empty fields fill the row up to the header's eight columns; the number of
            // records stands in the records column.
            out +=
                "tries," + std::to_string(n.tries) + "," + std::to_string(n.records) + ",,,,,\r\n";
        }
        for (const auto& f : r.failures) {
            out += "failure," + csvField(f.step + ": " + f.statusText) + "," +
                   std::to_string(f.count) + ",,,,,\r\n";
        }
        break;
    case ReportFormat::Json: {
        const auto list = [](const std::vector<ReportCounts>& rows) {
            std::string s = "[";
            for (const auto& c : rows) {
                // s holds only the opening bracket until the first row is in, so a size above 1
                // means that a comma is due. No rows give [].
                s += (s.size() > 1 ? "," : "") + countsJson(c);
            }
            return s + "]";
        };
        // Unlike the result of list(), these two get their closing bracket only where the whole
        // object is put together below.
        std::string failures = "[", tries = "[";
        for (const auto& f : r.failures) {
            failures += (failures.size() > 1 ? "," : "") + std::string("{\"step\":") +
                        jsonQuoted(f.step) + ",\"status\":" + jsonQuoted(f.statusText) +
                        ",\"count\":" + std::to_string(f.count) + "}";
        }
        for (const auto& n : r.tries) {
            tries += (tries.size() > 1 ? "," : "") + std::string("{\"tries\":") +
                     std::to_string(n.tries) + ",\"records\":" + std::to_string(n.records) + "}";
        }
        out = "{\"total\":" + countsJson(r.total) + ",\"failures\":" + failures +
              "],\"tries\":" + tries + "],\"per_hour\":" + list(r.perHour) +
              ",\"per_chip\":" + list(r.perChip) + ",\"per_station\":" + list(r.perStation) + "}\n";
        break;
    }
    }
    return out;
}

std::string recordsCsvHeader() {
    return "record_id,time,station,access_level,chip,operation,image_file,image_size,"
           "image_checksum,image_sha256,serial,result,failed_step,status_text,ringcon,tries,"
           "duration_ms\r\n";
}

// The fields stand in the order of recordsCsvHeader(), so a new column has to be added to both.
std::string recordCsv(const ProductionRecord& r) {
    // The values are joined by blanks, so 0x0A and 0xFF become 0A FF; hex digits and blanks need
    // no quoting.
    std::string ring;
    char hex[8];
    for (uint8_t b : r.ringCon) {
        std::snprintf(hex, sizeof hex, "%s%02X", ring.empty() ? "" : " ", b);
        ring += hex;
    }
    std::string checksum;
    if (r.imageChecksum) {
        std::snprintf(hex, sizeof hex, "0x%04X", *r.imageChecksum);
        checksum = hex;
    }
    // A missing serial number leaves its field bare, while an empty one is written as "", so the
    // two stay distinct. A missing image size or checksum is bare as well.
    return r.id + "," + formatRecordTime(r.timeUtcMs, r.utcOffsetMinutes) + "," +
           csvField(r.station) + "," + std::to_string(r.accessLevel) + "," + csvField(r.chip) +
           "," + std::string(operationName(r.operation)) + "," + csvField(r.imageFile) + "," +
           (r.imageSize ? std::to_string(*r.imageSize) : "") + "," + checksum + "," +
           r.imageSha256 + "," + (r.serial ? csvField(*r.serial) : "") + "," +
           (r.pass ? "PASS" : "FAIL") + "," + csvField(r.failedStep) + "," +
           csvField(r.statusText) + "," + ring + "," + std::to_string(r.tries) + "," +
           std::to_string(r.durationMs) + "\r\n";
}

// A sequence length of 0 marks a place where no well-formed sequence starts. Empty text counts as
// valid.
bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            // U+FFFD takes three bytes and only one input byte is skipped, so reading picks up
            // again at the very next byte: the bytes 41 FF 42 become A, U+FFFD, B and grow from 3
            // bytes to 5. The reserved size is therefore only a starting point.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace orvix::production
