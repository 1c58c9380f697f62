/*
 * Rebuilds samples from recorded text. The file is read whole, its bytes go through the parser one
 * by one, and the values land in a buffer that outlives the record; a record's end copies the
 * first kChannels slots to the sink.
 */
#include "core/graph/RecReplay.h"

#include "core/util/InputFile.h"
#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace orvix::graph {

void RecReplayer::feed(char c, const SampleSink& sink) {
    switch (parser_.feed(c)) {
    case RecParser::Event::Value:
        valueSeen_ = true;
        if (parser_.index() < values_.size()) {
            values_[static_cast<std::size_t>(parser_.index())] = parser_.value();
        }
        break;
    case RecParser::Event::RecordEnd: {
        // The exchange clears the flag as it reads it, so "$0001##" counts one record, not two.
        if (!std::exchange(valueSeen_, false)) {
            break;
        }
        ++records_;
        if (sink) {
            Sample s;
            std::copy_n(values_.begin(), kChannels, s.begin());
            sink(s);
        }
        break;
    }
    case RecParser::Event::None:
        // A '$' inside an open record restarts it: values already stored stay in their slots but
        // no longer earn a sample.
        if (c == '$') {
            valueSeen_ = false;
        }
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
    std::string text;
    if (!readWholeFile(path, kMaxRecFileBytes, text, &r.error)) {
        return r;
    }
    const uint64_t length = text.size();
    r.opened = true;
    if (progress) {
        progress(0);
    }
    RecReplayer replayer(values);
    int lastPermille = 0;
    for (uint64_t read = 0; read < length;) {
        if (stop.stop_requested()) {
            r.stopped = true;
            break;
        }
        replayer.feed(text[read], sink);
        ++read;
        if (progress) {
            // Runs from 0 to 1000. With 4000 bytes it changes every 4 bytes, so the callback is
            // spared the calls between.
            const int permille = static_cast<int>(read * 1000 / length);
            if (permille != lastPermille) {
                lastPermille = permille;
                progress(permille);
            }
        }
    }
    // Also reached after a stop, so the values of a half-read record are carried over too.
    values = replayer.values();
    r.samples = replayer.records();
    return r;
}

} // namespace orvix::graph
