/*
 * Carries out in-system programming units on two byte arrays, the code flash and the information
 * memory, sized from a table of chip models. handle() takes the mutex and passes each unit to
 * handleLocked(), which tells binary frames, the single "K" and text commands apart and picks the
 * operation. A program frame gets no direct reply: its status waits in pendingStatus_ until a "K"
 * collects it. Frame programming can only clear bits apart from injected flips, so an area must be
 * erased before new data reads back as sent. The fault settings can replace statuses, suppress
 * replies or damage data along the way.
 */
#include "sim/isp/IspTarget.h"

#include "sim/FlashConfiguration.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "sim/Hex.h"

namespace orvix::sim {

namespace {

// Sent when a known command word has the wrong fields or a read count is out of range; unknown
// words get no reply instead.
constexpr std::string_view kReplyError = "$ERR#ER";
constexpr std::string_view kEnd = "#OK";
// checksum() starts here, so changes to the words below it do not alter the sum.
constexpr uint32_t kFirstUserWord = 0x1000;
// Counted in chip units: 64 means 64 bytes on a byte chip but 128 bytes on a word-organised one.
constexpr uint32_t kMaxReadCount = 64;

// The first entry doubles as the fallback for unknown names, so reordering changes that default.
// No model's information range overlaps its flash addresses, which lets programFrame() choose the
// memory from the address alone.
constexpr std::array<IspChip, 10> kIspChips = {{
    {"ZQ710", 0x95, false, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ720", 0x95, false, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ730", 0x95, false, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ5.0", 0x92, false, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.2", 0x92, false, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.4", 0x92, false, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.2H", 0x91, false, 0x1000, 0x1000, 0x103F, 3},
    {"ZQ900", 0x96, true, 0x3000, 0, 0, 0},
    {"ZQ910", 0x96, true, 0x4000, 0, 0, 0},
    {"ZQ960", 0x96, true, 0x8000, 0, 0, 0},
}};

// The ISP command words carried out here.
constexpr std::array<std::string_view, 7> kWords = {
    "isp_read_flash", "isp_erase_chip", "zq5x_infor_erase", "isp_read_if",
    "isp_write_if",   "ZQ900_CHECKSUM", "ringcal_ZQ50",
};

// substr() clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string statusReply(uint8_t status) {
    std::string out = "$";
    appendHexByte(out, status);
    out += kEnd;
    return out;
}

// "$<word>,<fields>#OK" split into word and fields; nullopt when malformed.
struct TextCommand {
    // A view into the unit that was parsed, valid only while that buffer lives.
    std::string_view word;
    std::vector<uint32_t> fields;
};

std::optional<TextCommand> parseText(std::string_view unit) {
    // Five characters are the least possible: '$', one character of the word and "#OK".
    if (unit.size() < 5 || unit[0] != '$' || unit.substr(unit.size() - 3) != kEnd) {
        return std::nullopt;
    }
    // Four characters go: the '$' and "#OK". "$isp_read_if,FF02#OK" leaves "isp_read_if,FF02",
    // which gives one field, 0xFF02.
    const std::string_view body = unit.substr(1, unit.size() - 4);
    TextCommand cmd;
    const std::size_t comma = body.find(',');
    cmd.word = body.substr(0, comma);
    if (comma == std::string_view::npos) {
        return cmd;
    }
    std::size_t pos = comma + 1;
    while (true) {
        const std::size_t next = body.find(',', pos);
        // For the last field next is npos, and the huge length that results is clamped to the end
        // of the body.
        const auto value = parseHexField(body.substr(pos, next - pos));
        if (!value) {
            return std::nullopt;
        }
        cmd.fields.push_back(*value);
        if (next == std::string_view::npos) {
            return cmd;
        }
        pos = next + 1;
    }
}

// Power-on calibration bytes: complement pairs that pass the host's checks.
struct InfoDefault {
    // An address as the host sees it; resetInfo() subtracts infoStart to get the index.
    uint32_t address;
    uint8_t value;
};
constexpr InfoDefault kInfoDefaultsFF00[] = {
    {0xFF02, 0x3C}, {0xFF03, 0xC3}, {0xFF04, 0x71}, {0xFF05, 0x8E}, {0xFFF2, 0x12},
    {0xFFF3, 0x34}, {0xFFF4, 0x56}, {0xFFF5, 0x78}, {0xFFFE, 0x5A}, {0xFFFF, 0xA5},
};
constexpr InfoDefault kInfoDefaults1000[] = {
    {0x103A, 0x61}, {0x103B, 0x9E}, {0x103C, 0x52}, {0x103D, 0xAD}, {0x103E, 0x5A}, {0x103F, 0xA5},
};

} // namespace

