/*
 * Turns flash and information operations into bridge commands and judges the answers by fixed
 * character positions in the reply text. The shared IspContext carries the link, port, image,
 * chip, stop token, observer and message boxes through the calls. The reply stays in the link, so
 * each step reads it before the next command goes out. Programming walks the image in blocks and
 * leaves out blank ones, so it relies on an erase done first; on word chips it goes on to a
 * checksum comparison and, on request, a read-back. A stop request ends the loops with a negative
 * result and no message box.
 */
#include "core/flash/IspOperations.h"
#include "core/base/Interruptible.h"
#include "core/flash/HexText.h"
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"

#include <algorithm>
#include <chrono>

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kWordDeviceCode = 0x96;
constexpr uint32_t kNoInfoEraseDeviceCode = 0x91;
constexpr uint32_t kFirstUserWord = 0x1000;
constexpr uint32_t kRowBytes = 16;
constexpr uint32_t kWordsPerBlock = 16;
constexpr uint32_t kMaxFrameAddress = 0xFFFF;
// Usual reply layout: one leading character, two status digits at 1 and 2, one more character,
// then two-digit data fields from 4 on. The checksum reply and the ring calibration reply place
// their fields differently.
constexpr size_t kStatusOffset = 1;
constexpr size_t kDataOffset = 4;
// This reply has no gap after the status: one field takes characters 3 and 4, the other 5 and 6.
constexpr size_t kRingCalComplementOffset = 3;
constexpr size_t kRingCalValueOffset = 5;
constexpr milliseconds kChecksumSettle{500};
constexpr milliseconds kEraseSettle{100};
constexpr milliseconds kRingCalWait{8000};
constexpr milliseconds kRingCalStep{10};
constexpr int kSpinnerCycle = 20;
constexpr milliseconds kReplyTextWait{10000};

// SendCommand returns 1 with the port closed without sending anything; a production flow must
// not take that for a reply.
bool send(IspContext& ctx, const std::string& cmd, int waitBefore, int waitReply, int timeoutMs) {
    // The port is asked after the command has ended, so one that closed during the wait also turns
    // the 1 into a failure.
    return ctx.link.SendCommand(cmd, waitBefore, waitReply, timeoutMs) == 1 &&
           ctx.link.portUsable();
}

// A status field as the bridge's firmware reads it: leading digits only, so a garbled reply
// reads as some other status and never as success by accident.
uint8_t replyStatus(const std::string& reply) {
    // A reply of one character or none yields an empty field, so substr never starts past the end
    // of the text.
    const std::string_view field =
        reply.size() > kStatusOffset ? std::string_view(reply).substr(kStatusOffset, 2) : "";
    hextext::Cursor cur(field);
    return static_cast<uint8_t>(cur.field());
}

// Scales done/total to 0..kProgressRange in 64 bits, so the product cannot overflow. The cap
// matters because callers count whole rows: with last 0x1F the second 16-byte row reports 0x20 of
// 0x1F. A total of 0, as for a one-byte image, shows a full bar.
int progressOf(uint64_t done, uint64_t total) {
    if (total == 0) {
        return kProgressRange;
    }
    return static_cast<int>(std::min<uint64_t>(done * kProgressRange / total, kProgressRange));
}

// Signed on purpose, since block counts can pass the last address: with last 31 and 32 bytes done
// the result is -1, where unsigned arithmetic would give a huge number.
int remaining(uint32_t last, uint32_t done) {
    return static_cast<int>(static_cast<int64_t>(last) - static_cast<int64_t>(done));
}

// Indexes past the image read as 0xFF, the value the blank checks look for, so a block reaching
// over the end is padded without reading outside the array.
uint8_t imageByte(const FlashImage& image, uint64_t index) {
    return index < FlashImage::kSize ? image.bytes[index] : 0xFF;
}

void box(IspContext& ctx, const std::string& text) {
    ctx.ui.messageBox(text, MessageButtons::Ok);
}

