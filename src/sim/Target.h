#pragma once
// The touch-controller chip behind the bridge: its supply state, its I2C slave address, a
// 256-byte register file with a few live status registers, and the data windows through which
// the host reads the touch channels. Every public member is safe to call from any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/FlashConfiguration.h"
#include "sim/Models.h"
#include "sim/TouchModel.h"
#include "sim/panel/PanelModel.h"

namespace orvix::sim {

enum class Supply { Off, Vdd3V, Vdd5V, Isp3V, Isp5V };

// Supply and mode codes of "$set_status".
inline constexpr unsigned kSupplyOff = 6;
inline constexpr unsigned kSupplyVdd3V = 7;
inline constexpr unsigned kSupplyVdd5V = 8;
inline constexpr unsigned kSupplyIsp3V = 2;
inline constexpr unsigned kSupplyIsp5V = 9;

// What the first eight data words of a stream carry ("data=N" in a stream mode).
enum class DataSelect { Sum = 0, Rel = 1, Detect = 2, Filtered = 3 };

// Register addresses with a meaning in the simulated chip.
namespace reg {
inline constexpr uint8_t kChipId = 0x00;  // chip-select family code of the model
inline constexpr uint8_t kModelId = 0x01; // model number
inline constexpr uint8_t kAppSleep = 0x14;
inline constexpr uint8_t kFwVer = 0x28;
inline constexpr uint8_t kHwVer = 0x29;
inline constexpr uint8_t kKeyData = 0x2A; // live: keys over threshold, one bit per key
inline constexpr uint8_t kSlide = 0x2B;   // live: finger x scaled to 0..255, 0 without touch
inline constexpr uint8_t kChipCtrl = 0x36;
inline constexpr uint8_t kSensitivityFirst = 0x38; // 0x38..0x40
inline constexpr uint8_t kFwVer2 = 0x43;
inline constexpr uint8_t kSensitivityProxiDefault = 0x50;
inline constexpr uint8_t kThresholdFirst = 0x68; // TS_TH_VALUE_1_H; 12 big-endian words
inline constexpr uint8_t kWindowRelLow = 0x80;   // data windows 0x80..0x83 (read ports)
inline constexpr uint8_t kWindowBaseHigh = 0x83;
inline constexpr uint8_t kState = 0x90;                 // live: 1 while a key is over threshold
inline constexpr uint8_t kTouchDownId = 0x91;           // live: keys of the latest touch-down
inline constexpr uint8_t kTouchId = 0x92;               // live: keys over threshold now
inline constexpr uint8_t kTouchIdCount = 0x93;          // live: number of keys over threshold
inline constexpr uint8_t kTouchedCount = 0x94;          // live: touches so far, modulo 256
inline constexpr uint8_t kOneSecondCycles = 0x95;       // scans per second
inline constexpr uint8_t kProcessCount = 0x96;          // live: scan counter, modulo 256
inline constexpr uint8_t kMaxIndex = 0x98;              // live: key with the largest delta
inline constexpr uint8_t kMinIndex = 0x99;              // live: key with the smallest delta
inline constexpr uint8_t kSecondMaxIndex = 0x9D;        // live: key with the second largest delta
inline constexpr uint8_t kThresholdDefaultFirst = 0xA8; // TS_TH_VALUE_DEF_1_H; 12 words
inline constexpr uint8_t kBootReadError = 0xD1;
inline constexpr uint8_t kBootReadState = 0xD3;
inline constexpr uint8_t kBootReadVersion = 0xD4;
inline constexpr uint8_t kLdoCon = 0xF0; // 0xF0..0xF5: three complement pairs
} // namespace reg

class Target {
public:
    static constexpr uint8_t kDefaultSlaveAddress = 0xC8;
    static constexpr std::size_t kRegisterCount = 256;
    // Each data window register starts its read at (address - 0x80) * 8 in the data area:
    // REL0..7 then BASE0..7 as big-endian words.
    static constexpr std::size_t kWindowStride = 8;
    static constexpr std::size_t kDataAreaSize = 32;
    static constexpr uint16_t kDefaultThreshold = 200;

    Target(const ChipModel& chip, uint32_t seed);

