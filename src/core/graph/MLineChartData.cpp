#include "core/graph/MLineChartData.h"

#include <algorithm>

namespace orvix::graph {

void SampleBuffer::dropFront(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ > 4096 && head_ * 2 > store_.size()) {
        store_.erase(store_.begin(), store_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void MLineChartData::AddItem(const uint32_t* values) {
    Sample s;
    std::copy_n(values, kChannels, s.begin());
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(s);
}

void MLineChartData::RequestClear() {
    std::lock_guard lock(pendingMutex_);
    clearPending_ = true;
    pending_.clear();
}

bool MLineChartData::clearPending() const {
    std::lock_guard lock(pendingMutex_);
    return clearPending_;
}

uint32_t MLineChartData::GetCount() const {
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    return static_cast<uint32_t>(heldItems() + pending_.size());
}

uint32_t MLineChartData::GetValue(uint32_t sample, uint32_t channel) const {
    if (channel >= kChannels) {
        return 0;
    }
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    const std::size_t held = heldItems();
    if (sample < held) {
        return items_[sample][channel];
    }
    const std::size_t p = sample - held;
    return p < pending_.size() ? pending_[p][channel] : 0;
}

std::vector<Sample> MLineChartData::Snapshot() const {
    std::scoped_lock lock(itemsMutex_, pendingMutex_);
    std::vector<Sample> out;
    const auto held = static_cast<std::ptrdiff_t>(heldItems());
    out.reserve(static_cast<std::size_t>(held) + pending_.size());
    out.insert(out.end(), items_.data(), items_.data() + held);
    out.insert(out.end(), pending_.begin(), pending_.end());
    return out;
}

void MLineChartData::SetValidRange(uint32_t low, uint32_t high) {
    validMin = low;
    validMax = high;
}

void MLineChartData::SetYRange(uint32_t low, uint32_t high) {
    yMax = high;
    yMin = high < low ? 0 : low;
}

void MLineChartData::Trim() {
    std::vector<Sample> incoming;
    bool clear = false;
    {
        std::lock_guard lock(pendingMutex_);
        incoming.swap(pending_);
        clear = clearPending_;
        clearPending_ = false;
    }
    std::lock_guard lock(itemsMutex_);
    if (clear) {
        items_.clear();
    }
    items_.append(incoming.data(), incoming.size());
    if (holdTrim) {
        return;
    }
    const std::size_t keep = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    if (items_.size() > keep) {
        items_.dropFront(items_.size() - keep);
    }
}

void MLineChartData::AutoRange() {
    const int64_t end = std::min<int64_t>(xMax, static_cast<int64_t>(items_.size()));
    if (end <= 0) {
        return;
    }
    const int64_t first = std::max<int32_t>(xMin, 0);
    uint32_t high = 0;
    uint32_t low = 65535;
    std::array<uint8_t, kChannels> channels{};
    int shown = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (visible[ch]) {
            channels[static_cast<std::size_t>(shown++)] = static_cast<uint8_t>(ch);
        }
    }
    // Sample by sample, so the buffer is read once in order.
    for (int64_t j = first; j < end; ++j) {
        const Sample& s = items_[static_cast<std::size_t>(j)];
        for (int k = 0; k < shown; ++k) {
            const uint32_t v = s[channels[static_cast<std::size_t>(k)]];
            if (validMin <= v && v <= validMax) {
                high = std::max(high, v);
                low = std::min(low, v);
            }
        }
    }
    // 32-bit arithmetic with truncating remainders: the range keeps its shape for any input,
    // including a negative threshold offset. Wrapping is spelt out to stay defined.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    const int32_t gap = static_cast<int32_t>(std::clamp<uint32_t>(yGap, 1, 0x7FFFFFFF));
    int32_t h = wrap(int64_t{static_cast<int32_t>(high)} + thresholdOffset);
    h = wrap(int64_t{h} + 10 - h % 10);
    int32_t l = static_cast<int32_t>(low);
    l = l - l % 10;
    const int32_t span = wrap(int64_t{h} - l);
    if (static_cast<uint32_t>(span) > static_cast<uint32_t>(gap)) {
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
    }
    visible.fill(0);
    yGap = 0;
    showThreshold = 0;
    thresholdOffset = 0;
    thresholdChannel = 0;
    xMin = xMax = 0;
    yMin = yMax = 0;
    limit = 0;
    validMin = validMax = 0;
    dotsOnly = 0;
    dotSize = 0;
    holdTrim = false;
}

} // namespace orvix::graph