// The pointer refers to the static table, so it stays valid for the whole run. The name must match
// exactly, including case.
const IspChip* findIspChip(std::string_view name) {
    for (const auto& c : kIspChips) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

bool parseIspFaults(std::string_view text, IspFaults& out, std::string* error) {
    // All changes go into a copy that is stored only after the last item parses, so a bad item
    // late in the list leaves out as it was.
    IspFaults next = out;
    auto fail = [&](std::string message) {
        if (error) {
            *error = std::move(message);
        }
        return false;
    };
    // -1 marks a bad value here and "no override" in IspFaults, so it must be rejected before it
    // is stored.
    auto statusValue = [](std::string_view v) -> int {
        const auto parsed = parseHexField(v, 2);
        return parsed ? static_cast<int>(*parsed) : -1;
    };
    std::size_t pos = 0;
    // The last item sets pos to size + 1, which ends the loop. Empty text or a trailing comma
    // yields one empty item, which is skipped.
    while (pos <= text.size()) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view item = text.substr(pos, comma - pos);
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (item.empty()) {
            continue;
        }
        const std::size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
        if (key == "lock" && value.empty()) {
            next.lock = true;
        } else if (key == "ringcon" && value == "bad") {
            next.ringconBad = true;
        } else if (key == "bitflip") {
            char* end = nullptr;
            const std::string number(value);
            const double p = std::strtod(number.c_str(), &end);
            // strtod() turns an empty string into 0 without complaint, hence the separate test.
            // Writing the range as a negated condition also rejects NaN, and text left after the
            // number, as in "0.01x", fails on *end.
            if (number.empty() || *end != '\0' || !(p >= 0 && p <= 1)) {
                return fail("bitflip needs a chance between 0 and 1");
            }
            next.bitflip = p;
        } else if (key == "mute" && !value.empty()) {
            // Repeated mute items add up, while for the other keys the last one wins.
            next.mute.emplace(value);
        } else if (key == "checksum" && value == "bare") {
            next.bareChecksum = true;
        } else if (key == "pfstatus" || key == "erasestatus" || key == "writeif" ||
                   key == "bootstatus" || key == "upgradestatus") {
            const int v = statusValue(value);
            if (v < 0) {
                return fail(std::string(key) + " needs a status byte in hexadecimal");
            }
            (key == "pfstatus"        ? next.programStatus
             : key == "erasestatus"   ? next.eraseStatus
             : key == "bootstatus"    ? next.bootStatus
             : key == "upgradestatus" ? next.upgradeStatus
                                      : next.writeInfoResult) = v;
        } else {
            return fail("unknown flash fault '" + std::string(item) + "'");
        }
    }
    out = std::move(next);
    return true;
}

// chip_ refers to the static table entry and must be bound before the body runs, since the array
// sizes come from it. Two different hash constants keep the bit flip draws independent of the
// flash filling, and the same seed repeats both.
IspTarget::IspTarget(std::string_view chip, uint32_t seed)
    : chip_(findIspChip(chip) ? *findIspChip(chip) : kIspChips[0]), rng_(hashOf(seed, 0x15B)) {
    flash_.resize(flashByteCount());
    // A chip from the line carries some earlier firmware: programming without an erase shows.
    Rng fill(hashOf(seed, 0xF1A5));
    for (auto& b : flash_) {
        b = static_cast<uint8_t>(fill.next());
    }
    // ... but no touch configuration: the chip starts on its defaults until one is written.
    if (flash_.size() >= kConfigAreaAddress + kConfigAreaSize) {
        std::fill_n(flash_.begin() + kConfigAreaAddress, kConfigAreaSize, uint8_t{0xFF});
    }
    if (chip_.infoEnd != 0) {
        // Both ends are inclusive, hence the + 1: 0xFF00 to 0xFFFF gives 256 bytes.
        info_.resize(chip_.infoEnd - chip_.infoStart + 1);
    }
    resetInfo();
}

