/*
 * Plays the bridge between a host and a simulated target. CommandFramer cuts the incoming bytes
 * into commands and keeps its state between calls; Bridge::execute() then takes one command at a
 * time and offers it to the upgrade mode, the ISP target and finally reply(), which parses it and
 * reads or writes the target. No value returned means the host hears nothing. Executing a command
 * can switch the framer's mode, so later bytes must be framed with that change in force.
 */
#include "sim/Bridge.h"
#include "sim/isp/BootLoader.h"
#include "sim/isp/IspTarget.h"
#include "sim/isp/UpgradeMode.h"

#include "sim/Hex.h"
#include "sim/Target.h"

namespace orvix::sim {

namespace {

// Byte count of a "$ZQ50" read whose first field carries no count in its high byte: the
// register read asks that way and expects eight bytes (16 characters) per address.
constexpr std::size_t kDefaultReadCount = 8;
// The limit is per address: a "$ZQ50" read of four addresses can return 128 bytes.
constexpr std::size_t kMaxReadCount = 32;
// Counts the register byte too, so one write carries at most four values.
constexpr std::size_t kMaxWriteBytes = 5;
// The 7-bit read always starts at the first data window.
constexpr uint8_t kSevenBitReadAddress = 0x80;
// Empty address slots of "$ZQ50": the poll read sends 0x00ff, the register read 0xffff.
constexpr uint32_t kEmptySlotPoll = 0x00FF;
constexpr uint32_t kEmptySlotRegister = 0xFFFF;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// "$SLAG#" and "$SLAS%02x#" end at a bare '#'.
bool endsAtBareHash(std::string_view command) {
    // Tests the prefix only; reply() checks the rest of the command.
    return startsWith(command, "$SLAG") || startsWith(command, "$SLAS");
}

// All or nothing: one bad field rejects the whole list. "a1,80" gives {0xA1, 0x80}. At the last
// field comma is npos, and substr() cuts the oversized count to the end of the text.
std::optional<std::vector<uint32_t>> parseFields(std::string_view text) {
    std::vector<uint32_t> fields;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        const auto value = parseHexField(text.substr(pos, comma - pos));
        if (!value) {
            return std::nullopt;
        }
        fields.push_back(*value);
        if (comma == std::string_view::npos) {
            return fields;
        }
        pos = comma + 1;
    }
}

} // namespace

// ---- CommandFramer ----

void CommandFramer::reset() {
    // feed() also calls this to drop a command that has grown too long; the bytes after it are
    // read afresh from Idle.
    buf_.clear();
    state_ = State::Idle;
    tailLeft_ = 0;
    plus_ = false;
    afterFrame_ = false;
    frameLength_ = 0;
    // The upgrade mode outlasts a host that goes away: the bridge waits for the next try.
}

void CommandFramer::startCommand(bool plus) {
    buf_.assign(plus ? "+$" : "$");
    state_ = State::Body;
    plus_ = false;
}

void CommandFramer::complete(std::size_t end, std::vector<FramedCommand>& out) {
    // Must be read before state_ changes. It is true only when the unit just finished was a frame,
    // and it lets one lone 'K' through; completing that 'K' clears it again.
    afterFrame_ = state_ == State::Frame;
    out.push_back({std::move(buf_), end});
    buf_.clear();
    state_ = State::Idle;
    plus_ = false;
}

