#pragma once
// The bridge box's self-upgrade: after "$self_upgrade#OK" the bridge takes its new firmware as
// 16-byte 'U' lines and 3-byte 'R' frames for pages that are all 0xFF, each confirmed with "#"
// (status 0x92), and "E" at the end. Addresses from 0xF000 up hold the bridge's own loader and are
// never sent.
#include "core/base/UiSink.h"
#include "core/base/WorkerTable.h"
#include "core/flash/IspFlowWorker.h"
#include "core/flash/IspOperations.h"
#include "core/flash/IspPort.h"
#include "core/link/BridgeLink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvix {

inline constexpr int kBridgeFirmwareResource = 243;
inline constexpr uint32_t kUpgradeImageSize = 0x10000;
inline constexpr uint32_t kUpgradeEnd = 0xF000;
inline constexpr uint32_t kUpgradeLine = 16;
inline constexpr uint32_t kUpgradePage = 256;
inline constexpr uint8_t kUpgradeTaken = 0x92;
// The fixed pause between loading the image and switching the target off.
inline constexpr std::chrono::milliseconds kUpgradeLoadPause{500};

inline constexpr const char* kCmdSelfUpgrade = "$self_upgrade#OK";
inline constexpr const char* kCmdUpgradeConfirm = "#";
inline constexpr const char* kCmdUpgradeEnd = "E";

inline constexpr const char* kMsgUpgradeAsk = "Vorlan7100 Upgrade? ";
inline constexpr const char* kMsgUpgradeNoData = "No upgrade data below 0xF000";
// An external image that is not whole is refused with the reason before anything is sent.
inline constexpr const char* kMsgUpgradeHexRefused = "HEX file refused, %s.";
// Once "$self_upgrade#OK" has gone out the bridge waits in its upgrade mode for a whole image;
// an upgrade that ends early leaves it there, and switched off it would start a part image.
inline constexpr const char* kMsgUpgradeLeftInUpgradeMode =
    "The Vorlan7100 stays in upgrade mode with part of the new image. Upgrade it again before "
    "you switch it off and on.";
inline constexpr const char* kStatusInternalHex = "Internal HEX";
inline constexpr const char* kStatusExternalHex = "External HEX";
inline constexpr const char* kStatusUpgradeStart = "Vorlan Upgrade Start!!";
inline constexpr const char* kStatusUpgradeSuccess =
    "Vorlan Update Success ! (Turn off/on Vorlan7100)";
inline constexpr const char* kStatusUpgradeFail = "Vorlan Update Fail !";
inline constexpr const char* kPopupWait = "Please Wait!!";

// "Upgrade - Address[0x7800]  --> [  50 % ]" and "Please Wait!! [  50 % ]".
std::string upgradeStatusText(uint32_t address);
std::string upgradePopupText(uint32_t address);
int upgradePercent(uint32_t address);

struct UpgradeFrame {
    uint32_t address;
    std::vector<uint8_t> bytes; // exactly as written to the port
};

// The frames of an image of kUpgradeImageSize bytes, in sending order.
std::vector<UpgradeFrame> PlanUpgradeFrames(std::span<const uint8_t> image);
// Sum of the bytes below kUpgradeEnd, as the bridge sees the image it received.
uint16_t UpgradeImageChecksum(std::span<const uint8_t> image);

enum class UpgradeSource { Internal, External };

// Fills `image` (kUpgradeImageSize bytes, 0xFF first) from the embedded firmware or a HEX file.
// false with the message to show: a file that cannot be read, one that is not whole HEX text
// (see wholeHexProblem), or one with nothing below 0xF000.
bool LoadUpgradeImage(UpgradeSource source, const std::string& path, std::vector<uint8_t>& image,
                      std::string* message);

class BridgeUpgradeView : public FlashObserver {
public:
    virtual void popupText(const std::string&) {}
    virtual void popupClosed() {}
    // The worker has ended; busy() is false from here on.
    virtual void finished(bool /*good*/) {}
};

class BridgeUpgrade {
public:
    BridgeUpgrade(BridgeLink& link, IspPort& port, UiSink& ui, BridgeUpgradeView& view,
                  WorkerTable& workers);
    ~BridgeUpgrade();

    // Called at each start: end a running connection, if any (see launchHoldingLink).
    void setEndConnection(std::function<void()> fn) { endConnection_ = std::move(fn); }

    // Judges the image first: an unusable one is refused with its message and a failed
    // upgrade before the link is touched (no connection ended, nothing sent). Otherwise starts
    // the worker. false when nothing was started (busy, or the image refused).
    bool start(UpgradeSource source, std::string path);
    void stop() { worker_.stop(); }
    bool busy() const { return worker_.busy(); }
    bool waitIdle(std::chrono::milliseconds limit) { return worker_.waitIdle(limit); }

    // The worker body, for callers that run it on their own thread: loads and judges the
    // image, then upgrades with it.
    bool run(std::stop_token stop, UpgradeSource source, const std::string& path);
    // The same with an image already loaded by LoadUpgradeImage.
    bool runImage(std::stop_token stop, UpgradeSource source, std::vector<uint8_t> image);

    struct Figures {
        uint64_t frames = 0;
        uint64_t bytesOut = 0; // frames and commands written
        uint64_t bytesIn = 0;  // reply characters
        std::chrono::milliseconds fixedWaits{0};
    };
    Figures lastFigures() const;

private:
    bool sendFrames(std::stop_token stop, std::span<const uint8_t> image, Figures& fig);
    // The image of `source`, or the refusal shown as the failed upgrade; nullopt then.
    std::optional<std::vector<uint8_t>> judgedImage(UpgradeSource source, const std::string& path);
    void showFailure();

    BridgeLink& link_;
    IspPort& port_;
    UiSink& ui_;
    BridgeUpgradeView& view_;
    std::function<void()> endConnection_;
    mutable std::mutex figuresMutex_;
    Figures figures_;
    FlowWorker worker_;
};

} // namespace orvix
