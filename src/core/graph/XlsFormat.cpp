/*
 * Writes samples and recordings as tab-separated text. Both routes start with the same header line
 * and format numbers through appendXlsValue; stored samples are looped over directly, while
 * recording text goes through a parser whose events become cells and line ends. The file
 * conversion works in blocks, so that it can stop, report progress and write out its buffer
 * between them, and it succeeds only once the output is committed.
 */
#include "core/graph/XlsFormat.h"

#include "core/graph/DatedPath.h"
#include "core/graph/RecFormat.h"

#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace orvix::graph {

namespace {

// Appends to the caller's text and keeps the parser state itself, so a value or record may begin
// in one block and end in the next.
class RecToXls {
public:
    explicit RecToXls(RecConversion mode) : parser_(mode == RecConversion::Byte ? 2 : 4) {}

    void feed(char c, std::string& out) {
        switch (parser_.feed(c)) {
        case RecParser::Event::Value:
            appendXlsValue(out, parser_.value());
            break;
        // Every '#' ends a line, even without values before it: "##" gives two empty lines, where
        // the replay would give no sample.
        case RecParser::Event::RecordEnd:
            out.push_back('\n');
            ++lines_;
            break;
        case RecParser::Event::None:
            break;
        }
    }
    uint64_t lines() const { return lines_; }

private:
    RecParser parser_;
    uint64_t lines_ = 0;
};

} // namespace

std::string xlsHeaderLine() {
    std::string h;
    for (int i = 0; i < 8; ++i) {
        h += "REL" + std::to_string(i) + "\t";
    }
    for (int i = 0; i < 8; ++i) {
        h += "BASE" + std::to_string(i) + "\t";
    }
    for (int i = 0; i < 16; ++i) {
        h += "CH" + std::to_string(i % 8) + "\t";
    }
    h += "DATE\tTIMER\t\n";
    return h;
}

void appendXlsValue(std::string& out, uint32_t value) {
    // The largest 32-bit value, 4294967295, has 10 digits, so the conversion cannot run out of
    // room and its error code is not checked.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
    out.push_back('\t');
}

std::string samplesToXls(const std::vector<Sample>& samples) {
    std::string out = xlsHeaderLine();
    // Six characters per value cover five digits and the TAB; line ends and longer values are left
    // to the string's own growth.
    out.reserve(out.size() + samples.size() * kChannels * 6);
    for (const Sample& s : samples) {
        for (uint32_t v : s) {
            appendXlsValue(out, v);
        }
        out.push_back('\n');
    }
    return out;
}

bool writeSamplesXls(const std::filesystem::path& path, const std::vector<Sample>& samples,
                     std::string* error) {
    return writeFileContent(path, samplesToXls(samples), error);
}

std::string convertRecText(std::string_view rec, RecConversion mode) {
    std::string out = xlsHeaderLine();
    RecToXls conv(mode);
    for (char c : rec) {
        conv.feed(c, out);
    }
    return out;
}

ConversionOutcome convertRecFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 RecConversion mode, const ProgressSink& progress,
                                 std::stop_token stop) {
    ConversionOutcome r;
    std::string text;
    if (!readWholeFile(in, kMaxRecFileBytes, text, &r.error)) {
        return r;
    }
    OutputFile dst;
    if (!dst.open(out, OutputOptions::from(in))) {
        r.error = dst.error();
        return r;
    }
    constexpr std::size_t kBlock = 64 * 1024;
    const uint64_t length = text.size();
    std::string buf = xlsHeaderLine();
    RecToXls conv(mode);
    uint64_t read = 0;
    // Starts at -1 so that the first block always reports, whatever its figure.
    int lastPermille = -1;
    while (read < length) {
        // A Stop leaves no partial file behind: dst is abandoned on return.
        if (stop.stop_requested()) {
            r.stopped = true;
            return r;
        }
        const auto end = std::min<uint64_t>(read + kBlock, length);
        for (; read < end; ++read) {
            conv.feed(text[read], buf);
        }
        if (progress) {
            const int permille = static_cast<int>(read * 1000 / length);
            if (permille != lastPermille) {
                lastPermille = permille;
                progress(permille);
            }
        }
        // Output can outgrow its input (in byte mode "FF" becomes "255" and a TAB), so buf may be
        // well past kBlock here. A smaller rest waits for a later block or the final write.
        if (buf.size() >= kBlock) {
            if (!dst.write(buf)) {
                r.error = dst.error();
                return r;
            }
            buf.clear();
        }
    }
    r.lines = conv.lines();
    // Writes what the loop left in buf; for a recording without bytes that is the header alone.
    if (!dst.write(buf) || !dst.commit()) {
        r.error = dst.error();
        return r;
    }
    r.ok = true;
    return r;
}

std::filesystem::path conversionOutputPath(const std::filesystem::path& in, const std::tm& t) {
    std::filesystem::path p = in;
    p += formatTime(kDatedFileFormat, t) + ".xls";
    return p;
}

} // namespace orvix::graph