// A command may be split over several calls. Each finished one is given with the offset just past
// its last byte in the current span, not in the whole stream.
void CommandFramer::feed(std::span<const uint8_t> bytes, std::vector<FramedCommand>& out) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        const bool lineEnd = lineMode_ && (c == '\r' || c == '\n');
        switch (state_) {
        case State::Frame:
            buf_.push_back(c);
            // Zero means the length is still unknown, and the header must arrive before it can be
            // worked out. Upgrade frames have theirs set at the start. Inside a frame every byte
            // is data, even '$', '#' and line ends.
            if (frameLength_ == 0 && buf_.size() == IspTarget::kFrameHeader) {
                frameLength_ = IspTarget::programFrameLength(
                    std::span(reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size()));
            }
            if (frameLength_ != 0 && buf_.size() >= frameLength_) {
                complete(i + 1, out);
            }
            break;
        case State::Idle:
            // The upgrade letters have a meaning only between commands, so they are tested in Idle
            // alone and ahead of the general cases.
            if (upgradeMode_ && (c == 'U' || c == 'R')) {
                buf_.assign(1, c);
                state_ = State::Frame;
                frameLength_ = c == 'U' ? upgrade::kLineFrame : upgrade::kPageFrame;
            } else if (upgradeMode_ && (c == '#' || c == 'E')) {
                buf_.assign(1, c);
                complete(i + 1, out);
            } else if (c == 'K' && afterFrame_ && !lineMode_) {
                buf_.assign(1, c);
                complete(i + 1, out);
            } else if (c == '$') {
                startCommand(plus_);
            } else if (lineMode_ && !lineEnd) {
                buf_.assign(1, c);
                state_ = State::Line;
                plus_ = c == '+';
            } else {
                // Remembers a '+' only until the next byte, so that "+$" starts a flash command
                // while "+x$" starts a plain one.
                plus_ = c == '+';
            }
            break;
        case State::Line:
            if (lineEnd) {
                complete(i + 1, out);
            } else if (c == '$') {
                // A '$' in mid-line drops the text before it; a '+' is kept only if it was the
                // whole line so far.
                startCommand(buf_ == "+");
            } else if (buf_.size() < kMaxCommandLength) {
                buf_.push_back(c);
            } else {
                reset();
            }
            break;
        case State::Body:
        case State::Tail:
            if (c == '$') {
                // A new '$' abandons the unfinished command, and a '+' just before it goes to the
                // new one: "$ZQ5+$" restarts as "+$".
                startCommand(!buf_.empty() && buf_.back() == '+');
            } else if (lineEnd) {
                complete(i + 1, out);
            } else if (buf_.size() >= kMaxCommandLength) {
                reset();
            } else {
                buf_.push_back(c);
                // Matches the whole buffer, so a program frame is recognised only at the very
                // start of a command.
                if (state_ == State::Body && !lineMode_ && buf_ == IspTarget::kProgramFrameStart) {
                    state_ = State::Frame;
                    frameLength_ = 0;
                } else if (state_ == State::Body && c == '#') {
                    if (endsAtBareHash(std::string_view(buf_).substr(buf_[0] == '+' ? 1 : 0))) {
                        complete(i + 1, out);
                    } else {
                        state_ = State::Tail;
                        // Two more characters follow the '#', as in "$SD,10#OK". The else-if below
                        // keeps the '#' itself from being counted as one of them.
                        tailLeft_ = 2;
                    }
                } else if (state_ == State::Tail && --tailLeft_ == 0) {
                    complete(i + 1, out);
                }
            }
            break;
        }
    }
}

// ---- Bridge ----

Bridge::Bridge(Target& target) : target_(target), sevenBitAddress_(Target::kDefaultSlaveAddress) {}

void Bridge::setStreamMode(bool on) {
    streamMode_ = on;
    // The framer must follow the mode, as stream commands may end at a line end without any '#'.
    framer_.setLineMode(on);
}

std::optional<std::string> Bridge::execute(std::string_view command) {
    // Cleared first, so a delay left by an earlier ISP reply is not applied to this command.
    lastDelay_ = std::chrono::milliseconds(0);
    if (!streamMode_ && upgrade_ != nullptr) {
        if (command == upgrade::kCommand) {
            upgrade_->begin();
            framer_.setUpgradeMode(true);
            return std::string(kReplyAck);
        }
        // Commands starting with '$' still pass on to the ordinary handling during an upgrade.
        if (upgrade_->active() && !command.empty() && command[0] != '$') {
            if (command == "#") {
                return upgrade_->confirm();
            }
            if (command == "E") {
                framer_.setUpgradeMode(false);
                return upgrade_->end();
            }
            // A frame gets no answer of its own; the host asks with '#', which confirm() answers.
            upgrade_->frame(command);
            return std::nullopt;
        }
    }
    if (!streamMode_ && isp_ != nullptr && IspTarget::isIspUnit(command)) {
        std::optional<IspReply> r = isp_->handle(command);
        if (!r) {
            return std::nullopt;
        }
        lastDelay_ = r->delay;
        return std::move(r->text);
    }
    if (!streamMode_ && isp_ != nullptr && startsWith(command, "$")) {
        // Takes the word between '$' and the first ',' or '#': "$SD,10#OK" gives "SD". Without
        // either, the count is cut to the end of the command.
        const std::string_view word = command.substr(1, command.find_first_of(",#") - 1);
        if (isp_->isMuted(word)) {
            return std::nullopt;
        }
    }
    if (!streamMode_) {
        // No command ends in "#ER", but the bridge's own error replies do: a terminal left in
        // echo mode hands them back, and answering them would bounce errors forever.
        if (command.size() >= 3 && command.substr(command.size() - 3) == "#ER") {
            return std::nullopt;
        }
        return reply(command);
    }
    if (startsWith(command, "data=")) {
        const auto value = parseHexField(command.substr(5), 1);
        // The bound check comes before the cast, so no value beyond the last enumerator reaches
        // the target.
        if (value && *value <= static_cast<uint32_t>(DataSelect::Filtered)) {
            target_.setDataSelect(static_cast<DataSelect>(*value));
        }
    } else if (startsWith(command, "$")) {
        // The target carries out writes that reach it in a stream mode, but answers nothing.
        reply(command);
    }
    return std::nullopt;
}

