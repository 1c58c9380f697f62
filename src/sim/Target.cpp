/*
 * Simulates the touch chip as a register file that is brought up to date from the touch model
 * whenever the host reads. The supply state decides when registers return to their power-on
 * contents and when the firmware starts and loads its configuration from flash. One mutex guards
 * the changing state: public methods take it, and the helpers ending in Locked expect it to be
 * held already, so they must not call the public ones. The flash callbacks are copied under the
 * lock but called after it is released.
 */
#include "sim/Target.h"

#include <algorithm>
#include <bit>

namespace orvix::sim {

namespace {

struct RegisterDefault {
    uint8_t address;
    uint8_t value;
};

// Power-on contents of the register file besides the model-dependent and live registers.
constexpr RegisterDefault kRegisterDefaults[] = {
    {reg::kFwVer, 0x13},
    {reg::kHwVer, 0x02},
    {reg::kChipCtrl, 0x01},
    {reg::kFwVer2, 0x05},
    {reg::kSensitivityProxiDefault, 0x10},
    {0x62, 0x01}, // TSCNT_H_PROXI
    {0x63, 0x00}, // TSCNT_L_PROXI
    {0x64, 0x03}, // TSSR_PROXI
    {0x65, 0x00}, // TSPD_H_PROXI
    {0x66, 0x40}, // TSPD_L_PROXI
    {reg::kOneSecondCycles, static_cast<uint8_t>(1000 / kScanPeriodMs)},
    {0xA0, 0x00}, // TSPD_H
    {0xA1, 0x40}, // TSPD_L
    {0xA2, 0x00}, // TSPC_H
    {0xA3, 0x20}, // TSPC_L
    {0xA4, 0x07}, // TSCFG
    {0xA5, 0x01}, // TSCNT_H
    {0xA6, 0x00}, // TSCNT_L
    {0xA7, 0x03}, // TSSR
    {reg::kBootReadError, 0xE0},
    {reg::kBootReadState, 0x00},
    {reg::kBootReadVersion, 0x12},
    {0xF0, 0xA5}, // LDOCON_DATA, complement of LDOCON_DATA_IN
    {0xF1, 0x5A},
    {0xF2, 0xC3}, // LVDCON_DATA
    {0xF3, 0x3C},
    {0xF4, 0x96}, // RINGCON_DATA
    {0xF5, 0x69},
};

// Length of both threshold tables, 0x68..0x7F and 0xA8..0xBF. The first table ends right below the
// data windows at 0x80.
constexpr int kThresholdWords = 12;

bool isWindow(uint8_t address) {
    return address >= reg::kWindowRelLow && address <= reg::kWindowBaseHigh;
}

} // namespace

Target::Target(const ChipModel& chip, uint32_t seed) : chip_(chip), model_(seed), seed_(seed) {
    resetRegisters();
}

// Takes no lock itself: the constructor needs none and applySupplyCode already holds it. The slave
// address and the active channel count are left alone, since startFirmwareLocked looks after them.
void Target::resetRegisters() {
    regs_.fill(0);
    regs_[reg::kChipId] = chip_.deviceCode;
    regs_[reg::kModelId] = chip_.modelId;
    for (int i = 0; i < 9; ++i) {
        regs_[reg::kSensitivityFirst + i] = 0x10;
    }
    for (int i = 0; i < kThresholdWords; ++i) {
        for (uint8_t first : {reg::kThresholdFirst, reg::kThresholdDefaultFirst}) {
            // Big-endian like the chip's other words: the default of 200 is stored as 0x00, 0xC8.
            regs_[first + 2 * i] = static_cast<uint8_t>(kDefaultThreshold >> 8);
            regs_[first + 2 * i + 1] = static_cast<uint8_t>(kDefaultThreshold & 0xFF);
        }
    }
    for (const auto& d : kRegisterDefaults) {
        regs_[d.address] = d.value;
    }
    wasTouched_ = false;
}

// An unknown code returns before any state is touched. Otherwise the flash is read first, without
// the lock, and the supply change, register reset and firmware start then happen together under
// one lock, so other threads never see a half-finished start.
bool Target::applySupplyCode(unsigned code) {
    Supply next;
    switch (code) {
    case kSupplyOff:
        next = Supply::Off;
        break;
    case kSupplyVdd3V:
        next = Supply::Vdd3V;
        break;
    case kSupplyVdd5V:
        next = Supply::Vdd5V;
        break;
    case kSupplyIsp3V:
        next = Supply::Isp3V;
        break;
    case kSupplyIsp5V:
        next = Supply::Isp5V;
        break;
    default:
        return false;
    }
    const bool running = next == Supply::Vdd3V || next == Supply::Vdd5V;
    ConfigurationSource source;
    {
        std::lock_guard lock(mutex_);
        source = configurationSource_;
    }
    // Read outside our lock: the flash has its own.
    const std::optional<FlashConfiguration> config =
        running && source ? readFlashConfiguration(source()) : std::nullopt;
    std::lock_guard lock(mutex_);
    // Must come before the firmware start, which copies the configured items over these defaults;
    // the other way round the reset would wipe them. Moving from ISP to VDD does not pass through
    // here and keeps the registers.
    if (supply_ == Supply::Off && next != Supply::Off) {
        resetRegisters();
    }
    // Compares with the old supply, so it has to be evaluated before supply_ changes. Going from 3
    // V to 5 V VDD is not a start: the firmware keeps running and the configuration is not applied
    // again.
    const bool starts = running && supply_ != Supply::Vdd3V && supply_ != Supply::Vdd5V;
    supply_ = next;
    if (starts) {
        startFirmwareLocked(config);
    }
    return true;
}

void Target::startFirmwareLocked(const std::optional<FlashConfiguration>& config) {
    if (config) {
        config->copyToRegisters(regs_);
        slaveAddress_ = config->slaveAddress();
        // The flash may name more channels than the model has; the cap keeps the loops over
        // activeChannels_ inside the channel arrays.
        activeChannels_ = std::min<int>(config->touchChannels(), kTouchChannels);
    } else {
        // configured_ still describes the previous start here. Without this test, a start with no
        // configuration would also discard an address set through setSlaveAddress.
        if (configured_) {
            // The configuration was erased: back to the built-in address.
            slaveAddress_ = kDefaultSlaveAddress;
        }
        activeChannels_ = kTouchChannels;
    }
    configured_ = config.has_value();
}

void Target::setConfigurationSource(ConfigurationSource source) {
    std::lock_guard lock(mutex_);
    configurationSource_ = std::move(source);
}

int Target::activeTouchChannels() const {
    std::lock_guard lock(mutex_);
    return activeChannels_;
}

Supply Target::supply() const {
    std::lock_guard lock(mutex_);
    return supply_;
}

bool Target::answersI2c() const {
    std::lock_guard lock(mutex_);
    return supply_ == Supply::Vdd3V || supply_ == Supply::Vdd5V;
}

void Target::selectDevice(uint8_t code) {
    std::lock_guard lock(mutex_);
    selectedDevice_ = code;
}

uint8_t Target::selectedDevice() const {
    std::lock_guard lock(mutex_);
    return selectedDevice_;
}

uint8_t Target::slaveAddress() const {
    std::lock_guard lock(mutex_);
    return slaveAddress_;
}

void Target::setSlaveAddress(uint8_t address) {
    std::lock_guard lock(mutex_);
    slaveAddress_ = address;
}

void Target::setModelTime(uint64_t ms) {
    std::lock_guard lock(mutex_);
    timeMs_ = ms;
}

void Target::setPanel(const PanelOptions& options) {
    std::lock_guard lock(mutex_);
    // A new panel starts from the same seed as the touch model, so equal options give the same
    // panel again; disabling destroys it, which is what panelMode tests.
    panel_ = options.enabled ? std::make_unique<PanelModel>(options, seed_) : nullptr;
}

bool Target::panelMode() const {
    std::lock_guard lock(mutex_);
    return panel_ != nullptr;
}

std::string Target::panelReply() {
    std::lock_guard lock(mutex_);
    return panel_ ? panel_->replyText(timeMs_) : std::string();
}

std::vector<FingerTruth> Target::panelTruth() {
    std::lock_guard lock(mutex_);
    return panel_ ? panel_->truth(timeMs_) : std::vector<FingerTruth>{};
}

std::vector<FingerTruth> Target::panelTruthAt(uint64_t timeMs) {
    std::lock_guard lock(mutex_);
    return panel_ ? panel_->truth(timeMs) : std::vector<FingerTruth>{};
}

uint64_t Target::modelTime() const {
    std::lock_guard lock(mutex_);
    return timeMs_;
}

// Bit k is set when the delta reaches the threshold: at 200, a delta of 200 counts and 199 does
// not. A threshold of zero switches the key off instead of making it permanently touched.
uint8_t Target::touchMaskLocked(const ChannelFrame& frame) const {
    uint8_t mask = 0;
    for (int k = 0; k < activeChannels_; ++k) {
        const uint16_t threshold = static_cast<uint16_t>(regs_[reg::kThresholdFirst + 2 * k] << 8 |
                                                         regs_[reg::kThresholdFirst + 2 * k + 1]);
        if (threshold != 0 && frame.rel[k] >= threshold) {
            mask |= static_cast<uint8_t>(1u << k);
        }
    }
    return mask;
}

uint8_t Target::touchMask(const ChannelFrame& frame) const {
    std::lock_guard lock(mutex_);
    return touchMaskLocked(frame);
}

ChannelFrame Target::refreshLocked() {
    const ChannelFrame f = model_.sample(timeMs_);
    const uint8_t mask = touchMaskLocked(f);
    // Latched only when the mask goes from empty to non-empty, so a second key joining later does
    // not alter it. The comparison is with the previous refresh, not the previous scan.
    if (mask != 0 && !wasTouched_) {
        regs_[reg::kTouchDownId] = mask;
    }
    wasTouched_ = mask != 0;
    regs_[reg::kKeyData] = mask;
    regs_[reg::kSlide] =
        f.touching ? static_cast<uint8_t>(f.x * 255u / (kPanelWidth - 1u)) : uint8_t{0};
    regs_[reg::kState] = mask != 0 ? 1 : 0;
    regs_[reg::kTouchId] = mask;
    regs_[reg::kTouchIdCount] = static_cast<uint8_t>(std::popcount(mask));
    regs_[reg::kTouchedCount] = static_cast<uint8_t>(f.touchCount & 0xFF);
    regs_[reg::kProcessCount] = static_cast<uint8_t>(f.scan & 0xFF);

    std::array<int, kTouchChannels> order{};
    for (int k = 0; k < kTouchChannels; ++k) {
        order[k] = k;
    }
    // Largest delta first. The stable sort keeps equal deltas in channel order, so the result is
    // repeatable: if all were equal, the largest would be key 0, the second key 1 and the smallest
    // the last key.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return f.rel[a] > f.rel[b]; });
    regs_[reg::kMaxIndex] = static_cast<uint8_t>(order[0]);
    regs_[reg::kSecondMaxIndex] = static_cast<uint8_t>(order[1]);
    regs_[reg::kMinIndex] = static_cast<uint8_t>(order[kTouchChannels - 1]);
    return f;
}

std::array<uint8_t, Target::kDataAreaSize> Target::dataAreaLocked(const ChannelFrame& frame) const {
    std::array<uint8_t, kDataAreaSize> area{};
    if (noData_) {
        return area;
    }
    // Channels the configuration leaves out do not sense: they read zero.
    for (int k = 0; k < activeChannels_; ++k) {
        // Deltas fill bytes 0..15 and baselines 16..31; channel 3 has its delta at 6 and 7 and its
        // baseline at 22 and 23.
        area[2 * k] = static_cast<uint8_t>(frame.rel[k] >> 8);
        area[2 * k + 1] = static_cast<uint8_t>(frame.rel[k] & 0xFF);
        area[16 + 2 * k] = static_cast<uint8_t>(frame.base[k] >> 8);
        area[16 + 2 * k + 1] = static_cast<uint8_t>(frame.base[k] & 0xFF);
    }
    return area;
}

std::vector<uint8_t> Target::read(uint8_t address, std::size_t count) {
    std::lock_guard lock(mutex_);
    const ChannelFrame frame = refreshLocked();
    std::vector<uint8_t> out;
    out.reserve(count);
    if (isWindow(address)) {
        const auto area = dataAreaLocked(frame);
        // Port 0x81 starts at byte 8, which is REL4, and port 0x82 at byte 16, which is BASE0.
        std::size_t at = (address - reg::kWindowRelLow) * kWindowStride;
        for (std::size_t i = 0; i < count; ++i, ++at) {
            out.push_back(at < area.size() ? area[at] : uint8_t{0});
        }
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The cast gives the wrap from 0xFF to 0x00. The window check looks at the start address
        // alone, so a read that runs into 0x80 from below gets plain register bytes.
        out.push_back(regs_[static_cast<uint8_t>(address + i)]);
    }
    return out;
}

void Target::write(uint8_t address, uint8_t value) {
    if (isWindow(address)) {
        return;
    }
    std::optional<FlashConfiguration> area;
    ConfigurationSink sink;
    {
        std::lock_guard lock(mutex_);
        // Stored before the command checks, so the configuration collected from the registers
        // includes the byte just written.
        regs_[address] = value;
        if (address == kConfigStoreRegister && value == kConfigMagic) {
            area = FlashConfiguration::fromRegisters(regs_);
        } else if (address == kConfigEraseRegister && value == kConfigEraseCommand) {
            area.emplace().area.fill(0xFF);
        }
        sink = configurationSink_;
    }
    // Written outside our lock: the flash has its own.
    if (area && sink) {
        // The span refers to a local, so the sink has to copy whatever it keeps beyond the call.
        sink(area->area);
    }
}

void Target::setConfigurationSink(ConfigurationSink sink) {
    std::lock_guard lock(mutex_);
    configurationSink_ = std::move(sink);
}

// Does not refresh, so live registers show their values as of the last read, channels or dataArea
// call.
uint8_t Target::peek(uint8_t address) const {
    std::lock_guard lock(mutex_);
    return regs_[address];
}

// Unlike write, this also reaches the window addresses and never triggers a configuration store or
// erase.
void Target::poke(uint8_t address, uint8_t value) {
    std::lock_guard lock(mutex_);
    regs_[address] = value;
}

ChannelFrame Target::channels() {
    std::lock_guard lock(mutex_);
    return refreshLocked();
}

std::array<uint8_t, Target::kDataAreaSize> Target::dataArea() {
    std::lock_guard lock(mutex_);
    return dataAreaLocked(refreshLocked());
}

void Target::setNoData(bool on) {
    std::lock_guard lock(mutex_);
    noData_ = on;
}

void Target::setDataSelect(DataSelect select) {
    std::lock_guard lock(mutex_);
    dataSelect_ = select;
}

DataSelect Target::dataSelect() const {
    std::lock_guard lock(mutex_);
    return dataSelect_;
}

} // namespace orvix::sim
