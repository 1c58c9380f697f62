/*
 * Acts on writes to the bootloader's registers: data bytes gather in record_ one at a time and are
 * judged together when the write register is hit. State and error registers live in the target,
 * the flash in the IspTarget.
 */
#include "sim/isp/BootLoader.h"

#include <span>

#include "sim/Target.h"
#include "sim/isp/IspTarget.h"

namespace orvix::sim {

BootLoader::BootLoader(Target& target, IspTarget& isp) : target_(target), isp_(isp) {}

bool BootLoader::handles(uint8_t reg) {
    return reg >= boot::kEnter && reg <= boot::kExit;
}

void BootLoader::setError(uint8_t value) {
    target_.poke(boot::kErrorState, value);
}

void BootLoader::write(uint8_t reg, uint8_t value) {
    const bool inBoot = target_.peek(boot::kState) != boot::kStateApp;
    switch (reg) {
    case boot::kEnter:
        if (value == boot::kKey) {
            target_.poke(boot::kState, boot::kStateBoot);
            record_.clear();
            overflow_ = false;
            setError(boot::kOk);
        }
        break;
    case boot::kErase:
        if (value != boot::kKey) {
            break;
        }
        if (!inBoot) {
            setError(boot::kNotInBoot);
            break;
        }
        isp_.eraseFlash();
        setError(boot::kOk);
        break;
    case boot::kData:
        if (record_.size() < boot::kMaxRecord) {
            record_.push_back(value);
        } else {
            // Remembered so that commit() refuses the whole record instead of programming a
            // shortened one.
            overflow_ = true;
        }
        break;
    case boot::kWrite:
        commit();
        break;
    case boot::kExit:
        if (value == boot::kKey) {
            target_.poke(boot::kState, boot::kStateApp);
            record_.clear();
        }
        break;
    default:
        break;
    }
}

void BootLoader::commit() {
    std::vector<uint8_t> r;
    // Emptied before any check, so a refused record leaves nothing behind for the next.
    r.swap(record_);
    const bool overflow = overflow_;
    overflow_ = false;
    const int forced = isp_.faults().bootStatus;
    uint8_t result = boot::kOk;
    unsigned sum = 0;
    for (uint8_t b : r) {
        sum += b;
    }
    if (target_.peek(boot::kState) == boot::kStateApp) {
        result = boot::kNotInBoot;
    } else if (overflow) {
        result = boot::kOverflow;
    } else if (r.size() < 5 || r.size() != static_cast<std::size_t>(r[0]) + 5) {
        // Count, two address bytes, type and checksum make five bytes around the data: a count of
        // 16 needs 21 bytes.
        result = boot::kLength;
    } else if ((sum & 0xFF) != 0) {
        // All bytes must add up to a multiple of 256: 01 00 10 00 55 sums to 0x66, so the checksum
        // is 9A.
        result = boot::kChecksum;
    } else if (r[3] == 0x00) {
        const uint32_t address = static_cast<uint32_t>(r[1]) << 8 | r[2];
        if (!isp_.programFlash(address, std::span(r).subspan(4, r[0]))) {
            result = boot::kAddress;
        } else {
            ++records_;
        }
    } else if (r[3] == 0x01) {
        target_.poke(boot::kState, boot::kStateDone);
    }
    // A forced status changes only what is reported; the flash or state has already been updated.
    setError(forced >= 0 ? static_cast<uint8_t>(forced) : result);
}

} // namespace orvix::sim