uint32_t IspTarget::flashByteCount() const {
    // ZQ900 has 0x3000 words, so 0x6000 bytes.
    return chip_.wordOrganised ? chip_.flashUnits * 2 : chip_.flashUnits;
}

std::size_t IspTarget::programFrameLength(std::span<const uint8_t> head) {
    if (head.size() < kFrameHeader ||
        !std::equal(kProgramFrameStart.begin(), kProgramFrameStart.end(), head.begin())) {
        return 0;
    }
    // The count is sent high byte first: 0x00 0x40 is 64 data bytes, and the whole frame is 8 + 64
    // + 3 = 75 bytes.
    const std::size_t count = static_cast<std::size_t>(head[6]) << 8 | head[7];
    return kFrameHeader + count + kFrameTrailer;
}

bool IspTarget::isIspUnit(std::string_view unit) {
    // Only the start of a program frame is tested here; handleLocked() judges its length.
    if (unit == "K" || startsWith(unit, kProgramFrameStart)) {
        return true;
    }
    const auto cmd = parseText(unit);
    return cmd && std::find(kWords.begin(), kWords.end(), cmd->word) != kWords.end();
}

void IspTarget::setFaults(IspFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
    if (faults_.ringconBad) {
        // Spoils the stored pair at once. Clearing the fault later does not bring the old bytes
        // back.
        writeCalibration(0xFF, false);
    }
}

bool IspTarget::isMuted(std::string_view word) const {
    std::lock_guard lock(mutex_);
    return faults_.mute.contains(word);
}

std::optional<IspReply> IspTarget::handle(std::string_view unit) {
    // The mutex is not recursive, so nothing reached from handleLocked() may call a public method
    // that locks.
    std::lock_guard lock(mutex_);
    return handleLocked(unit);
}