    const ChipModel& chip() const { return chip_; }

    // Supply. Returns false for a code the bridge does not know. Coming out of "off" restores
    // the register file to its power-on contents.
    bool applySupplyCode(unsigned code);
    Supply supply() const;
    // The chip answers I2C only while it runs on VDD (not off, not held in ISP mode).
    bool answersI2c() const;

    void selectDevice(uint8_t code);
    uint8_t selectedDevice() const;

    uint8_t slaveAddress() const;
    void setSlaveAddress(uint8_t address);

    // The flash bytes from 0x3C00 as the chip's firmware reads them when it starts (supply
    // moves to VDD). A valid configuration there sets the slave address, the number of touch
    // channels that sense and the item registers; without a source the chip runs its defaults.
    using ConfigurationSource = std::function<std::vector<uint8_t>()>;
    void setConfigurationSource(ConfigurationSource source);
    // Where the running firmware writes its configuration area (64 bytes from 0x3C00): the
    // items from their registers when 0xAA reaches the magic code's register, all 0xFF on the
    // configuration erase command.
    using ConfigurationSink = std::function<void(std::span<const uint8_t>)>;
    void setConfigurationSink(ConfigurationSink sink);
    // Touch channels that sense (the configured count, at most 8).
    int activeTouchChannels() const;

    // The model's clock in milliseconds; the bridge moves it along with real time, tests may
    // set it to freeze the data.
    void setModelTime(uint64_t ms);
    uint64_t modelTime() const;

    // I2C read of `count` bytes starting at `address`, as the chip answers it (power and
    // address are the bridge's business). A data window streams the data area from its
    // offset (0x00 past the end); any other address reads the register file with
    // auto-increment, wrapping from 0xFF to 0x00.
    std::vector<uint8_t> read(uint8_t address, std::size_t count);
    // I2C write of one register. The data window ports are read-only.
    void write(uint8_t address, uint8_t value);

    // Register file without I2C side effects (tests, tools).
    uint8_t peek(uint8_t address) const;
    void poke(uint8_t address, uint8_t value);

    // The channel values at the model time, with the live registers brought up to date.
    ChannelFrame channels();
    // REL0..7 then BASE0..7 as big-endian words, zeros under the no-data fault.
    std::array<uint8_t, kDataAreaSize> dataArea();
    // Keys over their threshold in `frame`.
    uint8_t touchMask(const ChannelFrame& frame) const;

    // Panel mode: every data read answers with one frame of the electrode matrix.
    void setPanel(const PanelOptions& options);
    bool panelMode() const;
    // The frame at the model time as reply text; empty outside panel mode.
    std::string panelReply();
    // The fingers down at the model time (panel mode).
    std::vector<FingerTruth> panelTruth();
    std::vector<FingerTruth> panelTruthAt(uint64_t timeMs);
    uint64_t panelScan() const { return modelTime() / PanelModel::kScanPeriodMs; }

    void setNoData(bool on);
    void setDataSelect(DataSelect select);
    DataSelect dataSelect() const;

private:
    void resetRegisters();
    void startFirmwareLocked(const std::optional<FlashConfiguration>& config);
    ChannelFrame refreshLocked();
    uint8_t touchMaskLocked(const ChannelFrame& frame) const;
    std::array<uint8_t, kDataAreaSize> dataAreaLocked(const ChannelFrame& frame) const;

    const ChipModel chip_;
    mutable std::mutex mutex_;
    TouchModel model_;
    std::array<uint8_t, kRegisterCount> regs_{};
    Supply supply_ = Supply::Off;
    uint8_t selectedDevice_ = 0;
    uint8_t slaveAddress_ = kDefaultSlaveAddress;
    ConfigurationSource configurationSource_;
    ConfigurationSink configurationSink_;
    bool configured_ = false; // the last start found a valid configuration
    int activeChannels_ = kTouchChannels;
    uint64_t timeMs_ = 0;
    bool noData_ = false;
    DataSelect dataSelect_ = DataSelect::Rel;
    bool wasTouched_ = false;
    std::unique_ptr<PanelModel> panel_;
    uint32_t seed_;
    // Flash and information memory per chip model for in-system programming belong here too.
};

} // namespace orvix::sim
