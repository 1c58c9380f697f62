#pragma once
// The sample buffer and display settings behind one multi-line chart.
//
// Threads: AddItem, RequestClear, GetCount, GetValue and Snapshot may be called from any
// thread (the graph feeder and the replay worker append at 100+ samples a second). Everything
// else, including the settings fields, belongs to the UI thread. Appends land in a pending queue
// under their own mutex and are moved into the drawn buffer by Trim(), so an append never waits
// for a draw pass and a draw pass never sees a half-trimmed buffer.
//
// The limit holds whether or not anything is drawn: an append beyond it discards the oldest
// sample at once (a hidden or minimised chart may not be drawn for hours), so the buffer never
// counts more than `limit` samples, and memory holds no more than those beside the drawn buffer
// the last pass left.
#include "core/graph/BlockExtremes.h"
#include "core/graph/ChartTypes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

namespace orvix::graph {

// Samples oldest first in one contiguous block: the draw pass walks it sample by sample, and
// dropping the oldest samples only moves the start. The dropped space is reused by moving the
// rest down when an append would otherwise grow the block, so once the buffer holds its limit
// its memory stays as it is.
class SampleBuffer {
public:
    std::size_t size() const { return store_.size() - head_; }
    bool empty() const { return size() == 0; }
    const Sample& operator[](std::size_t i) const { return store_[head_ + i]; }
    const Sample* data() const { return store_.data() + head_; }
    // Samples the block has room for, dropped ones included.
    std::size_t capacity() const { return store_.capacity(); }
    template <class It> void append(It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        // The dropped part is moved out once it reaches a sixteenth of the rest (a block move
        // of the buffer every limit / 16 samples), and a block that must grow while it holds
        // dropped samples grows only by that much: memory levels off as the limit is reached.
        if (head_ > 0 && head_ * 16 >= size()) {
            compact();
        } else if (head_ > 0 && store_.size() + n > store_.capacity()) {
            store_.reserve(store_.size() + n + size() / 16);
        }
        store_.insert(store_.end(), first, last);
    }
    void dropFront(std::size_t n);
    void clear() {
        store_.clear();
        head_ = 0;
    }

private:
    void compact();

    std::vector<Sample> store_;
    std::size_t head_ = 0;
};

// A setting the UI thread writes and appending threads read.
template <class T> class SharedSetting {
public:
    constexpr SharedSetting(T v) : v_(v) {} // NOLINT: used like the plain field it stands for
    SharedSetting& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return v_.load(std::memory_order_relaxed); } // NOLINT

private:
    std::atomic<T> v_;
};

class MLineChartData {
public:
    // Display settings (UI thread only).
    std::array<uint8_t, kChannels> visible{}; // 1 = draw the channel and let it set the range
    uint32_t yGap = 300;                      // value grid step and rounding unit of AutoRange
    uint8_t showThreshold = 0;                // 1 = draw the threshold line as a 33rd series
    int32_t thresholdOffset = 0;              // added to the threshold channel and range top
    uint32_t thresholdChannel = 0;
    int32_t xMin = 0;    // first sample shown
    int32_t xMax = 2000; // samples xMin .. min(xMax, count) - 1 are shown
    uint32_t yMin = 0;   // value range of the plot, recomputed by AutoRange on every pass
    uint32_t yMax = 300;
    SharedSetting<int32_t> limit = 1000; // most samples kept
    uint32_t validMin = 0;
    uint32_t validMax = 65000;
    uint8_t dotsOnly = 0;
    uint32_t dotSize = 1;
    // While set, every sample is kept whatever the limit (a replay loading a file raises the
    // limit only once it knows how many samples it brought).
    SharedSetting<bool> holdTrim = false;

    MLineChartData() = default;
    MLineChartData(const MLineChartData&) = delete;
    MLineChartData& operator=(const MLineChartData&) = delete;

    // Appends one sample made of values[0..31], discarding the oldest beyond the limit. Any
    // thread.
    void AddItem(const uint32_t* values);
    void AddItem(const Sample& sample) { AddItem(sample.data()); }
    // Discards every sample held now; the drawn buffer empties at the next Trim(). Samples
    // appended after the request are kept: a clear never makes the buffer refuse data (a
    // hidden chart may not be drawn for a long time). Any thread.
    void RequestClear();
    bool clearPending() const;
    // Samples held, including appends not yet moved into the drawn buffer and without those a
    // pending clear discards. Any thread.
    uint32_t GetCount() const;
    // The channel's value in that sample, or 0 beyond the count or channel range. Any thread.
    uint32_t GetValue(uint32_t sample, uint32_t channel) const;
    // Every sample held, oldest first; never more than the limit. Any thread.
    std::vector<Sample> Snapshot() const;

    void SetValidRange(uint32_t low, uint32_t high);
    void SetYRange(uint32_t low, uint32_t high);

    // Draw-pass step: takes in the pending appends, performs a pending clear, or drops the
    // oldest samples beyond the limit. UI thread.
    void Trim();
    // Follows the visible data with yMin/yMax. Uses the drawn buffer only. UI thread.
    void AutoRange();
    // Frees every sample and puts every field back to zero (the chart window going away).
    void ResetAll();

    // Samples in memory, counting or not (drawn ones an append discarded stay until the next
    // Trim()). Any thread.
    std::size_t storedSamples() const;

    // The drawn buffer as the last Trim() left it. UI thread, between Trim() calls.
    const SampleBuffer& drawn() const { return items_; }
    // Number of the first drawn sample, counting every sample appended since the last clear
    // (0 for the first one), and how many clears took effect. UI thread, between Trim() calls.
    uint64_t firstSampleNumber() const { return firstNumber_; }
    uint64_t clearCount() const { return clears_; }

private:
    // Where the samples that count start: those held are the drawn samples from
    // drawnSkip_ on (none while a clear is pending) followed by the pending ones, of which
    // the newest `limit` count. pendingMutex_ held.
    struct Span {
        std::size_t drawnFirst; // first counting index into items_
        std::size_t drawnCount;
        std::size_t pendingFirst; // first counting index into pending_
        std::size_t pendingCount;
        std::size_t count() const;
    };
    Span countingLocked() const;
    std::size_t keepLocked() const;

    mutable std::mutex itemsMutex_; // taken by the UI thread only while it changes items_
    SampleBuffer items_;
    mutable std::mutex pendingMutex_; // order: itemsMutex_ before pendingMutex_
    std::deque<Sample> pending_;
    bool clearPending_ = false;
    std::size_t drawnSize_ = 0; // items_.size() as the last Trim() left it
    std::size_t drawnSkip_ = 0; // oldest drawn samples already discarded by appends
    uint64_t appended_ = 0;     // samples appended since the last clear request; pendingMutex_
    uint64_t firstNumber_ = 0;
    uint64_t clears_ = 0;
    BlockExtremes extremes_; // AutoRange's, kept from pass to pass
};

} // namespace orvix::graph
