/*
 * Reads and writes a chip's flash and information area through the bridge and turns what it reads
 * into list rows. The start functions check a request and launch a run on the read or write
 * worker. The two workers exclude each other through busy(), and launchHoldingLink keeps the link
 * for the job. A run opens the port, selects the chip in ISP mode, transfers, then powers the
 * target off and closes the port, whether it went well or not. Good writes are compared with the
 * chip first and then chain a fresh read in the same worker. The row list is shared between the
 * worker and its callers under rowsMutex_.
 */
#include "core/flash/IspFunctionFlow.h"

#include "core/flash/HexText.h"
#include "core/flash/HexWriteTool.h"
#include "core/link/BridgeCommands.h"
#include "core/link/SelectDevice.h"
#include "core/live/PollCommand.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix {

namespace {

constexpr uint32_t kWordDeviceCode = 0x96;
constexpr uint32_t kRingConDeviceCode = 0x91;
constexpr uint32_t kRowBytes = 16;
// Eight 16-bit words fill the same 16 bytes as a full byte-addressed row, so the address step
// halves on a word-addressed chip.
constexpr uint32_t kRowWords = 8;
constexpr uint32_t kConGroup = 8;
constexpr uint32_t kInfoWriteStart = 0xFF00;
// Last address of the area, inclusive, whereas the end of a flash request is one past its last
// address.
constexpr uint32_t kInfoWriteEnd = 0xFFFF;
// Position in the bridge's reply of the byte compared with kStatusLocked after an information
// erase.
constexpr size_t kStatusOffset = 1;
constexpr int kInfoEraseTimeoutMs = 8000;

// Two's complement checksum in Intel HEX style: the byte count 0x10, both address bytes and the
// data add up, and the result brings the sum to 0 modulo 256. Address 0x1230 with sixteen zero
// bytes gives 0x10 + 0x12 + 0x30 = 0x52, so 0xAE. The outer mask covers a sum whose low byte is 0,
// where 0x100 - 0 has to become 0x00. The count stays 0x10 even when fewer bytes are passed in.
uint8_t rowChecksum(uint32_t address, std::span<const uint8_t> bytes) {
    uint32_t sum = 0x10 + (address >> 8) + (address & 0xFF);
    for (uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Scales to kProgressRange and clamps there, because callers pass the address after the row they
// just read, which may lie beyond the end. The read loops pass addresses rather than amounts done,
// so a read of 0x1000 to 0x2000 starts near the middle of the bar. A total of 0 counts as finished
// and avoids the division.
int progressOf(uint64_t done, uint64_t total) {
    if (total == 0) {
        return kProgressRange;
    }
    return static_cast<int>(std::min<uint64_t>(done * kProgressRange / total, kProgressRange));
}

std::string addressStatus(uint32_t a, const std::string& data) {
    return "Address :[" + strFormat("0x%04X", a) + "] " + data;
}

} // namespace

// Reads hex digits up to the first character that is none, so "1Fx2" gives 0x1F and an empty text
// gives 0. It reports no error, and digits beyond the eighth push the leading ones out of the
// 32-bit value.
uint32_t hexFieldValue(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) {
        const int d = hextext::digit(c);
        if (d < 0) {
            break;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// Expects two 4-digit halves: "00001fff" gives start 0x0000 and end 0x1FFF. A text under 8
// characters is replaced whole by the default, and whatever follows the eighth character is
// ignored.
IspRange parseIspSetting(std::string_view text) {
    if (text.size() < 8) {
        text = kIspSettingDefault;
    }
    return {hexFieldValue(text.substr(0, 4)), hexFieldValue(text.substr(4, 4))};
}

// Reverses parseIspSetting for values up to 0xFFFF. A larger one prints more than four digits, and
// the fixed split at the fourth character would no longer match.
std::string formatIspSetting(const IspRange& r) {
    return strFormat("%04x%04x", r.start, r.end);
}

// An empty or reversed range becomes 16 addresses from its start: 0x0100 to 0x0100 reads as 0x0100
// to 0x0110. Applying it twice changes nothing, so startRead and runRead can both call it.
IspRange effectiveReadRange(IspRange r) {
    if (r.start >= r.end) {
        r.end = r.start + kRowBytes;
    }
    return r;
}

// Returns the message for the first problem found, or an empty string when the text can be
// written. Spaces do not count wherever they stand, so "1 2" is one whole byte while "12 3" has
// three digits and is refused as odd. With emptyOk a blank text passes, which is how an absent
// second group is accepted.
std::string dataTextError(std::string_view text, bool emptyOk) {
    size_t digits = 0;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        if (hextext::digit(c) < 0) {
            return strFormat(kMsgDataNotHex, std::string(text).c_str());
        }
        ++digits;
    }
    if (digits == 0 && !emptyOk) {
        return kMsgDataEmpty;
    }
    if (digits % 2 != 0) {
        return strFormat(kMsgDataOddLength, std::string(text).c_str());
    }
    return {};
}

namespace {

// How many bytes of a slot a data text fills.
size_t givenBytes(std::string_view text) {
    const auto digits = static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    return std::min<size_t>(digits / 2, 16);
}

// Fills slot k from a data text, or records why the text cannot be written.
void fillSlot(IspWriteRequest& w, size_t k, std::string_view text, bool emptyOk) {
    if (w.refusal.empty()) {
        w.refusal = dataTextError(text, emptyOk);
    }
    w.slotBytes[k] = parseDataSlot(text, &w.truncated);
    w.given[k] = givenBytes(text);
}

} // namespace

std::array<uint8_t, 16> parseDataSlot(std::string_view text, bool* truncated) {
    std::array<uint8_t, 16> slot;
    // 0xFF is the erased state, so positions the text leaves open program nothing.
    slot.fill(0xFF);
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    size_t n = 0;
    // Takes digits in pairs and drops a lone last digit, which dataTextError has reported by then.
    // A text of 34 digits holds 17 pairs: sixteen fill the slot and the next one sets truncated.
    // The flag is set here but not cleared, so one flag can collect the outcome of two slots.
    for (size_t k = 0; k + 1 < digits.size(); k += 2) {
        if (n == slot.size()) {
            if (truncated != nullptr) {
                *truncated = true;
            }
            break;
        }
        slot[n++] = static_cast<uint8_t>(HexPairValue(digits, k));
    }
    return slot;
}

// Builds the request for the edited row. Type "IN" fills both information groups, since the erase
// takes the whole area, and type "00" fills one flash slot. Other types get no mode set here. For
// "IN" the list has to hold the group at 0xFF00 as row 0 and the last group as row 1, the order in
// which runConRead adds them.
IspWriteRequest writeRequestFor(std::string_view type, std::string_view length,
                                std::string_view address, std::string_view data,
                                const std::vector<HexRecordRow>& rows) {
    IspWriteRequest w;
    // The view points into rows, which stays alive for the whole call; an index past the end gives
    // an empty text.
    const auto rowData = [&rows](size_t i) {
        return i < rows.size() ? std::string_view(rows[i].data) : std::string_view();
    };
    if (type == "IN") {
        w.mode = IspWriteMode::Info;
        w.length = hexFieldValue(length);
        // The other group comes from the list as it stands; a list without it leaves that group
        // erased.
        if (hexFieldValue(address) == kInfoWriteStart) {
            fillSlot(w, 0, data, false);
            fillSlot(w, 1, rowData(1), true);
        } else {
            fillSlot(w, 1, data, false);
            fillSlot(w, 0, rowData(0), true);
        }
        w.start = kInfoWriteStart;
        w.end = kInfoWriteEnd;
    } else if (type == "00") {
        w.mode = IspWriteMode::Flash;
        w.length = hexFieldValue(length);
        w.start = hexFieldValue(address);
        // The end is exclusive: address "0100" with length "10" covers 0x0100 to 0x010F, and w.end
        // is 0x0110.
        w.end = w.start + w.length;
        fillSlot(w, 0, data, false);
    }
    return w;
}

// Differs from writeRequestFor in that both information groups come from the two texts passed in,
// not from neighbouring rows. The clicked row supplies type, address and length; an index outside
// the list returns the request untouched.
IspWriteRequest subWriteRequestFor(const std::vector<HexRecordRow>& rows, size_t clicked,
                                   std::string_view data1, std::string_view data2) {
    IspWriteRequest w;
    if (clicked >= rows.size()) {
        return w;
    }
    const HexRecordRow& row = rows[clicked];
    if (row.type == "IN") {
        w.mode = IspWriteMode::Info;
        w.start = kInfoWriteStart;
        w.end = kInfoWriteEnd;
        fillSlot(w, 0, data1, false);
        fillSlot(w, 1, data2, true);
    } else if (row.type == "00") {
        w.mode = IspWriteMode::Flash;
        w.length = hexFieldValue(row.length);
        w.start = hexFieldValue(row.addr);
        w.end = w.start + w.length;
        fillSlot(w, 0, data1, false);
    }
    return w;
}

// These four bytes lie between the two groups runInfoWrite takes from the slots (0xFF00-0xFF07 and
// 0xFFF8-0xFFFF), so no address is written twice. A chip with another area keeps nothing here, and
// runInfoWrite turns it away before touching it.
std::vector<uint32_t> keptInfoAddresses(const ChipModel& chip) {
    if (chip.infoStart != kInfoWriteStart || chip.infoEnd != kInfoWriteEnd) {
        return {};
    }
    return {0xFFF2, 0xFFF3, 0xFFF4, 0xFFF5};
}

// The order matters: entries 0-1, 2-3 and 4-5 form the pairs that conJudgementRows compares, and
// runConRead stores its values under the same indexes.
std::array<uint32_t, 6> conAddresses(const ChipModel& chip) {
    if (chip.deviceCode == kRingConDeviceCode) {
        return {0x103A, 0x103B, 0x103C, 0x103D, 0x103E, 0x103F};
    }
    return {0xFF02, 0xFF03, 0xFF04, 0xFF05, 0xFFFE, 0xFFFF};
}

std::array<HexRecordRow, 3> conJudgementRows(const ChipModel& chip,
                                             const std::array<uint8_t, 6>& v) {
    static constexpr const char* kTexts[2][3][2] = {
        {{"LDOCON : %02X ", " /  LDOCONIN : %02X "},
         {"LVDCON : %02X ", " /  LVDCONIN : %02X "},
         {"RINGCONIN : %02X ", " /  RINGCON : %02X "}},
        {{"RINGCON 48MHz 5V ~: %02X ", " /  %02X "},
         {"RINGCON 56MHz 3.3V ~: %02X ", " /  %02X "},
         {"RINGCON 48MHz 3.3V ~: %02X ", " /  %02X "}},
    };
    const int family = chip.deviceCode == kRingConDeviceCode ? 1 : 0;
    const auto addresses = conAddresses(chip);
    std::array<HexRecordRow, 3> out;
    for (size_t i = 0; i < 3; ++i) {
        // A pair passes when its bytes are complements, such as 0x3C and 0xC3. The cast back to
        // uint8_t is needed because ~ works on int, where the result would be negative and match
        // no byte.
        const uint8_t first = v[2 * i];
        const uint8_t second = v[2 * i + 1];
        // The third pair is judged the other way round: its second byte is the complement.
        const bool pass =
            i < 2 ? first == static_cast<uint8_t>(~second) : second == static_cast<uint8_t>(~first);
        // The type "PRINT" and the words "PASS" and "FAIL" are also read by code: runConRead
        // counts the passes and recordCon looks up the failed pairs by them. Changing them here
        // means changing them there.
        out[i] = {"02", strFormat("%04X", addresses[2 * i]), "PRINT",
                  strFormat(kTexts[family][i][0], first) + strFormat(kTexts[family][i][1], second),
                  pass ? "PASS" : "FAIL"};
    }
    return out;
}

// Reader and writer sit in separate slots of the worker table. The table has to outlive this
// object, because each FlowWorker joins its thread through it on destruction.
IspFunctionFlow::IspFunctionFlow(BridgeLink& link, IspPort& port, UiSink& ui, IspFunctionView& view,
                                 WorkerTable& workers, ChipIndexFn chipIndex)
    : link_(link), port_(port), ui_(ui), view_(view), chipIndex_(std::move(chipIndex)),
      reader_(workers, kSlotIspRead), writer_(workers, kSlotIspWrite) {}

IspFunctionFlow::~IspFunctionFlow() {
    // Asks both workers to stop and gives them a second. A body inside a reply wait cannot test
    // its token, so the wait is then completed from here; otherwise the joins could last until the
    // reply times out, up to 8000 ms for an information erase.
    stop();
    if (!waitIdle(std::chrono::milliseconds(1000))) {
        // A reply wait still runs: end it as a disconnect does.
        link_.replyState().setFlag(kReplyComplete);
    }
    writer_.join();
    reader_.join();
}

// Asks for the index at each call, and without a callback uses entry 0.
const ChipModel& IspFunctionFlow::chip() const {
    return chipModelAt(chipIndex_ ? chipIndex_() : 0);
}

bool IspFunctionFlow::busy() const {
    return reader_.busy() || writer_.busy();
}

// Requests the end without waiting; busy() stays true until the body has returned.
void IspFunctionFlow::stop() {
    reader_.stop();
    writer_.stop();
}

bool IspFunctionFlow::waitIdle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A write chains its re-read in the same worker, so the writer ends last.
    const bool w = writer_.waitIdle(limit);
    // Both waits share one deadline: with a limit of 1000 ms and a writer that needs 300 ms, the
    // reader gets the remaining 700. A passed deadline becomes 0, and the reader is then simply
    // tested once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return reader_.waitIdle(std::max(left, std::chrono::milliseconds(0))) && w;
}

// Hands out a copy, so a caller can go through the list while the worker adds to it.
std::vector<HexRecordRow> IspFunctionFlow::rows() const {
    std::lock_guard lock(rowsMutex_);
    return rows_;
}

// The lock ends before the view is told, here and in addRow. A view that calls rows() from its
// callback would otherwise lock the same mutex twice on one thread.
void IspFunctionFlow::clearRows() {
    {
        std::lock_guard lock(rowsMutex_);
        rows_.clear();
    }
    view_.rowsCleared();
}

void IspFunctionFlow::addRow(HexRecordRow row) {
    {
        std::lock_guard lock(rowsMutex_);
        rows_.push_back(row);
    }
    view_.rowAdded(row);
}

// The old list is gone even when loading fails, and rows read before the failure are still shown.
// The DM loader is chosen by a case-sensitive search for ".DM" in the path; other paths go to the
// HEX loader.
bool IspFunctionFlow::openRows(const std::filesystem::path& path) {
    if (busy()) {
        return false;
    }
    clearRows();
    std::vector<HexRecordRow> loaded;
    const bool ok = path.string().find(".DM") != std::string::npos ? LoadRowsFromDm(path, loaded)
                                                                   : LoadRowsFromHex(path, loaded);
    for (auto& r : loaded) {
        addRow(std::move(r));
    }
    return ok;
}

std::filesystem::path IspFunctionFlow::saveRows(const std::filesystem::path& folder) {
    if (busy()) {
        return {};
    }
    return SaveRowsAsHex(rows(), folder);
}

// Tests both workers, since launchHoldingLink looks only at the one it is given. The link is
// released before finished() is reported, so the front end finds it free. That report comes on the
// worker thread while busy() is still true, because FlowWorker clears it after the body returns.
bool IspFunctionFlow::launch(FlowWorker& worker, IspJob job,
                             std::function<bool(std::stop_token)> body) {
    if (busy()) {
        return false;
    }
    return launchHoldingLink(
        worker, link_, endConnection_,
        [this, job, body = std::move(body)](std::stop_token st, LinkHold::Scope& hold) {
            const bool good = body(st);
            hold.release();
            view_.finished(job, good);
        });
}

bool IspFunctionFlow::startRead(IspRange range) {
    const IspRange r = effectiveReadRange(range);
    // Tested before rangeEndShown, so that a press refused for a running job leaves the displayed
    // end alone.
    if (busy()) {
        return false;
    }
    if (r.end != range.end) {
        view_.rangeEndShown(r.end);
    }
    return launch(reader_, IspJob::Read, [this, r](std::stop_token st) { return runRead(st, r); });
}

bool IspFunctionFlow::startAllRead() {
    return launch(reader_, IspJob::AllRead, [this](std::stop_token st) { return runAllRead(st); });
}

bool IspFunctionFlow::startConRead() {
    return launch(reader_, IspJob::ConRead, [this](std::stop_token st) { return runConRead(st); });
}

// Runs on the caller's thread and settles what needs no port. Mode None and a running job are
// refused silently, a text that cannot be written with a box. Excess data is only announced in the
// message bar, and the write goes on with the first 16 bytes. The request is copied into the body,
// so the caller may drop its own. Only a flash write uses reread; an information write is followed
// by runConRead.
bool IspFunctionFlow::startWrite(const IspWriteRequest& request, IspRange reread) {
    if (request.mode == IspWriteMode::None || busy()) {
        return false;
    }
    if (!request.refusal.empty()) {
        ui_.messageBox(request.refusal, MessageButtons::Ok);
        return false;
    }
    if (request.truncated) {
        ui_.messageBar(kMsgDataTooLong);
    }
    if (request.mode == IspWriteMode::Flash) {
        return launch(writer_, IspJob::FlashWrite, [this, request, reread](std::stop_token st) {
            return runFlashWrite(st, request, reread);
        });
    }
    return launch(writer_, IspJob::InfoWrite,
                  [this, request](std::stop_token st) { return runInfoWrite(st, request); });
}

// Takes the chip once, so the run keeps its choice from here on. The image is an empty one,
// because the writes here pass their bytes along directly.
IspContext IspFunctionFlow::contextFor(std::stop_token stop) {
    return IspContext{link_, port_, ui_, view_, emptyImage_, chip(), std::move(stop)};
}

// Selects the chip in ISP mode on the port the run has opened.
bool IspFunctionFlow::beginRun(IspContext& ctx) {
    return port_.SelectDevice([this](const std::string& t) { view_.status(t); }, kIspMode3V,
                              ctx.chip.deviceCode);
}

// Common exit of the reads once the port is open: target off, status line, then port closed. A
// path that returned without it would leave the port open and the target powered.
bool IspFunctionFlow::endRead(bool good) {
    port_.PowerOff(false);
    view_.status(good ? kStatusReadDone : kStatusWriteFail);
    port_.Close();
    return good;
}

bool IspFunctionFlow::runRead(std::stop_token stop, IspRange range) {
    IspContext ctx = contextFor(stop);
    clearRows();
    if (!port_.OpenBridgePort()) {
        return false;
    }
    const IspRange r = effectiveReadRange(range);
    if (!beginRun(ctx)) {
        return endRead(false);
    }
    const bool words = ctx.chip.deviceCode == kWordDeviceCode;
    const uint32_t step = words ? kRowWords : kRowBytes;
    const uint64_t loopEnd = words ? r.start + 2ull * (r.end - r.start) : r.end;
    bool good = true;
    // The counter has 64 bits so that a step past an end near the top of the 32-bit range leaves
    // the loop instead of wrapping round to 0.
    for (uint64_t a = r.start; a < loopEnd; a += step) {
        if (stop.stop_requested()) {
            break;
        }
        const auto address = static_cast<uint32_t>(a);
        const FlashRow row = ReadFlashRow(ctx, address, step);
        // A missing reply ends the read; rows already listed stay.
        if (!row.replied) {
            ui_.messageBox(kSetVddError, MessageButtons::Ok);
            good = false;
            break;
        }
        view_.progress(progressOf(a + kRowBytes, loopEnd));
        std::string data;
        for (size_t k = 0; k < kRowBytes && k < row.bytes.size(); ++k) {
            data += strFormat("%02X", row.bytes[k]);
        }
        view_.status(addressStatus(address, data));
        // Data and checksum both stop at 16 bytes or at what the reply held, whichever is less.
        // Asking span::first for more than the span holds is undefined.
        addRow({"10", strFormat("%04X", address), "00", data,
                strFormat("%02X", rowChecksum(address, std::span(row.bytes).first(std::min<size_t>(
                                                           kRowBytes, row.bytes.size()))))});
    }
    return endRead(good);
}

bool IspFunctionFlow::runAllRead(std::stop_token stop) {
    IspContext ctx = contextFor(stop);
    clearRows();
    if (!port_.OpenBridgePort()) {
        return false;
    }
    if (!beginRun(ctx)) {
        return endRead(false);
    }
    const ChipModel& c = ctx.chip;
    bool good = true;
    // An infoEnd of 0 means the chip has no such area: the loop is skipped and the read ends well
    // with an empty list. Otherwise infoEnd is the last address, so 0xFF00 to 0xFFFF gives 16
    // rows, the last at 0xFFF0.
    for (uint32_t r = c.infoStart; c.infoEnd != 0 && r < c.infoEnd && good; r += kRowBytes) {
        if (stop.stop_requested()) {
            break;
        }
        std::string data;
        std::vector<uint8_t> values;
        for (uint32_t x = r; x < r + kRowBytes; ++x) {
            const InfoByte b = ReadInfoByte(ctx, x);
            if (!b.replied) {
                ui_.messageBox(kMsgInfoReadError, MessageButtons::Ok);
                good = false;
                break;
            }
            view_.progress(progressOf(x + kRowBytes, c.infoEnd));
            values.push_back(b.value);
            data += strFormat("%02X", b.value);
            view_.status(addressStatus(r, data));
        }
        // Also reached after a byte without reply, so the list shows what part of that row was
        // read. The next loop test then ends the read.
        addRow(
            {"10", strFormat("%04X", r), "INR", data, strFormat("%02X", rowChecksum(r, values))});
    }
    return endRead(good);
}

// Reads the first and the last 8 bytes of the information area, picks out the six judged bytes and
// appends the three judgement rows. A run is recorded at both of its exits, including the one
// where the port does not open.
bool IspFunctionFlow::runConRead(std::stop_token stop) {
    const auto started = std::chrono::steady_clock::now();
    IspContext ctx = contextFor(stop);
    clearRows();
    if (!port_.OpenBridgePort()) {
        recordCon(started, false, production::kStepPort, kStatusWriteFail, {});
        return false;
    }
    const bool selected = beginRun(ctx);
    const ChipModel& c = ctx.chip;
    const auto addresses = conAddresses(c);
    std::array<uint8_t, 6> values;
    // A byte that is not read stays 0xFF. Two of them are not complements, so a pair that was
    // missed is judged FAIL.
    values.fill(0xFF);
    bool good = selected;
    for (uint32_t j = c.infoStart; selected && c.infoEnd != 0 && j < c.infoEnd && good; ++j) {
        // Lets through only the first address and the one 7 below the last. For 0xFF00 to 0xFFFF
        // these are 0xFF00 and 0xFFF8; addresses between them are passed over without any traffic.
        if (j != c.infoStart && j + (kConGroup - 1) != c.infoEnd) {
            continue;
        }
        if (stop.stop_requested()) {
            break;
        }
        std::string data;
        for (uint32_t x = j; x < j + kConGroup; ++x) {
            const InfoByte b = ReadInfoByte(ctx, x);
            if (!b.replied) {
                ui_.messageBox(kMsgInfoReadError, MessageButtons::Ok);
                good = false;
                break;
            }
            view_.progress(progressOf(x + kRowBytes, c.infoEnd));
            data += strFormat("%02X ", b.value);
            view_.status(addressStatus(j, data));
            for (size_t k = 0; k < addresses.size(); ++k) {
                if (addresses[k] == x) {
                    values[k] = b.value;
                }
            }
        }
        // A group cut short by a missing reply is not listed.
        if (good) {
            addRow({"08", strFormat("%04X", j), "IN", data, ""});
        }
    }
    // Runs even when selecting or reading failed, so the list then still ends with three rows.
    // They have to be added before recordCon, which takes the failed pairs from the list.
    int passes = 0;
    for (auto& row : conJudgementRows(c, values)) {
        passes += row.checsum == "PASS" ? 1 : 0;
        addRow(std::move(row));
    }
    const bool read = endRead(good);
    // The judgement production counts: every read answered and all three pairs PASS.
    const bool judged = read && passes == 3 && !stop.stop_requested();
    // A stop is tested first because it does not clear read: a stopped run would otherwise be
    // filed under the judgement step. The step is dropped by recordCon when the run passed.
    recordCon(started, judged,
              stop.stop_requested() ? production::kStepStopped
              : read                ? production::kStepCon
                                    : production::kStepRead,
              read ? kStatusReadDone : kStatusWriteFail, {values.begin(), values.end()});
    return read;
}

// Builds the production record and hands it to the sink; without a sink it does nothing. The
// values are empty when the port could not be opened.
void IspFunctionFlow::recordCon(std::chrono::steady_clock::time_point started, bool pass,
                                std::string_view step, const std::string& status,
                                std::vector<uint8_t> values) {
    if (!recordSink_) {
        return;
    }
    production::ProductionRecord r;
    production::stampNow(r);
    r.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    r.chip = std::string(chip().name);
    r.operation = production::Operation::ConJudge;
    r.pass = pass;
    r.failedStep = pass ? std::string() : std::string(step);
    r.statusText = status;
    // The status line of such a run says the read was done, which does not explain the failure.
    // The texts of the failed pairs, joined by "; ", replace it.
    if (!pass && step == production::kStepCon) {
        // Name the pairs that failed, as the rows show them.
        std::string failed;
        for (const auto& row : rows()) {
            if (row.type == "PRINT" && row.checsum != "PASS") {
                failed += (failed.empty() ? "" : "; ") + row.data;
            }
        }
        r.statusText = failed;
    }
    r.ringCon = std::move(values);
    recordSink_(std::move(r));
}

// Programs, reads back while the chip is still selected, then powers off and closes. A failed
// selection skips both loops through good but still passes the power-off and the close.
bool IspFunctionFlow::runFlashWrite(std::stop_token stop, const IspWriteRequest& w,
                                    IspRange reread) {
    if (!w.refusal.empty()) {
        ui_.messageBox(w.refusal, MessageButtons::Ok);
        return false;
    }
    IspContext ctx = contextFor(stop);
    if (!port_.OpenBridgePort()) {
        return false;
    }
    bool good = port_.SelectDevice([this](const std::string& t) { view_.status(t); }, kIspMode3V,
                                   ctx.chip.deviceCode);
    for (uint64_t a = w.start; good && a < w.end; a += kRowBytes) {
        if (stop.stop_requested()) {
            good = false;
            break;
        }
        for (uint32_t k = 0; k < kRowBytes; ++k) {
            view_.progress(std::min(progressOf(w.start + k, w.end) + 1, kProgressRange));
            view_.status(strFormat("Address[0x%4.4X] ", w.start + k));
        }
        if (!SendProgramBlock(ctx, static_cast<uint32_t>(a), w.slotBytes[0])) {
            good = false;
            break;
        }
        view_.status(addressStatus(static_cast<uint32_t>(a), {}));
    }
    // A block the bridge took is not yet a block the flash holds (programming only clears bits,
    // a cell may fail): what was written counts only once it reads back the same.
    good = good && readBackFlash(ctx, w);
    port_.PowerOff(false);
    view_.status(good ? kStatusInfoWriteSuccess : kStatusInfoWriteFail);
    port_.Close();
    // The port is closed by now, and runRead opens it again and refills the list. Its result then
    // stands for the whole job. After a stop the re-read is left out and the result of the write
    // is returned.
    if (good && !stop.stop_requested()) {
        return runRead(stop, reread);
    }
    return good;
}

// Needs the port open and the chip still selected by runFlashWrite. A stop, a missing reply or a
// differing byte gives false, and the latter two also show a box.
bool IspFunctionFlow::readBackFlash(IspContext& ctx, const IspWriteRequest& w) {
    const bool words = ctx.chip.deviceCode == kWordDeviceCode;
    for (uint64_t a = w.start; a < w.end; a += kRowBytes) {
        if (ctx.stop.stop_requested()) {
            return false;
        }
        const auto address = static_cast<uint32_t>(a);
        const FlashRow row = ReadFlashRow(ctx, address, words ? kRowWords : kRowBytes);
        if (!row.replied) {
            ui_.messageBox(kMsgVerifyNoData, MessageButtons::Ok);
            return false;
        }
        // Only the bytes the data text gave: the padding of a short text is written as 0xFF,
        // which leaves a flash cell as it was.
        for (size_t k = 0; k < w.given[0]; ++k) {
            // A reply too short to hold a given byte counts as a mismatch. The box names the cell:
            // for a = 0x0100 and k = 5 that is 0x0105, or 0x0102 on a word-addressed chip, where
            // two bytes share an address.
            if (k >= row.bytes.size() || row.bytes[k] != w.slotBytes[0][k]) {
                view_.barColour(kBarRed);
                ui_.messageBox(
                    strFormat(kMsgVerifyAddress, static_cast<unsigned>(words ? a + k / 2 : a + k)),
                    MessageButtons::Ok);
                return false;
            }
        }
        view_.status(strFormat(kStatusVerifyRow, address));
    }
    return true;
}

// The order protects the calibration bytes: they are read before the erase, and a failure up to
// that point ends the run with the area unchanged. After the erase come a new selection, the
// writes, a full comparison and finally runConRead.
bool IspFunctionFlow::runInfoWrite(std::stop_token stop, const IspWriteRequest& w) {
    if (!w.refusal.empty()) {
        ui_.messageBox(w.refusal, MessageButtons::Ok);
        return false;
    }
    IspContext ctx = contextFor(stop);
    const ChipModel& c = ctx.chip;
    // The two slots are the first and the last 8 bytes of 0xFF00-0xFFFF. On a chip whose area
    // lies elsewhere (or that has none) nothing would be written after the erase, so nothing is
    // touched at all and the run is not a success.
    if (c.infoStart != kInfoWriteStart || c.infoEnd != kInfoWriteEnd) {
        ui_.messageBox(c.infoEnd == 0 ? std::string(kMsgNoInfoArea)
                                      : strFormat(kMsgInfoAreaOutside, c.infoStart, c.infoEnd),
                       MessageButtons::Ok);
        view_.status(kStatusInfoWriteFail);
        return false;
    }
    if (!port_.OpenBridgePort()) {
        return false;
    }
    const auto select = [&] {
        return port_.SelectDevice([this](const std::string& t) { view_.status(t); }, kIspMode3V,
                                  c.deviceCode);
    };
    // Exit for the paths after the port is open; it returns its argument, so it can stand in a
    // return statement or a condition.
    const auto end = [this](bool good) {
        port_.PowerOff(false);
        view_.status(good ? kStatusInfoWriteSuccess : kStatusInfoWriteFail);
        port_.Close();
        return good;
    };
    bool good = select();

    // The bytes to write: both groups from the slots and the calibration bytes the erase would
    // otherwise take with it, read first (nothing is erased when they cannot be read).
    struct InfoCell {
        uint32_t address;
        uint8_t value;
        uint32_t shown; // the address the status line names: its group's first
        bool operator<(const InfoCell& o) const { return address < o.address; }
    };
    std::vector<InfoCell> bytes;
    for (size_t group = 0; group < 2; ++group) {
        // Group 1 starts 7 below the last address, at 0xFFF8. Only the first 8 of the 16 bytes in
        // each slot are used.
        const uint32_t first = group == 0 ? c.infoStart : c.infoEnd - (kConGroup - 1);
        for (uint32_t i = 0; i < kConGroup; ++i) {
            bytes.push_back({first + i, w.slotBytes[group][i], first});
        }
    }
    for (uint32_t address : keptInfoAddresses(c)) {
        // Last test before the erase; a failed selection also leaves here.
        if (!good || stop.stop_requested()) {
            return end(false);
        }
        const InfoByte b = ReadInfoByte(ctx, address);
        if (!b.replied || b.status != kStatusInfoRead) {
            ui_.messageBox(strFormat(kMsgCalibrationRead, address), MessageButtons::Ok);
            return end(false);
        }
        bytes.push_back({address, b.value, address});
    }
    // Gives ascending order: 0xFF00-0xFF07, the kept 0xFFF2-0xFFF5, then 0xFFF8-0xFFFF, 20 bytes
    // in all.
    std::sort(bytes.begin(), bytes.end());

    view_.status(kStatusInformationErase);
    if (good) {
        // Three outcomes: no answer fails the run through the common exit below, a locked chip
        // ends it at once, and otherwise the chip is selected anew before the first byte is
        // written.
        if (!sendAnswered(link_, kCmdInfoErase, 0, 1, kInfoEraseTimeoutMs)) {
            ui_.messageBox(kMsgInfoEraseError, MessageButtons::Ok);
            good = false;
        } else if (replyByte(link_.replyText(), kStatusOffset) == kStatusLocked) {
            ui_.messageBox(kMsgInfoLocked, MessageButtons::Ok);
            // The target is not left powered in ISP mode with the port held open.
            return end(false);
        } else {
            good = select();
        }
    }
    for (size_t i = 0; good && i < bytes.size(); ++i) {
        // The area is already erased here, so a stop leaves the remaining bytes unwritten and the
        // run counts as failed.
        if (stop.stop_requested()) {
            good = false;
            break;
        }
        // A byte the chip refused leaves the area unlike what was asked: not a success.
        good = WriteInfoByte(ctx, bytes[i].address, bytes[i].value) == InfoWrite::Written;
        view_.progress(progressOf(i + 1, bytes.size()));
        view_.status(addressStatus(bytes[i].shown, {}));
    }
    // Read back and compare every byte written.
    for (size_t i = 0; good && i < bytes.size(); ++i) {
        if (stop.stop_requested()) {
            good = false;
            break;
        }
        const InfoByte b = ReadInfoByte(ctx, bytes[i].address);
        if (!b.replied) {
            ui_.messageBox(kMsgInfoReadError, MessageButtons::Ok);
            good = false;
        } else if (b.status != kStatusInfoRead || b.value != bytes[i].value) {
            view_.barColour(kBarRed);
            ui_.messageBox(strFormat(kMsgVerifyAddress, bytes[i].address), MessageButtons::Ok);
            good = false;
        }
    }
    // end() stands first so that the target is switched off and the port closed even after a stop.
    // runConRead then opens the port itself, and its result becomes that of the job.
    if (end(good) && !stop.stop_requested()) {
        return runConRead(stop);
    }
    return good;
}

} // namespace orvix