std::optional<IspReply> IspTarget::handleLocked(std::string_view unit) {
    if (startsWith(unit, kProgramFrameStart)) {
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(unit.data()), unit.size());
        // programFrame() indexes the header and trailer without checks of its own, so it may run
        // only when the length matches exactly. A further frame before "K" overwrites the earlier
        // status.
        pendingStatus_ =
            programFrameLength(bytes) == unit.size() ? programFrame(bytes) : isp::kFrameError;
        return std::nullopt;
    }
    if (unit == "K") {
        const uint8_t status = pendingStatus_.value_or(isp::kFrameError);
        // The status is used up even when the reply is muted, so a repeated "K" gets 0x80.
        pendingStatus_.reset();
        if (faults_.mute.contains("K") || faults_.mute.contains("pf")) {
            return std::nullopt;
        }
        return IspReply{statusReply(status)};
    }
    const auto cmd = parseText(unit);
    if (!cmd || std::find(kWords.begin(), kWords.end(), cmd->word) == kWords.end()) {
        return std::nullopt;
    }
    if (faults_.mute.contains(cmd->word)) {
        return std::nullopt;
    }
    const auto& f = cmd->fields;
    auto fieldsAre = [&](std::size_t n) { return f.size() == n; };
    std::string reply;
    if (cmd->word == "isp_read_flash" && fieldsAre(2)) {
        reply = readFlash(f[0], f[1]);
    } else if (cmd->word == "isp_erase_chip" && fieldsAre(2)) {
        reply = eraseChip(f[0], f[1]);
    } else if (cmd->word == "zq5x_infor_erase" && fieldsAre(0)) {
        if (faults_.lock) {
            reply = statusReply(isp::kLocked);
        } else {
            std::fill(info_.begin(), info_.end(), uint8_t{0xFF});
            reply = statusReply(isp::kInfoErased);
        }
    } else if (cmd->word == "isp_read_if" && fieldsAre(1)) {
        const bool ok = inInfo(f[0]);
        reply = "$";
        // A bad address still gets both fields, 0xFD followed by 0xFF, so the reply keeps its
        // shape.
        appendHexByte(reply, ok ? isp::kInfoRead : isp::kAddressFail);
        reply += ',';
        appendHexByte(reply, ok ? info_[f[0] - chip_.infoStart] : 0xFF);
        reply += kEnd;
    } else if (cmd->word == "isp_write_if" && fieldsAre(3) && f[2] <= 0xFF) {
        uint8_t result = 0x00;
        // The order matters: a forced result applies only to a request with a valid time and
        // address, and then the byte is not written.
        if (f[0] != isp::kInfoProgramTime) {
            result = isp::kProgramTimeFail;
        } else if (!inInfo(f[1])) {
            result = isp::kAddressFail;
        } else if (faults_.writeInfoResult >= 0) {
            result = static_cast<uint8_t>(faults_.writeInfoResult);
        } else {
            // Writes only clear bits: 0xA5 over a stored 0x5A leaves 0x00, so the area has to be
            // erased first.
            info_[f[1] - chip_.infoStart] &= static_cast<uint8_t>(f[2]);
        }
        reply = "$";
        // The first field is 0x8C even when the write failed; the outcome is in the second.
        appendHexByte(reply, isp::kInfoWritten);
        reply += ',';
        appendHexByte(reply, result);
        reply += kEnd;
    } else if (cmd->word == "ZQ900_CHECKSUM" && fieldsAre(1)) {
        reply = checksum(f[0]);
    } else if (cmd->word == "ringcal_ZQ50" && fieldsAre(0)) {
        // Returns directly because this reply carries its own delay, or may not come at all.
        return ringCal();
    } else {
        reply = kReplyError;
    }
    return IspReply{std::move(reply)};
}

// Expects a frame whose total length has already been matched to its count field.
uint8_t IspTarget::programFrame(std::span<const uint8_t> frame) {
    const uint32_t address = static_cast<uint32_t>(frame[4]) << 8 | frame[5];
    const std::size_t count = static_cast<std::size_t>(frame[6]) << 8 | frame[7];
    const auto trailer = frame.subspan(kFrameHeader + count);
    if (trailer[0] != '#' || trailer[1] != 'O' || trailer[2] != 0x00) {
        return isp::kFrameError;
    }
    // A forced status returns before any byte is programmed, even if it is the success value, and
    // the frame is not counted.
    if (faults_.programStatus >= 0) {
        return static_cast<uint8_t>(faults_.programStatus);
    }
    if (faults_.lock) {
        return isp::kLocked;
    }
    const auto data = frame.subspan(kFrameHeader, count);
    uint8_t* dest = nullptr;
    if (chip_.wordOrganised) {
        // The count is in bytes but the address is in words. On ZQ900, two bytes at 0x2FFF just
        // fit (0x2FFF + 1 = 0x3000), while four bytes fail.
        if (count % 2 != 0 || address + count / 2 > chip_.flashUnits) {
            return isp::kAddressFail;
        }
        dest = flash_.data() + 2 * address;
    } else if (address + count <= chip_.flashUnits) {
        // A block must lie wholly in one memory. On ZQ5.2H, 0x20 bytes at 0x0FF0 end past the
        // flash at 0x1000 and start below the information memory, so they are refused.
        dest = flash_.data() + address;
    } else if (count > 0 && inInfo(address) && inInfo(address + static_cast<uint32_t>(count) - 1)) {
        dest = info_.data() + (address - chip_.infoStart);
    } else {
        return isp::kAddressFail;
    }
    for (std::size_t k = 0; k < count; ++k) {
        // Programming only clears bits; an unerased cell keeps the ones it has lost.
        uint8_t value = dest[k] & data[k];
        if (rng_.chance(faults_.bitflip)) {
            // The flip comes after the AND, so it can also set a bit that programming alone could
            // not.
            value ^= static_cast<uint8_t>(1u << rng_.range(0, 7));
        }
        dest[k] = value;
    }
    ++frames_;
    return isp::kProgrammed;
}

