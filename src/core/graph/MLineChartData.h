#pragma once
// The sample buffer and display settings behind one multi-line chart.
//
// Threads: AddItem, RequestClear, GetCount, GetValue and Snapshot may be called from any
// thread (the graph feeder and the replay worker append at 100+ samples a second). Everything
// else, including the settings fields, belongs to the UI thread. Appends land in a small
// pending queue under their own mutex and are moved into the drawn buffer by Trim(), so an
// append never waits for a draw pass and a draw pass never sees a half-trimmed buffer.
#include "core/graph/ChartTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace orvix::graph {

// Samples oldest first in one contiguous block: the draw pass walks it channel by channel, and
// dropping the oldest samples only moves the start (the block is compacted once the dropped
// part outweighs the rest).
class SampleBuffer {
public:
    std::size_t size() const { return store_.size() - head_; }
    bool empty() const { return size() == 0; }
    const Sample& operator[](std::size_t i) const { return store_[head_ + i]; }
    const Sample* data() const { return store_.data() + head_; }
    void append(const Sample* first, std::size_t n) {
        store_.insert(store_.end(), first, first + n);
    }
    void dropFront(std::size_t n);
    void clear() {
        store_.clear();
        head_ = 0;
    }

private:
    std::vector<Sample> store_;
    std::size_t head_ = 0;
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
    int32_t limit = 1000; // most samples kept
    uint32_t validMin = 0;
    uint32_t validMax = 65000;
    uint8_t dotsOnly = 0;
    uint32_t dotSize = 1;
    // While set, Trim() keeps every sample whatever the limit (a replay loading a file
    // raises the limit only once it knows how many samples it brought).
    bool holdTrim = false;

    MLineChartData() = default;
    MLineChartData(const MLineChartData&) = delete;
    MLineChartData& operator=(const MLineChartData&) = delete;

    // Appends one sample made of values[0..31]. Any thread.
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
    // Every sample held, oldest first. Any thread.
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

    // The drawn buffer as the last Trim() left it. UI thread, between Trim() calls.
    const SampleBuffer& drawn() const { return items_; }

private:
    // Drawn samples that still count: none while a clear is pending. Both mutexes held.
    std::size_t heldItems() const { return clearPending_ ? 0 : items_.size(); }

    mutable std::mutex itemsMutex_; // taken by the UI thread only while it changes items_
    SampleBuffer items_;
    mutable std::mutex pendingMutex_; // order: itemsMutex_ before pendingMutex_
    std::vector<Sample> pending_;
    bool clearPending_ = false;
};

} // namespace orvix::graph
