/*
 * Turns a recording or an Intel HEX text into another text form, in memory or from file to file.
 * The HEX forms share one writer protocol: begin() once, feed() for each character until it
 * returns false, then end(), all appending to a string the caller owns. convertWith drives a
 * writer over a text in memory and streamText drives it block by block into an output file, so
 * both give the same bytes. Recordings are handed to the graph functions instead. One table ties
 * each conversion to its name and extension.
 */
#include "core/gen/FileConversions.h"

#include "core/graph/DatedPath.h"
#include "core/util/Format.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvix::gen {

namespace {

constexpr std::string_view kCHead = "\n#include \"hex.h\"\nunsigned char code hexArry[] = {\n";
constexpr std::string_view kCTail = "};\n";
constexpr std::string_view kAsmTail = "end\n";
constexpr uint32_t kEndOfFileType = 0x01;

constexpr char kLowerHex[] = "0123456789abcdef";

// "0x%2.2x" without the formatter: these lines are written once per input byte.
void appendByte(std::string& out, uint8_t v, bool comma) {
    // The array has no terminating zero, so append is given the length: 0x3a becomes "0x3a," with
    // five characters and "0x3a" with four.
    const char text[5] = {'0', 'x', kLowerHex[v >> 4], kLowerHex[v & 0xF], ','};
    out.append(text, comma ? 5 : 4);
}

// Leading hexadecimal digits of a token, as the base-16 string conversion reads them.
uint32_t tokenValue(const char* t, int n) {
    // "1G" gives 1 and "G1" gives 0. Callers pass two or four characters, so the value stays below
    // 0x10000.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = hexDigit(t[i]);
        if (d < 0) {
            break;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// The boot-loader assembler: a character-driven record reader that writes a CSEG line per
// record and a db line per data byte, and stops at the end-of-file record.
class AsmWriter {
public:
    void begin(std::string& out) { out.push_back('\n'); }

    // False once the end-of-file record was met: the rest of the input is not read.
    bool feed(char c, std::string& out) {
        // A colon restarts the reader from any state, so a record cut short is given up and the
        // next one is read from its length field.
        if (c == ':') {
            state_ = State::Length;
            tokenLen_ = 0;
            return true;
        }
        // A line end drops an unfinished token. CR leaves no trace, while LF is copied, which puts
        // a blank line after each record's db lines.
        if (c == '\r' || c == '\n') {
            state_ = State::Idle;
            tokenLen_ = 0;
            if (c == '\n') {
                out.push_back('\n');
            }
            return true;
        }
        if (state_ == State::Idle) {
            return true; // checksum digits and anything outside a record
        }
        // Each state resets the token through next() at two or four characters, which keeps it
        // inside the four-character array.
        token_[tokenLen_++] = c;
        // ":02001000AABB89" gives "CSEG AT 0x0010", "db 0xaa" and "db 0xbb". The second byte
        // brings count_ up to length_, so the state falls to Idle and the checksum 89 is skipped.
        switch (state_) {
        case State::Length:
            if (tokenLen_ == 2) {
                length_ = tokenValue(token_, 2);
                next(State::Address);
            }
            break;
        case State::Address:
            if (tokenLen_ == 4) {
                // The line is only held back here: the type comes next, and an end-of-file record
                // must not open a segment.
                cseg_ = strFormat("CSEG AT 0x%4.4x\n", tokenValue(token_, 4));
                count_ = 0;
                next(State::Type);
            }
            break;
        case State::Type:
            if (tokenLen_ == 2) {
                if (tokenValue(token_, 2) == kEndOfFileType) {
                    // The token is not reset on this path, so the caller must not feed the writer
                    // again; only end() may follow.
                    return false;
                }
                out += cseg_;
                // A record without data bytes has no db lines; its checksum is not data.
                next(length_ == 0 ? State::Idle : State::Data);
            }
            break;
        case State::Data:
            if (tokenLen_ == 2) {
                out += "db ";
                appendByte(out, static_cast<uint8_t>(tokenValue(token_, 2)), false);
                out.push_back('\n');
                next(++count_ >= length_ ? State::Idle : State::Data);
            }
            break;
        case State::Idle:
            break;
        }
        return true;
    }

    void end(std::string& out) { out += kAsmTail; }

private:
    enum class State { Idle, Length, Address, Type, Data };
    void next(State s) {
        state_ = s;
        tokenLen_ = 0;
    }

    State state_ = State::Idle;
    char token_[4] = {};
    int tokenLen_ = 0;
    uint32_t length_ = 0;
    uint32_t count_ = 0;
    std::string cseg_;
};

// Every input byte as its code, one output line per input line.
class AscWriter {
public:
    void begin(std::string& out) { out.push_back('\n'); }
    bool feed(char c, std::string& out) {
        appendByte(out, static_cast<uint8_t>(c), true);
        if (c == '\n') {
            out.push_back('\n');
        }
        return true;
    }
    void end(std::string&) {}
};

// The records' bytes as a C array. The last byte of a file that ends with CR LF goes without a
// comma; the byte two characters before the end waits for those two to be seen.
class CWriter {
public:
    explicit CWriter(uint64_t length) : length_(length) {}

    void begin(std::string& out) { out += kCHead; }
    bool feed(char c, std::string& out) {
        // Counted before the character is used, so length_ - read_ is the number of characters
        // still to come.
        ++read_;
        if (pending_) {
            // While a byte waits, the characters after it are parked here so that they cannot
            // reach the output ahead of it.
            tail_[tailLen_++] = c;
            if (tailLen_ == 2) {
                flushPending(out);
            }
            return true;
        }
        take(c, out);
        return true;
    }
    void end(std::string& out) {
        flushPending(out);
        out += kCTail;
    }

private:
    void take(char c, std::string& out) {
        if (c == '\r' || c == ':') {
            return;
        }
        if (c == '\n') {
            out.push_back('\n');
            return;
        }
        token_[tokenLen_++] = c;
        if (tokenLen_ == 2) {
            tokenLen_ = 0;
            const auto v = static_cast<uint8_t>(tokenValue(token_, 2));
            // In ":00000001FF\r\n", 13 characters long, FF is complete at the 11th, two remain,
            // and it has to wait. The first test keeps the unsigned subtraction from wrapping.
            if (length_ >= read_ && length_ - read_ == 2) {
                pending_ = true;
                pendingValue_ = v;
                tailLen_ = 0;
            } else {
                appendByte(out, v, true);
            }
        }
    }
    // Two characters after the byte, or the end of the input: only CR LF drops the comma.
    void flushPending(std::string& out) {
        if (!pending_) {
            return;
        }
        pending_ = false;
        const bool crlf = tailLen_ == 2 && tail_[0] == '\r' && tail_[1] == '\n';
        appendByte(out, pendingValue_, !crlf);
        // The parked characters are replayed in order, so an LF still gives its line break and two
        // digits still give a byte of their own. The whole input has been counted by then, so none
        // of them can start another wait.
        for (int i = 0; i < tailLen_; ++i) {
            take(tail_[i], out);
        }
        tailLen_ = 0;
    }

    uint64_t length_;
    uint64_t read_ = 0;
    char token_[2] = {};
    int tokenLen_ = 0;
    bool pending_ = false;
    uint8_t pendingValue_ = 0;
    char tail_[2] = {};
    int tailLen_ = 0;
};

// Converts the whole input text block by block into `dst`; a Stop abandons the output, so no
// partial file is left.
template <class Writer>
ConversionOutcome streamText(Writer& w, std::string_view src, OutputFile& dst,
                             const graph::ProgressSink& progress, std::stop_token stop) {
    constexpr size_t kBlock = 64 * 1024;
    const uint64_t length = src.size();
    ConversionOutcome r;
    std::string buf;
    // The code list grows most, with five characters per input byte. One block of it and a
    // remainder smaller than a block fit in six blocks, line feeds aside; the string still grows
    // if needed.
    buf.reserve(kBlock * 6);
    w.begin(buf);
    uint64_t read = 0;
    int lastPermille = -1;
    bool more = true;
    auto flush = [&] {
        // Lines are counted from the buffer just before it is emptied, so each line feed counts
        // once, those of begin() and end() included.
        r.lines += static_cast<uint64_t>(std::count(buf.begin(), buf.end(), '\n'));
        const bool written = dst.write(buf);
        buf.clear();
        return written;
    };
    while (more && read < length) {
        // Checked once per block, so a stop takes effect within 64 KiB of input.
        if (stop.stop_requested()) {
            r.stopped = true;
            dst.abandon();
            return r;
        }
        const auto got = static_cast<size_t>(std::min<uint64_t>(kBlock, length - read));
        for (size_t i = 0; i < got && more; ++i) {
            more = w.feed(src[read + i], buf);
        }
        // The whole block counts as read even if the writer finished inside it.
        read += got;
        if (progress) {
            // The loop runs only while read < length, so length is not zero here. The observer is
            // called only when the value changes.
            const int permille = static_cast<int>(read * 1000 / length);
            if (permille != lastPermille) {
                lastPermille = permille;
                progress(permille);
            }
        }
        if (buf.size() >= kBlock && !flush()) {
            r.error = dst.error();
            return r;
        }
    }
    // Also reached when the writer ended the input early, so the closing text follows the last
    // record either way.
    w.end(buf);
    if (!flush() || !dst.commit()) {
        r.error = dst.error();
        return r;
    }
    r.ok = true;
    // An empty input never enters the loop, and an early end-of-file record can leave it below
    // 1000; both still report completion.
    if (r.ok && progress && lastPermille != 1000) {
        progress(1000);
    }
    return r;
}

template <class Writer> std::string convertWith(Writer w, std::string_view in) {
    std::string out;
    w.begin(out);
    for (char c : in) {
        if (!w.feed(c, out)) {
            break;
        }
    }
    w.end(out);
    return out;
}

struct Named {
    Conversion kind;
    std::string_view name;
    std::string_view ext;
};
// The two recording conversions share "xls", so an extension does not identify a conversion, while
// a name does.
constexpr Named kNames[] = {
    {Conversion::XlsInt, "xls-int", "xls"},
    {Conversion::XlsByte, "xls-byte", "xls"},
    {Conversion::Asm, "asm", "asm"},
    {Conversion::Asc, "asc", "asc"},
    {Conversion::C, "c", "c"},
};

} // namespace

std::string_view conversionExtension(Conversion kind) {
    for (const Named& n : kNames) {
        if (n.kind == kind) {
            return n.ext;
        }
    }
    return {};
}

std::string_view conversionName(Conversion kind) {
    for (const Named& n : kNames) {
        if (n.kind == kind) {
            return n.name;
        }
    }
    return {};
}

std::optional<Conversion> conversionByName(std::string_view name) {
    for (const Named& n : kNames) {
        if (n.name == name) {
            return n.kind;
        }
    }
    return std::nullopt;
}

std::filesystem::path conversionOutputPath(const std::filesystem::path& in, Conversion kind,
                                           const std::tm& t) {
    std::filesystem::path p = in;
    // += extends the file name itself, where / would start a new path component.
    p += graph::formatTime(graph::kDatedFileFormat, t) + "." +
         std::string(conversionExtension(kind));
    return p;
}

std::string convertText(std::string_view in, Conversion kind) {
    switch (kind) {
    case Conversion::XlsInt:
        return graph::convertRecText(in, graph::RecConversion::Integer);
    case Conversion::XlsByte:
        return graph::convertRecText(in, graph::RecConversion::Byte);
    case Conversion::Asm:
        return convertWith(AsmWriter{}, in);
    case Conversion::Asc:
        return convertWith(AscWriter{}, in);
    case Conversion::C:
        return convertWith(CWriter{in.size()}, in);
    }
    return {};
}

ConversionOutcome convertFile(const std::filesystem::path& in, const std::filesystem::path& out,
                              Conversion kind, const graph::ProgressSink& progress,
                              std::stop_token stop) {
    if (kind == Conversion::XlsInt || kind == Conversion::XlsByte) {
        return graph::convertRecFile(in, out,
                                     kind == Conversion::XlsInt ? graph::RecConversion::Integer
                                                                : graph::RecConversion::Byte,
                                     progress, stop);
    }
    ConversionOutcome r;
    std::string src;
    // The input is read in full before the output is opened, so an unreadable input leaves `out`
    // untouched.
    if (!readWholeFile(in, kMaxHexFileBytes, src, &r.error)) {
        return r;
    }
    OutputFile dst;
    if (!dst.open(out, OutputOptions::from(in))) {
        r.error = dst.error();
        return r;
    }
    switch (kind) {
    case Conversion::Asm: {
        AsmWriter w;
        return streamText(w, src, dst, progress, stop);
    }
    case Conversion::Asc: {
        AscWriter w;
        return streamText(w, src, dst, progress, stop);
    }
    // Only Conversion::C gets here. The writer needs the exact input size to find the byte two
    // characters before the end.
    default: {
        CWriter w(src.size());
        return streamText(w, src, dst, progress, stop);
    }
    }
}

} // namespace orvix::gen