std::string IspTarget::readFlash(uint32_t address, uint32_t count) const {
    if (count == 0 || count > kMaxReadCount) {
        return std::string(kReplyError);
    }
    const uint32_t unit = chip_.wordOrganised ? 2 : 1;
    if (address + count > chip_.flashUnits) {
        return statusReply(isp::kAddressFail);
    }
    std::string out = "$";
    appendHexByte(out, isp::kFlashRead);
    out += ',';
    // On a word chip, two words from 0x1000 are the four bytes 0x2000 to 0x2003, sent in storage
    // order.
    for (uint32_t k = 0; k < count * unit; ++k) {
        appendHexByte(out, flash_[address * unit + k]);
    }
    return out + std::string(kEnd);
}

std::string IspTarget::eraseChip(uint32_t first, uint32_t last) {
    // A forced status leaves the flash unerased.
    if (faults_.eraseStatus >= 0) {
        return statusReply(static_cast<uint8_t>(faults_.eraseStatus));
    }
    if (first > last || last >= chip_.flashUnits) {
        return statusReply(isp::kAddressFail);
    }
    const uint32_t unit = chip_.wordOrganised ? 2 : 1;
    // last is inclusive: erasing words 0x1000 to 0x1FFF on ZQ900 clears bytes 0x2000 to 0x3FFF.
    std::fill(flash_.begin() + first * unit, flash_.begin() + (last + 1) * unit, uint8_t{0xFF});
    return statusReply(isp::kErased);
}

std::string IspTarget::checksum(uint32_t end) const {
    if (!chip_.wordOrganised || faults_.bareChecksum) {
        return statusReply(isp::kProgrammed);
    }
    uint32_t sum = 0;
    for (uint32_t w = kFirstUserWord; w < std::min(end, chip_.flashUnits); ++w) {
        // Sums the complement of each word, high byte first, so erased words add nothing. A word
        // stored as 0x12 0x34 adds 0xFFFF - 0x1234 = 0xEDCB. The end address is exclusive.
        sum += 0xFFFFu - (static_cast<uint32_t>(flash_[2 * w]) << 8 | flash_[2 * w + 1]);
    }
    std::string out = "$";
    // Only the low 16 bits are reported: two such words sum to 0x1DB96 and give 0xDB96.
    appendHexByte(out, static_cast<uint8_t>(sum >> 8));
    appendHexByte(out, static_cast<uint8_t>(sum));
    return out + std::string(kEnd);
}

std::optional<IspReply> IspTarget::ringCal() {
    if (chip_.ringCalFamily == 0) {
        return std::nullopt;
    }
    const std::size_t area = std::min<std::size_t>(isp::kRingCalArea, flash_.size());
    const auto begin = flash_.begin();
    // The marker must lie entirely inside the area; one that crosses its end is not found.
    const auto marker = std::search(begin, begin + static_cast<std::ptrdiff_t>(area),
                                    isp::kRingCalMarker.begin(), isp::kRingCalMarker.end());
    if (marker == begin + static_cast<std::ptrdiff_t>(area)) {
        return std::nullopt; // no calibration program runs: the bridge never reports
    }
    // The measured oscillator trim: a fixed value per chip family.
    const uint8_t value = static_cast<uint8_t>(0x48 + chip_.ringCalFamily);
    const bool valid = !faults_.ringconBad;
    // For family 1 the value is 0x49 and its complement 0xB6. With the fault set, the same value
    // goes out twice, so the host's complement check fails.
    const uint8_t complement = valid ? static_cast<uint8_t>(~value) : value;
    // The information memory changes now, not after the reply's delay. It stores the value first
    // and the complement second, the reverse of the reply.
    writeCalibration(value, valid);
    std::string out = "$";
    appendHexByte(out, isp::kRingCalResult);
    appendHexByte(out, complement);
    appendHexByte(out, value);
    return IspReply{out + std::string(kEnd), isp::kRingCalTime};
}