// Writes one frame raw, confirms it with "K" and judges the block's status.
bool sendBlock(IspContext& ctx, uint32_t address, std::span<const uint8_t> data,
               bool waitForReplyText) {
    // Checked before anything is sent, because BuildProgramFrame keeps just the low 16 bits:
    // 0x10000 would go out as address 0x0000.
    if (address > kMaxFrameAddress) {
        // The frame carries 16 address bits; no chip has flash up there.
        box(ctx, kMsgProgramAddress);
        return false;
    }
    const std::vector<uint8_t> frame = BuildProgramFrame(address, data);
    // The frame is binary and may hold zero bytes, so it goes to the port with an explicit size
    // instead of as command text. The reply comes from the confirming command that follows.
    ctx.link.port().Write(frame.data(), frame.size());
    if (!send(ctx, kCmdBlockDone, 0, 1, 8000)) {
        box(ctx, kMsgNoBlockReply);
        return false;
    }
    if (waitForReplyText) {
        // The calibration program's blocks are answered slowly: give the text time to arrive.
        auto& rs = ctx.link.replyState();
        std::unique_lock lock(rs.mutex);
        // The condition is tested under the mutex before sleeping, so text that has already
        // arrived ends the wait at once. A timeout is not an error here: the status below is then
        // judged from whatever text there is.
        rs.changed.wait_for(lock, kReplyTextWait, [&] { return rs.reply[0] != '\0'; });
    }
    const uint8_t status = replyStatus(ctx.link.replyText());
    switch (status) {
    case kStatusProgrammed:
        return true;
    case kStatusAddressFail:
        box(ctx, kMsgProgramAddress);
        return false;
    case kStatusLocked:
        box(ctx, kMsgProgramLocked);
        return false;
    default:
        box(ctx, strFormat(kMsgProgramOther, static_cast<unsigned>(status)));
        return false;
    }
}

// Compares `count` two-digit fields from the data offset of `reply` with `expected`; the index of
// the first difference, or count when all agree. A missing or garbled field is a difference.
size_t firstDifference(const std::string& reply, std::span<const uint8_t> expected) {
    for (size_t k = 0; k < expected.size(); ++k) {
        // Two characters per byte: field 3, for example, is read from characters 10 and 11 of the
        // reply.
        const auto got = replyByte(reply, kDataOffset + 2 * k);
        if (!got || *got != expected[k]) {
            return k;
        }
    }
    return expected.size();
}

} // namespace

