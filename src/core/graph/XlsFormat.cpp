#include "core/graph/XlsFormat.h"

#include "core/graph/DatedPath.h"
#include "core/graph/RecFormat.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

namespace orvix::graph {

namespace {

class RecToXls {
public:
    explicit RecToXls(RecConversion mode) : parser_(mode == RecConversion::Byte ? 2 : 4) {}

    void feed(char c, std::string& out) {
        switch (parser_.feed(c)) {
        case RecParser::Event::Value:
            appendXlsValue(out, parser_.value());
            break;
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

std::string errnoText(const std::filesystem::path& p, const char* what) {
    return p.string() + ": " + what + " (" + std::strerror(errno) + ")";
}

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
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
    out.push_back('\t');
}

std::string samplesToXls(const std::vector<Sample>& samples) {
    std::string out = xlsHeaderLine();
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
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        if (error) {
            *error = errnoText(path, "cannot create the file");
        }
        return false;
    }
    const std::string text = samplesToXls(samples);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.close();
    if (!f) {
        if (error) {
            *error = errnoText(path, "cannot write the file");
        }
        return false;
    }
    return true;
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
    std::ifstream src(in, std::ios::binary);
    if (!src) {
        r.error = errnoText(in, "cannot open the recording");
        return r;
    }
    std::error_code ec;
    const uint64_t length = std::filesystem::file_size(in, ec);
    if (ec) {
        r.error = in.string() + ": " + ec.message();
        return r;
    }
    std::ofstream dst(out, std::ios::binary | std::ios::trunc);
    if (!dst) {
        r.error = errnoText(out, "cannot create the file");
        return r;
    }
    std::string buf = xlsHeaderLine();
    RecToXls conv(mode);
    char chunk[64 * 1024];
    uint64_t read = 0;
    int lastPermille = -1;
    while (src && !r.stopped) {
        src.read(chunk, sizeof chunk);
        const std::streamsize got = src.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            if (stop.stop_requested()) {
                r.stopped = true;
                break;
            }
            ++read;
            conv.feed(chunk[i], buf);
            if (progress && length > 0) {
                const int permille = static_cast<int>(read * 1000 / length);
                if (permille != lastPermille) {
                    lastPermille = permille;
                    progress(permille);
                }
            }
        }
        if (buf.size() >= sizeof chunk) {
            dst.write(buf.data(), static_cast<std::streamsize>(buf.size()));
            buf.clear();
        }
        if (got == 0) {
            break;
        }
    }
    dst.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    dst.close();
    r.lines = conv.lines();
    if (!dst) {
        r.error = errnoText(out, "cannot write the file");
        return r;
    }
    if (src.bad()) {
        r.error = errnoText(in, "cannot read the recording");
        return r;
    }
    r.ok = !r.stopped;
    return r;
}

std::filesystem::path conversionOutputPath(const std::filesystem::path& in, const std::tm& t) {
    std::filesystem::path p = in;
    p += formatTime(kDatedFileFormat, t) + ".xls";
    return p;
}

} // namespace orvix::graph