bool IspTarget::inInfo(uint32_t address) const {
    // Without the infoEnd test, address 0 would pass on chips that have no information memory, and
    // callers would index an empty array.
    return chip_.infoEnd != 0 && address >= chip_.infoStart && address <= chip_.infoEnd;
}

void IspTarget::resetInfo() {
    // The rest of the memory reads as erased; only the listed defaults differ. info_ must already
    // have its final size.
    std::fill(info_.begin(), info_.end(), uint8_t{0xFF});
    if (chip_.infoEnd == 0) {
        return;
    }
    const std::span<const InfoDefault> defaults =
        chip_.infoStart == 0xFF00 ? std::span<const InfoDefault>(kInfoDefaultsFF00)
                                  : std::span<const InfoDefault>(kInfoDefaults1000);
    for (const auto& d : defaults) {
        info_[d.address - chip_.infoStart] = d.value;
    }
}

void IspTarget::writeCalibration(uint8_t value, bool valid) {
    if (chip_.infoEnd == 0) {
        return;
    }
    // The judged pair is the last two bytes of the information memory.
    const uint32_t first = chip_.infoEnd - 1 - chip_.infoStart;
    // With infoStart 0xFF00 and infoEnd 0xFFFF the pair sits at indexes 0xFE and 0xFF. Two 0xFF
    // bytes are not complements, which makes the pair invalid.
    info_[first] = valid ? value : 0xFF;
    info_[first + 1] = valid ? static_cast<uint8_t>(~value) : 0xFF;
}

// Takes a byte address even on word-organised chips, unlike the ISP commands.
uint8_t IspTarget::flashByte(uint32_t byteAddress) const {
    std::lock_guard lock(mutex_);
    return byteAddress < flash_.size() ? flash_[byteAddress] : 0xFF;
}

std::vector<uint8_t> IspTarget::flashBytes(uint32_t byteAddress, std::size_t count) const {
    std::lock_guard lock(mutex_);
    // The result has count bytes in any case; the part beyond the flash stays 0xFF.
    std::vector<uint8_t> out(count, 0xFF);
    for (std::size_t k = 0; k < count && byteAddress + k < flash_.size(); ++k) {
        out[k] = flash_[byteAddress + k];
    }
    return out;
}

bool IspTarget::programFlash(uint32_t byteAddress, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    // The sum is made in 64 bits so it cannot wrap. A block that does not fit is refused whole,
    // with nothing written.
    if (static_cast<uint64_t>(byteAddress) + data.size() > flash_.size()) {
        return false;
    }
    for (std::size_t k = 0; k < data.size(); ++k) {
        // The fault settings play no part here, and frames_ does not count these bytes.
        flash_[byteAddress + k] &= data[k];
    }
    return true;
}

bool IspTarget::rewriteFlash(uint32_t byteAddress, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (static_cast<uint64_t>(byteAddress) + data.size() > flash_.size()) {
        return false;
    }
    // Plain copying can turn 0 bits back into 1, which programFlash() cannot.
    std::copy(data.begin(), data.end(), flash_.begin() + byteAddress);
    return true;
}

IspFaults IspTarget::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void IspTarget::eraseFlash() {
    std::lock_guard lock(mutex_);
    // Ignores the lock and forced status faults and leaves the information memory alone.
    std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
}

uint8_t IspTarget::infoByte(uint32_t address) const {
    std::lock_guard lock(mutex_);
    return inInfo(address) ? info_[address - chip_.infoStart] : 0xFF;
}

void IspTarget::setInfoByte(uint32_t address, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (inInfo(address)) {
        // Stores the value outright, without the AND of a host write; addresses outside the memory
        // are ignored.
        info_[address - chip_.infoStart] = value;
    }
}

uint64_t IspTarget::framesProgrammed() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

} // namespace orvix::sim
