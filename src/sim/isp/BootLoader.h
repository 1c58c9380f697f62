#pragma once
// The chip's own I2C bootloader, as register writes and reads on its slave address:
//   0xC1 enter (0x81), 0xC2 erase the code flash (0x81), 0xC3 one byte of the record being
//   collected, 0xC4 commit the collected record, 0xC5 leave;
//   0xD1 error state, 0xD3 state, 0xD4 version (read).
// A commit checks the record (length byte + 5 bytes in all, checksum), programs a data record's
// bytes, and sets the error state to 0xE0 on success or to one of the values below.
#include <cstdint>
#include <vector>

namespace orvix::sim {

class Target;
class IspTarget;

namespace boot {
inline constexpr uint8_t kEnter = 0xC1;
inline constexpr uint8_t kErase = 0xC2;
inline constexpr uint8_t kData = 0xC3;
inline constexpr uint8_t kWrite = 0xC4;
inline constexpr uint8_t kExit = 0xC5;
inline constexpr uint8_t kErrorState = 0xD1;
inline constexpr uint8_t kState = 0xD3;
inline constexpr uint8_t kVersion = 0xD4;
inline constexpr uint8_t kKey = 0x81; // enter, erase and exit take only this value

inline constexpr uint8_t kOk = 0xE0;
inline constexpr uint8_t kNotInBoot = 0xE1; // erase or commit outside the bootloader
inline constexpr uint8_t kLength = 0xE2;    // record shorter or longer than its length byte says
inline constexpr uint8_t kChecksum = 0xE3;  // record checksum wrong
inline constexpr uint8_t kAddress = 0xE4;   // data beyond the code flash
inline constexpr uint8_t kOverflow = 0xE5;  // more than kMaxRecord bytes sent before a commit

inline constexpr uint8_t kStateApp = 0x00;
inline constexpr uint8_t kStateBoot = 0x01;
inline constexpr uint8_t kStateDone = 0x02; // the end record was committed
inline constexpr uint8_t kVersionValue = 0x12;
inline constexpr std::size_t kMaxRecord = 40;
} // namespace boot

class BootLoader {
public:
    BootLoader(Target& target, IspTarget& isp);

    // Whether a register write belongs to the bootloader.
    static bool handles(uint8_t reg);
    void write(uint8_t reg, uint8_t value);
    uint64_t recordsProgrammed() const { return records_; }

private:
    void setError(uint8_t value);
    void commit();

    Target& target_;
    IspTarget& isp_;
    std::vector<uint8_t> record_;
    bool overflow_ = false;
    uint64_t records_ = 0;
};

} // namespace orvix::sim