// Reads two hexadecimal digits at character k, so "1A" gives 1 * 16 + 10 = 26. A text ending
// before the second digit, or a character that is no digit, gives no value, which lets callers
// tell a damaged reply from a real 0xFF.
std::optional<uint8_t> replyByte(std::string_view reply, size_t k) {
    if (k + 1 >= reply.size()) {
        return std::nullopt;
    }
    const int hi = hextext::digit(reply[k]);
    const int lo = hextext::digit(reply[k + 1]);
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Numbers are zero-padded to at least four lower-case digits, 0x20 becoming 0020; a value above
// 0xFFFF would widen the field. The count is in the chip's own unit: VerifyImage asks for 16
// bytes, VerifyWordImage for 16 words and gets 32 bytes.
std::string cmdIspReadFlash(uint32_t address, uint32_t count) {
    return strFormat("$isp_read_flash,%4.4x,%4.4x#OK", address, count);
}
// `last` is inclusive, unlike the eraseEnd of the chip model, which is why EraseCode subtracts
// one.
std::string cmdIspEraseChip(uint32_t first, uint32_t last) {
    return strFormat("$isp_erase_chip,%4.4x,%4.4x#OK", first, last);
}
std::string cmdIspReadInfo(uint32_t address) {
    return strFormat("$isp_read_if,%4.4x#OK", address);
}
std::string cmdIspWriteInfo(uint32_t address, uint32_t value) {
    return strFormat("$isp_write_if,%4.4x,%4.4x,%4.4x#OK", kInfoProgramTime, address, value);
}
std::string cmdDeviceChecksum(uint32_t codeSize) {
    return strFormat("$ZQ900_CHECKSUM,%4.4x#OK", codeSize);
}

// Eight header bytes, the data, three closing bytes. Address and length go high byte first: 32
// bytes for 0x1230 give 12 30 00 20. Both fields are 16 bits wide, so longer data would not fit
// the length field.
std::vector<uint8_t> BuildProgramFrame(uint32_t address, std::span<const uint8_t> data) {
    std::vector<uint8_t> frame(8 + data.size() + 3);
    frame[0] = '+';
    frame[1] = '$';
    frame[2] = 'p';
    frame[3] = 'f';
    frame[4] = static_cast<uint8_t>((address >> 8) & 0xFF);
    frame[5] = static_cast<uint8_t>(address & 0xFF);
    frame[6] = static_cast<uint8_t>((data.size() >> 8) & 0xFF);
    frame[7] = static_cast<uint8_t>(data.size() & 0xFF);
    std::copy(data.begin(), data.end(), frame.begin() + 8);
    // Not "#OK": the frame ends with '#', 'O' and a zero byte.
    frame[8 + data.size()] = '#';
    frame[9 + data.size()] = 'O';
    frame[10 + data.size()] = 0x00;
    return frame;
}

bool SendProgramBlock(IspContext& ctx, uint32_t address, std::span<const uint8_t> data) {
    return sendBlock(ctx, address, data, false);
}

// Sends the image from address 0 to lastAddress inclusive. lastAddress must lie inside the image
// array, since the blocks are taken straight from it and not through imageByte.
bool ProgramImage(IspContext& ctx, uint32_t blockSize, bool waitForReplyText) {
    const uint32_t last = ctx.image.lastAddress;
    // A block size of 0 would never advance the loop.
    uint32_t n = std::max<uint32_t>(blockSize, 1);
    uint32_t done = 0;
    for (uint64_t a = 0; a <= last; a += n) {
        if (ctx.stop.stop_requested()) {
            return false;
        }
        // With last 0x25 and 16-byte blocks, the third block starts at 0x20 and shrinks to 6
        // bytes; the step shrinks with it, so the loop ends at 0x26.
        if (last - a + 1 < n) {
            n = static_cast<uint32_t>(last - a + 1); // the last block is shortened
        }
        const auto first = ctx.image.bytes.begin() + static_cast<std::ptrdiff_t>(a);
        // A blank block is not sent, which leaves the flash as it is and is right only where it
        // has been erased. Blank blocks above 0xFFFF also pass here without reaching the address
        // check in sendBlock.
        if (std::all_of(first, first + n, [](uint8_t b) { return b == 0xFF; })) {
            done += n;
            ctx.observer.status(strFormat(kStatusSkipBlock, done, remaining(last, done)));
            ctx.observer.progress(progressOf(done, last));
            continue;
        }
        // The per-byte progress of the block, as it stands when the block has been taken.
        const uint32_t x = static_cast<uint32_t>(a) + n - 1;
        ctx.observer.progress(std::min(progressOf(x, last) + 1, kProgressRange));
        ctx.observer.status(strFormat(kStatusSendBlock, x, remaining(last, x)));
        done += n;
        if (!sendBlock(ctx, static_cast<uint32_t>(a), std::span(&*first, n), waitForReplyText)) {
            return false;
        }
    }
    return true;
}

// Flash addresses here count words while the image counts bytes, so block w comes from image bytes
// 2 * w on: word 0x1000 starts at byte 0x2000. Blocks keep their full 16 words, and the result is
// that of the checksum comparison that follows.
bool ProgramWordImage(IspContext& ctx, bool verify) {
    const uint32_t last = ctx.image.lastAddress;
    uint32_t done = 0;
    std::array<uint8_t, 2 * kWordsPerBlock> block{};
    for (uint64_t w = ctx.chip.eraseStart; w <= last; w += kWordsPerBlock) {
        if (ctx.stop.stop_requested()) {
            return false;
        }
        bool erased = true;
        for (uint32_t k = 0; k < 2 * kWordsPerBlock; ++k) {
            block[k] = imageByte(ctx.image, 2 * w + k);
            erased = erased && block[k] == 0xFF;
        }
        // Counted before the blank test, so skipped and sent blocks both advance it. It is a
        // number of words handled, whereas the send status below shows the last word address of
        // the block.
        done += kWordsPerBlock;
        if (erased) {
            ctx.observer.status(strFormat(kStatusSkipBlock, done, remaining(last, done)));
            ctx.observer.progress(progressOf(done, last));
            continue;
        }
        const uint32_t x = static_cast<uint32_t>(w) + kWordsPerBlock - 1;
        ctx.observer.progress(std::min(progressOf(x, last) + 1, kProgressRange));
        ctx.observer.status(strFormat(kStatusSendBlock, x, remaining(last, x)));
        if (!sendBlock(ctx, static_cast<uint32_t>(w), block, false)) {
            return false;
        }
    }
    return CompareDeviceChecksum(ctx, verify);
}

bool CompareDeviceChecksum(IspContext& ctx, bool verify) {
    sleepFor(ctx.stop, kChecksumSettle);
    if (!send(ctx, cmdDeviceChecksum(ctx.chip.codeSize), 0, 1, 2000)) {
        box(ctx, kMsgChecksumRead);
        return false;
    }
    const std::string reply = ctx.link.replyText();
    // This reply ends right after its status and carries no checksum. Without the separate test it
    // would be reported as a mismatch, since '#' is no digit for the low byte.
    if (reply.size() >= 4 && reply.compare(1, 3, "83#") == 0) {
        box(ctx, kMsgChecksumBare);
        return false;
    }
    // The checksum starts at character 1, where other replies have their status: digits 12 and 34
    // give 0x1234. A missing or garbled byte counts as a mismatch.
    const auto high = replyByte(reply, 1);
    const auto low = replyByte(reply, 3);
    const ImageChecksum expected = ComputeImageChecksum(ctx.image, ctx.chip);
    if (!high || !low || (*high << 8 | *low) != expected) {
        box(ctx, kMsgChecksumFail);
        return false;
    }
    const unsigned device = static_cast<unsigned>(*high << 8 | *low);
    ctx.observer.status(strFormat(kStatusChecksumPass, static_cast<unsigned>(expected), device));
    // The read-back runs only after the checksum has matched, and its result then becomes the
    // result of the whole call.
    return verify ? VerifyWordImage(ctx) : true;
}

bool VerifyImage(IspContext& ctx) {
    const uint32_t last = ctx.image.lastAddress;
    // Blue lasts while the comparison runs, red marks a difference and black a full pass. A stop
    // or a missing reply returns with the bar still blue.
    ctx.observer.barColour(kBarBlue);
    std::array<uint8_t, kRowBytes> expected{};
    // Every row holding a loaded byte is compared, the one with lastAddress included.
    for (uint64_t a = 0; a <= last; a += kRowBytes) {
        if (ctx.stop.stop_requested()) {
            return false;
        }
        // An address above 0xFFFF does not fit the four-digit field, so such a row is not read;
        // its difference index is forced to 0 below, and the verify fails at the row's first
        // address.
        const bool addressable = a <= kMaxFrameAddress;
        if (addressable &&
            !send(ctx, cmdIspReadFlash(static_cast<uint32_t>(a), kRowBytes), 0, 1, 2000)) {
            box(ctx, kMsgVerifyNoData);
            return false;
        }
        ctx.observer.progress(progressOf(a + kRowBytes, last));
        for (uint32_t k = 0; k < kRowBytes; ++k) {
            expected[k] = imageByte(ctx.image, a + k);
        }
        const size_t diff = addressable ? firstDifference(ctx.link.replyText(), expected) : 0;
        if (diff < kRowBytes) {
            ctx.observer.barColour(kBarRed);
            // The row address plus the index names the exact byte: a difference at index 5 of row
            // 0x0120 is reported as 0x0125.
            box(ctx, strFormat(kMsgVerifyAddress, static_cast<unsigned>(a + diff)));
            return false;
        }
        ctx.observer.status(strFormat(kStatusVerifyRow, static_cast<unsigned>(a)));
    }
    ctx.observer.barColour(kBarBlack);
    return true;
}

bool VerifyWordImage(IspContext& ctx) {
    const uint32_t last = ctx.image.lastAddress;
    const uint64_t span = last > kWordsPerBlock ? last - kWordsPerBlock : 0;
    ctx.observer.barColour(kBarBlue);
    std::array<uint8_t, 2 * kWordsPerBlock> expected{};
    // Starts at a fixed word and not at eraseStart, so words below 0x1000 are covered by the
    // checksum comparison alone.
    for (uint64_t w = kFirstUserWord; w <= last; w += kWordsPerBlock) {
        if (ctx.stop.stop_requested()) {
            return false;
        }
        if (!send(ctx, cmdIspReadFlash(static_cast<uint32_t>(w), kWordsPerBlock), 0, 1, 2000)) {
            box(ctx, kMsgVerifyNoData);
            return false;
        }
        ctx.observer.progress(progressOf(w + kWordsPerBlock, span));
        for (uint32_t k = 0; k < expected.size(); ++k) {
            expected[k] = imageByte(ctx.image, 2 * w + k);
        }
        const size_t diff = firstDifference(ctx.link.replyText(), expected);
        if (diff < expected.size()) {
            ctx.observer.barColour(kBarRed);
            // The box names a byte address in the image, while the row status names a word
            // address: index 3 in word row 0x1000 is reported as 0x2003.
            box(ctx, strFormat(kMsgVerifyAddress, static_cast<unsigned>(2 * w + diff)));
            return false;
        }
        ctx.observer.status(strFormat(kStatusVerifyRow, static_cast<unsigned>(w)));
    }
    ctx.observer.barColour(kBarBlack);
    return true;
}

// Has to run before programming, because the program loops leave blank blocks unsent. Besides a
// reply, it demands the erased status; any other status is shown to the user and fails the call.
bool EraseCode(IspContext& ctx) {
    sleepFor(ctx.stop, kEraseSettle);
    ctx.observer.status(kStatusEraseRunning);
    if (!send(ctx, cmdIspEraseChip(ctx.chip.eraseStart, ctx.chip.eraseEnd - 1), 0, 1, 8000)) {
        box(ctx, kMsgEraseNoReply);
        return false;
    }
    const uint8_t status = replyStatus(ctx.link.replyText());
    if (status != kStatusErased) {
        box(ctx, strFormat(kMsgEraseFail, static_cast<unsigned>(status)));
        return false;
    }
    ctx.observer.status(kStatusEraseDone);
    return true;
}

bool EraseInfo(IspContext& ctx) {
    // For this device code nothing is sent and the step counts as done, so callers can run the
    // same sequence on each chip.
    if (ctx.chip.deviceCode == kNoInfoEraseDeviceCode) {
        return true;
    }
    // The device is selected in this mode before the erase command goes out; the lambda passes the
    // port's progress texts on to the observer.
    ctx.port.SelectDevice([&](const std::string& t) { ctx.observer.status(t); }, kIspMode3V,
                          ctx.chip.deviceCode);
    ctx.observer.status(kStatusInfoEraseRunning);
    if (!send(ctx, kCmdInfoErase, 0, 1, 8000)) {
        box(ctx, kMsgInfoEraseFail);
        return false;
    }
    ctx.observer.status(kStatusInfoEraseDone);
    return true;
}

// Shows no box on failure and leaves that to the caller. `replied` must be looked at first: a
// damaged data field also gives 0xFF, which looks just like an erased byte.
InfoByte ReadInfoByte(IspContext& ctx, uint32_t address) {
    InfoByte out;
    if (!send(ctx, cmdIspReadInfo(address), 0, 1, 2000)) {
        return out;
    }
    const std::string reply = ctx.link.replyText();
    out.replied = true;
    out.status = replyStatus(reply);
    out.value = replyByte(reply, kDataOffset).value_or(0xFF);
    return out;
}

InfoWrite WriteInfoByte(IspContext& ctx, uint32_t address, uint8_t value) {
    if (!send(ctx, cmdIspWriteInfo(address, value), 0, 1, 8000)) {
        box(ctx, kMsgInfoWriteError);
        return InfoWrite::NoReply;
    }
    // The result code stands in the data field here, not in the status field. An absent field
    // equals neither code, so Written means "not refused"; what the cell now holds has to be read
    // back.
    const auto result = replyByte(ctx.link.replyText(), kDataOffset);
    if (result == kStatusProgramTimeFail) {
        box(ctx, strFormat(kMsgInfoWriteTime, address));
        return InfoWrite::Rejected;
    }
    if (result == kStatusAddressFail) {
        box(ctx, strFormat(kMsgInfoWriteAddress, address));
        return InfoWrite::Rejected;
    }
    return InfoWrite::Written;
}

FlashRow ReadFlashRow(IspContext& ctx, uint32_t address, uint32_t count) {
    FlashRow row;
    if (!send(ctx, cmdIspReadFlash(address, count), 0, 1, 2000)) {
        return row;
    }
    row.replied = true;
    const std::string reply = ctx.link.replyText();
    // On the word chip `count` is in words, so 8 words give 16 bytes. Once a reply came, the row
    // has its full length, with 0xFF for fields that are missing or garbled.
    const uint32_t bytes = ctx.chip.deviceCode == kWordDeviceCode ? 2 * count : count;
    row.bytes.reserve(bytes);
    for (uint32_t k = 0; k < bytes; ++k) {
        row.bytes.push_back(replyByte(reply, kDataOffset + 2 * k).value_or(0xFF));
    }
    return row;
}

// Switches the power off, then sends the start command without waiting for a reply; the result is
// collected by AwaitRingCalResult, which has to follow.
bool StartRingCal(IspContext& ctx) {
    ctx.port.PowerOff(true);
    return send(ctx, kCmdRingCal, 0, 0, 8000);
}

// Polls in steps of at most 10 ms until a valid result, a stop, a lost port or the 8-second
// deadline. Only the deadline shows a box; the other failures return an empty result silently.
RingCalResult AwaitRingCalResult(IspContext& ctx) {
    auto& rs = ctx.link.replyState();
    const auto deadline = Clock::now() + kRingCalWait;
    const char* shown = nullptr;
    for (int step = 1; Clock::now() < deadline; ++step) {
        if (ctx.stop.stop_requested() || !ctx.link.portUsable()) {
            return {};
        }
        {
            std::unique_lock lock(rs.mutex);
            // The shorter of step and deadline is taken, so the last wait cannot overrun. The
            // short step also keeps the stop check and the spinner going while no reply comes.
            rs.changed.wait_until(lock, std::min(deadline, Clock::now() + kRingCalStep), [&] {
                return rs.ReplyFlag.load(std::memory_order_acquire) == kReplyComplete &&
                       rs.reply[0] != '\0';
            });
            if (rs.ReplyFlag.load(std::memory_order_acquire) == kReplyComplete &&
                rs.reply[0] != '\0') {
                const std::string reply = rs.replyTextLocked();
                const auto complement = replyByte(reply, kRingCalComplementOffset);
                const auto value = replyByte(reply, kRingCalValueOffset);
                // Both fields must be readable and the status must match; the two values are
                // handed on without being compared with each other.
                if (replyStatus(reply) == kStatusRingCal && complement && value) {
                    return {true, *value, *complement};
                }
                // Some other reply: forget it and keep waiting for the result.
                rs.reply.fill(0);
                rs.setFlagLocked(kReplyNone);
            }
        }
        // Steps 1 to 10 show the first text, 11 to 19 the second, and step 20 keeps what is shown;
        // step 21 begins again. The first step has phase 1, so the initial null is never
        // displayed.
        const int phase = step % kSpinnerCycle;
        const char* text = phase >= 1 && phase <= 10    ? kStatusRingCalSlash
                           : phase >= 11 && phase <= 19 ? kStatusRingCalBar
                                                        : shown;
        // Reports a text only when it changes, not at every step, and does so after the reply
        // mutex has been released.
        if (text != shown) {
            ctx.observer.status(text);
            shown = text;
        }
    }
    box(ctx, kMsgRingCalFail);
    return {};
}

} // namespace orvix
