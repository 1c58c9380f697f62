#pragma once
// Replaying a .rec recording into chart buffers.
#include "core/graph/ChartTypes.h"
#include "core/graph/RecFormat.h"
#include "core/graph/XlsFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvix::graph {

// Receives the sample formed at the end of every record (the first 32 value slots).
using SampleSink = std::function<void(const Sample&)>;

// Turns recording bytes into samples. Each record writes its values into the slots 0, 1, 2 ...
// of a 64-slot value buffer; slots a record does not reach keep what they held (from the
// previous record or the last live sample). Values after the 64th of a record have no slot
// and are skipped, so an over-long line can never write past the buffer.
class RecReplayer {
public:
    explicit RecReplayer(const GraphValues& initial = {}) : values_(initial) {}

    // Feeds one byte; calls sink at the end of every record that carried at least one value. A
    // '#' that ends no such record adds nothing: every sample costs the charts far more memory
    // than its bytes in the file, so a file of bare '#' must not become millions of samples.
    void feed(char c, const SampleSink& sink);
    void feed(std::string_view bytes, const SampleSink& sink);

    const GraphValues& values() const { return values_; }
    uint64_t records() const { return records_; }

private:
    RecParser parser_{4};
    GraphValues values_;
    uint64_t records_ = 0;
    bool valueSeen_ = false; // the open record has carried a value
};

struct ReplayOutcome {
    bool opened = false;  // the file could be opened
    bool stopped = false; // the stop token ended the load early
    uint64_t samples = 0; // samples handed to the sink
    std::string error;
};

// Loads a recording byte by byte. values is the value buffer carried from one record (and
// one replay or live sample) to the next; it holds the last state when the call returns.
ReplayOutcome replayRecFile(const std::filesystem::path& path, GraphValues& values,
                            const SampleSink& sink, const ProgressSink& progress = {},
                            std::stop_token stop = {});

} // namespace orvix::graph