bool Bridge::chipAnswers(uint32_t slave) const {
    // Only the low byte is the address, because "$ZQ50" packs its byte count above it.
    return target_.answersI2c() && (slave & 0xFF) == target_.slaveAddress();
}

std::string Bridge::reply(std::string_view command) {
    if (!startsWith(command, "$")) {
        return std::string(kReplyError); // "+$" flash commands are not served by this bridge
    }
    if (endsAtBareHash(command)) {
        // Six characters are the five of the word and the '#'. "$SLASa0#" has eight, leaving the
        // two-character argument "a0".
        if (command.size() < 6 || command.back() != '#') {
            return std::string(kReplyError);
        }
        const std::string_view arg = command.substr(5, command.size() - 6);
        if (startsWith(command, "$SLAG")) {
            if (!arg.empty()) {
                return std::string(kReplyError);
            }
            if (!target_.answersI2c()) {
                return std::string(kReplyNack);
            }
            std::string out = "$";
            appendHexByte(out, target_.slaveAddress());
            return out + "#OK";
        }
        const auto address = parseHexField(arg, 2);
        if (!address) {
            return std::string(kReplyError);
        }
        // Checked after parsing, so a malformed address gets the error reply even from a silent
        // chip, and a refused one changes nothing.
        if (!target_.answersI2c()) {
            return std::string(kReplyNack);
        }
        target_.setSlaveAddress(static_cast<uint8_t>(*address));
        return std::string(kReplyAck);
    }

    // Everything else: '$', word, optional ",field"s, '#', two-character ending.
    if (command.size() < 4 || command[command.size() - 3] != '#') {
        return std::string(kReplyError);
    }
    const std::string_view ending = command.substr(command.size() - 2);
    // Drops the '$' and the last three characters: "$SD,10#OK" has 9, so 5 remain, "SD,10". The
    // shortest form accepted above, "$#OK", leaves an empty body.
    const std::string_view body = command.substr(1, command.size() - 4);
    const std::size_t comma = body.find(',');
    const std::string_view word = body.substr(0, comma);
    std::vector<uint32_t> fields;
    if (comma != std::string_view::npos) {
        auto parsed = parseFields(body.substr(comma + 1));
        if (!parsed) {
            return std::string(kReplyError);
        }
        fields = std::move(*parsed);
    }

    // The ending tells this write from the register write of the same word, so it has to be tested
    // before "OK" is demanded.
    if (word == "ZQ10wbit" && ending == "ZQ") {
        // Setting-bar write: slave address, then 1..5 bytes of which the first is the register.
        if (fields.size() < 2 || fields.size() > 1 + kMaxWriteBytes) {
            return std::string(kReplyError);
        }
        return writeRegisters(fields[0], std::span(fields).subspan(1));
    }
    if (ending != "OK") {
        return std::string(kReplyError);
    }
    if (word == "ZQ50") {
        return read50(fields);
    }
    if (word == "ZQ7bit") {
        return read7(fields);
    }
    if (word == "ZQ10wbit") {
        // Register write: slave address, register, value; fields 4 and 5 carry nothing here.
        if (fields.size() < 3 || fields.size() > 5) {
            return std::string(kReplyError);
        }
        return writeRegisters(fields[0], std::span(fields).subspan(1, 2));
    }
    if (word == "ZQ7wbit") {
        if (fields.size() < 2 || fields.size() > 1 + kMaxWriteBytes) {
            return std::string(kReplyError);
        }
        return writeRegisters(fields[0], std::span(fields).subspan(1));
    }
    if (word == "ZQdevAddr") {
        if (fields.size() != 1 || fields[0] > 0xFF) {
            return std::string(kReplyError);
        }
        // Kept in the bridge and used by read7(), whose command carries no slave address;
        // "$ZQ7wbit" brings its own.
        sevenBitAddress_ = static_cast<uint8_t>(fields[0]);
        return std::string(kReplyAck);
    }
    if (word == "SD") {
        if (fields.size() != 1 || !isKnownDeviceCode(fields[0])) {
            return std::string(kReplyError);
        }
        target_.selectDevice(static_cast<uint8_t>(fields[0]));
        return std::string(kReplyPowerAck);
    }
    if (word == "set_status") {
        if (fields.size() != 1 || !target_.applySupplyCode(fields[0])) {
            return std::string(kReplyError);
        }
        return std::string(kReplyPowerAck);
    }
    return std::string(kReplyError);
}

