/*
 * Holds a chart's samples in two parts, a drawn buffer and a queue of fresh appends, and works out
 * the value range to plot. countingLocked decides which samples of both parts still count, and
 * AddItem, the getters and Trim build on its answer, so they agree. Appends and clear requests
 * change the queue and a few marks under pendingMutex_; Trim then takes both mutexes and brings
 * the drawn buffer into line. AutoRange reads that buffer without a lock, so it has to run on the
 * thread that calls Trim, after it.
 */
#include "core/graph/MLineChartData.h"

#include "core/graph/BlockExtremes.h"

#include <algorithm>
#include <cstdint>

namespace orvix::graph {

void SampleBuffer::dropFront(std::size_t n) {
    head_ += std::min(n, size());
    // An emptied buffer goes back to offset 0, so the next append has no dropped part to move out.
    if (empty()) {
        clear();
    }
}

void SampleBuffer::compact() {
    store_.erase(store_.begin(), store_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
}

std::size_t MLineChartData::keepLocked() const {
    if (holdTrim) {
        // With this bound countingLocked never finds a surplus.
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(std::max<int32_t>(limit, 0));
}

std::size_t MLineChartData::Span::count() const {
    return drawnCount + pendingCount;
}

// Works from drawnSize_ rather than items_.size(), so pendingMutex_ alone is enough. With 1000
// drawn, 3 pending and a limit of 1000 the surplus is 3, all taken from the drawn part: {3, 997,
// 0, 3}.
MLineChartData::Span MLineChartData::countingLocked() const {
    const std::size_t drawnHeld = clearPending_ ? 0 : drawnSize_ - drawnSkip_;
    const std::size_t total = drawnHeld + pending_.size();
    const std::size_t keep = keepLocked();
    // A limit lowered since the last append counts at once; the oldest go first.
    const std::size_t extra = total > keep ? total - keep : 0;
    const std::size_t fromDrawn = std::min(extra, drawnHeld);
    const std::size_t fromPending = extra - fromDrawn;
    return {drawnSkip_ + fromDrawn, drawnHeld - fromDrawn, fromPending,
            pending_.size() - fromPending};
}

void MLineChartData::AddItem(const uint32_t* values) {
    Sample s;
    std::copy_n(values, kChannels, s.begin());
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(s);
    ++appended_;
    // Discard what no longer counts, so memory stays bounded without a draw pass: the drawn
    // samples are only marked (the draw pass may be reading them), pending ones are freed.
    const Span span = countingLocked();
    if (!clearPending_) {
        drawnSkip_ = span.drawnFirst;
    }
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(span.pendingFirst));
}

std::size_t MLineChartData::storedSamples() const {
    std::lock_guard lock(pendingMutex_);
    // Ignores drawnSkip_ and a pending clear, since those samples still occupy the drawn buffer.
    return drawnSize_ + pending_.size();
}

void MLineChartData::RequestClear() {
    std::lock_guard lock(pendingMutex_);
    clearPending_ = true;
    // Emptying the queue here means that whatever it holds at the next Trim() came after the
    // request.
    pending_.clear();
    appended_ = 0;
}

bool MLineChartData::clearPending() const {
    std::lock_guard lock(pendingMutex_);
    return clearPending_;
}

uint32_t MLineChartData::GetCount() const {
    std::lock_guard lock(pendingMutex_);
    return static_cast<uint32_t>(countingLocked().count());
}

uint32_t MLineChartData::GetValue(uint32_t sample, uint32_t channel) const {
    if (channel >= kChannels) {
        return 0;
    }
    // Reads items_ itself, which Trim changes, so both mutexes are needed, unlike in GetCount.
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    const Span span = countingLocked();
    if (sample < span.drawnCount) {
        return items_[span.drawnFirst + sample][channel];
    }
    const std::size_t p = sample - span.drawnCount;
    return p < span.pendingCount ? pending_[span.pendingFirst + p][channel] : 0;
}

std::vector<Sample> MLineChartData::Snapshot() const {
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    const Span span = countingLocked();
    std::vector<Sample> out;
    out.reserve(span.count());
    const Sample* drawn = items_.data() + span.drawnFirst;
    out.insert(out.end(), drawn, drawn + span.drawnCount);
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(span.pendingFirst);
    // The counting part of the queue is its tail, so it runs to the end.
    out.insert(out.end(), first, pending_.end());
    return out;
}

// A low above high is stored as given; AutoRange then takes no sample into account.
void MLineChartData::SetValidRange(uint32_t low, uint32_t high) {
    validMin = low;
    validMax = high;
}

void MLineChartData::SetYRange(uint32_t low, uint32_t high) {
    yMax = high;
    yMin = high < low ? 0 : low;
}

void MLineChartData::Trim() {
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    // Taken before either container changes, as its indexes refer to their present contents.
    const Span span = countingLocked();
    if (clearPending_) {
        items_.clear();
        ++clears_;
    } else {
        items_.dropFront(span.drawnFirst);
    }
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(span.pendingFirst);
    items_.append(first, pending_.end());
    pending_.clear();
    clearPending_ = false;
    // dropFront has removed the skipped samples; a mark left standing would discard as many again.
    drawnSkip_ = 0;
    drawnSize_ = items_.size();
    // With 1003 appended and 1000 kept, the first drawn sample is number 3.
    firstNumber_ = appended_ - drawnSize_;
}

void MLineChartData::AutoRange() {
    const int64_t end = std::min<int64_t>(xMax, static_cast<int64_t>(items_.size()));
    if (end <= 0) {
        return;
    }
    const int64_t first = std::max<int32_t>(xMin, 0);
    // Every channel in its own lane, sample by sample, so the buffer is read once in order and
    // the loop runs on whole vectors; hidden channels and values outside the window leave their
    // lane at its start.
    Sample highs{};
    Sample lows;
    lows.fill(UINT32_MAX);
    Sample hide{}; // all ones for a hidden channel
    for (std::size_t c = 0; c < kChannels; ++c) {
        hide[c] = visible[c] ? 0 : UINT32_MAX;
    }
    if (validMin <= validMax && end > first) {
        extremes_.window(items_.data(), firstNumber_, static_cast<std::size_t>(first),
                         static_cast<std::size_t>(end), validMin, validMax, hide, clears_, lows,
                         highs);
    }
    // These starts stand if no value qualifies. With yGap 300 and no offset that gives h = 430 and
    // l = 65530, which SetYRange turns into 0..430.
    uint32_t high = 0;
    uint32_t low = 65535;
    for (std::size_t c = 0; c < kChannels; ++c) {
        high = std::max(high, highs[c]);
        low = std::min(low, lows[c]);
    }
    // 32-bit arithmetic with truncating remainders: the range keeps its shape for any input,
    // including a negative threshold offset. Wrapping is spelt out to stay defined.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    // At least 1, as it divides below, and at most INT32_MAX, so the cast stays positive.
    const int32_t gap = static_cast<int32_t>(std::clamp<uint32_t>(yGap, 1, 0x7FFFFFFF));
    int32_t h = wrap(int64_t{static_cast<int32_t>(high)} + thresholdOffset);
    h = wrap(int64_t{h} + 10 - h % 10);
    int32_t l = static_cast<int32_t>(low);
    l = l - l % 10;
    const int32_t span = wrap(int64_t{h} - l);
    if (static_cast<uint32_t>(span) > static_cast<uint32_t>(gap)) {
        // Widens the range to a whole number of gaps: values 87..1234 with gap 300 give l = 80 and
        // h = 1240, a span of 1160, so h becomes 1280 and the span 1200. An exact multiple gains
        // one more gap.
        h = wrap(int64_t{h} + gap - span % gap);
    }
    SetYRange(static_cast<uint32_t>(l), static_cast<uint32_t>(h));
}

void MLineChartData::ResetAll() {
    {
        std::scoped_lock lock(itemsMutex_, pendingMutex_);
        items_.clear();
        pending_.clear();
        clearPending_ = false;
        drawnSize_ = 0;
        drawnSkip_ = 0;
        appended_ = 0;
        firstNumber_ = 0;
        // Raised, not zeroed: numbering restarts at 0, and LaneRowCache tells old rows from new by
        // the generation.
        ++clears_;
    }
    extremes_ = {};
    visible.fill(0);
    yGap = 0;
    showThreshold = 0;
    thresholdOffset = 0;
    thresholdChannel = 0;
    xMin = xMax = 0;
    yMin = yMax = 0;
    // From here, with holdTrim off, each append is discarded at once until a limit is set.
    limit = 0;
    validMin = validMax = 0;
    dotsOnly = 0;
    dotSize = 0;
    holdTrim = false;
}

} // namespace orvix::graph
