/*
 * Turns a 64 KiB firmware image into a list of frames and sends them to the bridge one at a time,
 * going on only when the last one was accepted. start() judges the image on the calling thread and
 * then moves its bytes to the worker, which executes runImage(); run() does both steps on the
 * caller's thread. runImage() opens the port, pauses, switches the target off, sends the
 * self-upgrade command, lets sendFrames() work through the plan and closes with the end command.
 * The first failure or a stop request skips the remaining sending steps, but the closing of the
 * port still happens. Figures are collected in a local copy and published under a mutex at the
 * end.
 */
#include "core/flash/BridgeUpgrade.h"

#include "core/base/Interruptible.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexRecordLine.h"
#include "core/flash/HexWriteTool.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"

#include <algorithm>

namespace orvix {

namespace {

constexpr int kSelfUpgradeTimeoutMs = 1000;
constexpr int kLineTimeoutMs = 2000;
constexpr int kEndTimeoutMs = 1000;
// Index of the status byte in a bridge reply; the character before it is not examined.
constexpr size_t kStatusOffset = 1;

// `page` must be the first address of a page that lies wholly inside the image, as no bounds are
// checked here. PlanUpgradeFrames() ensures both through its size check and its address mask.
bool pageEmpty(std::span<const uint8_t> image, uint32_t page) {
    const auto first = image.begin() + page;
    return std::all_of(first, first + kUpgradePage, [](uint8_t b) { return b == 0xFF; });
}

} // namespace

int upgradePercent(uint32_t address) {
    // Rounds down: 0x7800 is 30720 * 100 / 61440 = 50, while the last line, 0xEFF0, gives 99. The
    // widening keeps the product from overflowing for large addresses.
    return static_cast<int>(static_cast<uint64_t>(address) * 100 / kUpgradeEnd);
}

std::string upgradeStatusText(uint32_t address) {
    // The closing "% ]" is appended after formatting, so its percent sign is not taken for a
    // conversion.
    return strFormat("Upgrade - Address[0x%4.4X]  --> [ %3d ", address, upgradePercent(address)) +
           "% ]";
}

std::string upgradePopupText(uint32_t address) {
    return strFormat("Please Wait!! [ %3d ", upgradePercent(address)) + "% ]";
}

std::vector<UpgradeFrame> PlanUpgradeFrames(std::span<const uint8_t> image) {
    std::vector<UpgradeFrame> frames;
    // The iterators below run up to kUpgradeEnd, so a shorter image gets an empty plan instead of
    // a read past its end.
    if (image.size() < kUpgradeEnd) {
        return frames;
    }
    for (uint32_t a = 0; a < kUpgradeEnd; a += kUpgradeLine) {
        const uint32_t page = a & 0xFF00;
        const auto hi = static_cast<uint8_t>(a >> 8);
        const auto lo = static_cast<uint8_t>(a & 0xFF);
        // An empty page yields one 'R' frame, at its first line, and its other 15 lines yield
        // nothing: 0x1200 gives {'R', 0x12, 0x00}, 0x1210 to 0x12F0 are skipped. One byte other
        // than 0xFF makes the whole page go out as 16 'U' lines, blank ones included.
        if (pageEmpty(image, page)) {
            if (lo == 0) {
                frames.push_back({a, {'R', hi, lo}});
            }
            continue;
        }
        // Four header bytes and 16 data bytes make 20 in total. The address goes high byte first,
        // and two bytes suffice because the loop stays below 0xF000.
        UpgradeFrame f{a, {'U', hi, lo, ':'}};
        f.bytes.insert(f.bytes.end(), image.begin() + a, image.begin() + a + kUpgradeLine);
        frames.push_back(std::move(f));
    }
    return frames;
}

uint16_t UpgradeImageChecksum(std::span<const uint8_t> image) {
    uint32_t sum = 0;
    for (uint32_t a = 0; a < kUpgradeEnd && a < image.size(); ++a) {
        sum += image[a];
    }
    // The full sum is at most 0xF000 * 255, which fits in 32 bits; the cast then keeps the low 16.
    return static_cast<uint16_t>(sum);
}

bool LoadUpgradeImage(UpgradeSource source, const std::string& path, std::vector<uint8_t>& image,
                      std::string* message) {
    // LoadHexResource() does no fill of its own, so the erased background for the internal image
    // has to come from here.
    image.assign(kUpgradeImageSize, 0xFF);
    uint32_t last = 0;
    if (source == UpgradeSource::Internal) {
        if (!LoadHexResource(kBridgeFirmwareResource, image, last)) {
            return false; // nothing to say beyond the failed upgrade itself
        }
    } else {
        std::string text;
        // An empty path is refused without a message, while a file that cannot be read gets one.
        if (path.empty() || !readWholeFile(path, kMaxHexFileBytes, text)) {
            if (message != nullptr && !path.empty()) {
                *message = kMsgFileOpenError;
            }
            return false;
        }
        // Must come before ReadHexText(), which would load records with wrong checksums and pass
        // over extended addresses without complaint.
        if (const auto problem = wholeHexProblem(text)) {
            if (message != nullptr) {
                *message = strFormat(kMsgUpgradeHexRefused, problem->c_str());
            }
            return false;
        }
        ReadHexText(text, image, true, last);
    }
    // Looks just at the range that is sent. A file whose data lies entirely at 0xF000 and up would
    // otherwise become 240 'R' frames and no firmware.
    if (std::all_of(image.begin(), image.begin() + kUpgradeEnd,
                    [](uint8_t b) { return b == 0xFF; })) {
        if (message != nullptr) {
            *message = kMsgUpgradeNoData;
        }
        return false;
    }
    return true;
}

BridgeUpgrade::BridgeUpgrade(BridgeLink& link, IspPort& port, UiSink& ui, BridgeUpgradeView& view,
                             WorkerTable& workers)
    : link_(link), port_(port), ui_(ui), view_(view), worker_(workers, kSlotBridgeUpgrade) {}

// The worker's body uses the link, the view and the figures, so it must be joined before these go
// away. It first gets a second to end by itself, and the reply flag is set only if it is still
// busy after that.
BridgeUpgrade::~BridgeUpgrade() {
    worker_.stop();
    // A line's reply wait would otherwise hold the join for up to two seconds.
    if (worker_.busy() && !worker_.waitIdle(std::chrono::milliseconds(1000))) {
        link_.replyState().setFlag(kReplyComplete);
    }
    worker_.join();
}

BridgeUpgrade::Figures BridgeUpgrade::lastFigures() const {
    std::lock_guard lock(figuresMutex_);
    return figures_;
}

// A refusal without message text, such as a failed internal resource or an empty path, shows the
// red bar and the fail status but no box.
std::optional<std::vector<uint8_t>> BridgeUpgrade::judgedImage(UpgradeSource source,
                                                               const std::string& path) {
    view_.status(source == UpgradeSource::Internal ? kStatusInternalHex : kStatusExternalHex);
    std::vector<uint8_t> image;
    std::string message;
    if (LoadUpgradeImage(source, path, image, &message)) {
        return image;
    }
    if (!message.empty()) {
        ui_.messageBox(message, MessageButtons::Ok);
    }
    showFailure();
    return std::nullopt;
}

void BridgeUpgrade::showFailure() {
    view_.barColour(kBarRed);
    view_.status(kStatusUpgradeFail);
}

bool BridgeUpgrade::start(UpgradeSource source, std::string path) {
    // This refusal leaves the view untouched, so finished() is not called for it; a refused image
    // does report finished(false).
    if (busy() || link_.toolHold.held()) {
        return false;
    }
    view_.barColour(kBarBlue);
    // Judged before the connection is ended: ending it would already switch the target off.
    auto image = judgedImage(source, path);
    if (!image) {
        view_.finished(false);
        return false;
    }
    return launchHoldingLink(worker_, link_, endConnection_,
                             [this, source, bytes = std::move(*image)](
                                 std::stop_token st, LinkHold::Scope& hold) mutable {
                                 const bool good = runImage(st, source, std::move(bytes));
                                 // The link hold is given up before the view hears of the end, so
                                 // a handler of finished() does not run while this upgrade still
                                 // holds the link.
                                 hold.release();
                                 view_.finished(good);
                             });
}

// Neither busy() nor the link hold is consulted here, so the caller must keep the link free of
// other users. finished() is not called on this path either; the result is the return value.
bool BridgeUpgrade::run(std::stop_token stop, UpgradeSource source, const std::string& path) {
    view_.progress(0);
    auto image = judgedImage(source, path);
    return image && runImage(stop, source, std::move(*image));
}

bool BridgeUpgrade::runImage(std::stop_token stop, UpgradeSource source,
                             std::vector<uint8_t> image) {
    Figures fig;
    view_.progress(0);
    view_.popupText(kPopupWait);
    bool good = port_.OpenBridgePort();
    if (good) {
        view_.status(source == UpgradeSource::Internal ? kStatusInternalHex : kStatusExternalHex);
        const auto t0 = std::chrono::steady_clock::now();
        sleepFor(stop, kUpgradeLoadPause);
        // The pause is measured, because a stop request may cut it short.
        fig.fixedWaits += std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
        // A stop seen here ends the run before the self-upgrade command, so no warning about a
        // part image follows.
        good = !stop.stop_requested();
    }
    bool inUpgradeMode = false;
    if (good) {
        view_.status(kStatusPowerOffText);
        port_.PowerOff(false);
        view_.status(kStatusUpgradeStart);
        link_.SendCommand(kCmdSelfUpgrade, 0, 1, kSelfUpgradeTimeoutMs);
        // Set without looking at the command's result, as the bridge may have taken the command
        // even if its answer was lost. From here on a failure or a stop brings the upgrade mode
        // warning.
        inUpgradeMode = true;
        good = !stop.stop_requested() && sendFrames(stop, image, fig);
        // The end of the upgrade must be answered too: until then the bridge has not said that
        // it took the image.
        if (good && !sendAnswered(link_, kCmdUpgradeEnd, 0, 1, kEndTimeoutMs)) {
            ui_.messageBox(kMsgNoBlockReply, MessageButtons::Ok);
            good = false;
        }
    }
    view_.popupClosed();
    if (good) {
        view_.barColour(kBarGreen);
        view_.status(kStatusUpgradeSuccess);
    } else {
        showFailure();
        if (inUpgradeMode) {
            ui_.messageBox(kMsgUpgradeLeftInUpgradeMode, MessageButtons::Ok);
        }
    }
    // The port may not be open if OpenBridgePort() failed. The target is switched off first
    // because that needs the open port.
    if (link_.port().isOpen()) {
        port_.PowerOff(false);
        port_.Close();
    }
    // Overwrites this function's own copy of the firmware before its memory is released; nothing
    // below may read the image.
    std::fill(image.begin(), image.end(), uint8_t{0});
    {
        std::lock_guard lock(figuresMutex_);
        // Published for failed runs too, with the counts reached so far.
        figures_ = fig;
    }
    return good;
}

bool BridgeUpgrade::sendFrames(std::stop_token stop, std::span<const uint8_t> image, Figures& fig) {
    view_.progress(0);
    for (const UpgradeFrame& f : PlanUpgradeFrames(image)) {
        if (stop.stop_requested()) {
            return false;
        }
        // The frame and its "#" leave in one write: the same bytes in the same order, without
        // the bridge waking once for the frame and again for its confirmation.
        std::string unit(f.bytes.begin(), f.bytes.end());
        unit += kCmdUpgradeConfirm;
        // Counted before the answer, so a frame that fails is included: 21 bytes for a 'U' line
        // with its "#", 4 for an 'R' frame.
        fig.bytesOut += unit.size();
        ++fig.frames;
        if (!sendAnswered(link_, unit, 0, 1, kLineTimeoutMs)) {
            ui_.messageBox(kMsgNoBlockReply, MessageButtons::Ok);
            return false;
        }
        const std::string reply = link_.replyText();
        fig.bytesIn += reply.size();
        const auto status = replyByte(reply, kStatusOffset);
        // A reply too short to hold a status compares unequal as well, and is then reported as
        // status 0.
        if (status != kUpgradeTaken) {
            const unsigned v = status.value_or(0);
            ui_.messageBox(v == kStatusAddressFail ? std::string(kMsgProgramAddress)
                           : v == kStatusLocked    ? std::string(kMsgProgramLocked)
                                                   : strFormat(kMsgProgramOther, v),
                           MessageButtons::Ok);
            return false;
        }
        // Shown after the bridge has accepted the frame, so the address on display is the last one
        // taken.
        view_.status(upgradeStatusText(f.address));
        view_.popupText(upgradePopupText(f.address));
        view_.progress(
            static_cast<int>(static_cast<uint64_t>(f.address) * kProgressRange / kUpgradeEnd));
    }
    return true;
}

} // namespace orvix
