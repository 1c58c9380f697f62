#include "core/graph/RecReplay.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace orvix::graph {

void RecReplayer::feed(char c, const SampleSink& sink) {
    switch (parser_.feed(c)) {
    case RecParser::Event::Value:
        if (parser_.index() < values_.size()) {
            values_[static_cast<std::size_t>(parser_.index())] = parser_.value();
        }
        break;
    case RecParser::Event::RecordEnd: {
        ++records_;
        if (sink) {
            Sample s;
            std::copy_n(values_.begin(), kChannels, s.begin());
            sink(s);
        }
        break;
    }
    case RecParser::Event::None:
        break;
    }
}

void RecReplayer::feed(std::string_view bytes, const SampleSink& sink) {
    for (char c : bytes) {
        feed(c, sink);
    }
}

ReplayOutcome replayRecFile(const std::filesystem::path& path, GraphValues& values,
                            const SampleSink& sink, const ProgressSink& progress,
                            std::stop_token stop) {
    ReplayOutcome r;
    std::ifstream src(path, std::ios::binary);
    if (!src) {
        r.error = path.string() + ": cannot open the recording (" + std::strerror(errno) + ")";
        return r;
    }
    std::error_code ec;
    const uint64_t length = std::filesystem::file_size(path, ec);
    if (ec) {
        r.error = path.string() + ": " + ec.message();
        return r;
    }
    r.opened = true;
    if (progress) {
        progress(0);
    }
    RecReplayer replayer(values);
    char chunk[64 * 1024];
    uint64_t read = 0;
    int lastPermille = 0;
    while (src && !r.stopped) {
        src.read(chunk, sizeof chunk);
        const std::streamsize got = src.gcount();
        if (got <= 0) {
            break;
        }
        for (std::streamsize i = 0; i < got; ++i) {
            if (stop.stop_requested()) {
                r.stopped = true;
                break;
            }
            ++read;
            replayer.feed(chunk[i], sink);
            if (progress && length > 0) {
                const int permille = static_cast<int>(read * 1000 / length);
                if (permille != lastPermille) {
                    lastPermille = permille;
                    progress(permille);
                }
            }
        }
    }
    if (src.bad()) {
        r.error = path.string() + ": cannot read the recording";
    }
    values = replayer.values();
    r.samples = replayer.records();
    return r;
}

} // namespace orvix::graph