std::string Bridge::read50(const std::vector<uint32_t>& fields) {
    // One field for count and slave address, then four address slots.
    if (fields.size() != 5) {
        return std::string(kReplyError);
    }
    // 0x0450 asks for 4 bytes per address from slave 0x50; 0x0050 falls back to 8.
    std::size_t count = fields[0] >> 8;
    if (count == 0) {
        count = kDefaultReadCount;
    }
    if (count > kMaxReadCount) {
        return std::string(kReplyError);
    }
    if (!chipAnswers(fields[0])) {
        return std::string(kReplyNack);
    }
    // Panel mode answers in place of the registers, whatever addresses were asked for, but only
    // once the slave address has matched.
    if (target_.panelMode()) {
        return target_.panelReply();
    }
    std::string out = "$";
    for (std::size_t slot = 1; slot < fields.size(); ++slot) {
        const uint32_t address = fields[slot];
        // A skipped slot leaves no gap in the reply, so the host must match the data to the slots
        // it filled. With all four empty the reply is "$#OK".
        if (address == kEmptySlotPoll || address == kEmptySlotRegister) {
            continue;
        }
        for (uint8_t b : target_.read(static_cast<uint8_t>(address & 0xFF), count)) {
            appendHexByte(out, b);
        }
    }
    return out + "#OK";
}

std::string Bridge::read7(const std::vector<uint32_t>& fields) {
    // Unlike read50(), a count of zero is an error here, not a request for the default.
    if (fields.size() != 1 || fields[0] < 1 || fields[0] > kMaxReadCount) {
        return std::string(kReplyError);
    }
    if (!chipAnswers(sevenBitAddress_)) {
        return std::string(kReplyNack);
    }
    if (target_.panelMode()) {
        return target_.panelReply();
    }
    std::string out = "$";
    for (uint8_t b : target_.read(kSevenBitReadAddress, fields[0])) {
        appendHexByte(out, b);
    }
    return out + "#OK";
}

std::string Bridge::writeRegisters(uint32_t slave, std::span<const uint32_t> data) {
    // Every value is checked before the first write, so a rejected command leaves the target
    // unchanged.
    for (uint32_t v : data) {
        if (v > 0xFF) {
            return std::string(kReplyError);
        }
    }
    if (!chipAnswers(slave)) {
        return std::string(kReplyNack);
    }
    // Needs at least one element, which the field counts checked in reply() ensure. A register
    // with no values after it is acknowledged and writes nothing.
    const uint8_t first = static_cast<uint8_t>(data[0]);
    // The boot loader takes single-value writes to its registers; longer writes starting there go
    // to the target.
    if (boot_ != nullptr && data.size() == 2 && BootLoader::handles(first)) {
        boot_->write(first, static_cast<uint8_t>(data[1]));
        return std::string(kReplyAck);
    }
    for (std::size_t i = 1; i < data.size(); ++i) {
        // Values go to consecutive registers: {0x10, 1, 2} puts 1 in 0x10 and 2 in 0x11. The cast
        // wraps past the top, so a second value after 0xFF lands in 0x00.
        target_.write(static_cast<uint8_t>(first + i - 1), static_cast<uint8_t>(data[i]));
    }
    return std::string(kReplyAck);
}

} // namespace orvix::sim
