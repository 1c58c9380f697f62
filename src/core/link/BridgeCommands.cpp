/*
 * Builds the command texts for the bridge, typically a '$' word, comma-separated fields of at
 * least four hexadecimal digits and an ending. Nothing is sent here; the finished string goes back
 * to the caller. Fields are not range-checked: the format pads but does not cut, so 0x12345 makes
 * a field of five digits.
 */
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"

#include <cstdarg>
#include <cstdio>

namespace orvix {

std::string cmdRead10(uint32_t slaveField, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    return strFormat("$ZQ50,%4.4x,%4.4x,%4.4x,%4.4x,%4.4x#OK", slaveField, a1, a2, a3, a4);
}

std::string cmdRead7(uint32_t byteCount) {
    return strFormat("$ZQ7bit,%4.4x#OK", byteCount);
}

std::string cmdDevAddr(uint32_t slaveAddress) {
    return strFormat("$ZQdevAddr,%4.4x#OK", slaveAddress);
}

std::string cmdRegisterWrite10(uint32_t slaveAddress, uint32_t reg, uint32_t value) {
    return strFormat("$ZQ10wbit,%4.4x,%4.4x,%4.4x,%4.4x,%4.4x#OK", slaveAddress, reg, value,
                     kRegisterWriteUnusedField, kRegisterWriteUnusedField);
}

namespace {
// head must hold exactly one integer conversion, for slave. Through cmdWrite7, slave 0x20 with
// data 1 and 0xab gives "$ZQ7wbit,0020,0001,00ab#OK".
std::string writeWithData(const char* head, const char* ending, uint32_t slave,
                          std::span<const uint32_t> data) {
    if (data.empty() || data.size() > 5) {
        return {};
    }
    std::string out = strFormat(head, slave);
    for (uint32_t b : data) {
        out += strFormat(",%4.4x", b);
    }
    return out + ending;
}
} // namespace

std::string cmdWrite10(uint32_t slaveAddress, std::span<const uint32_t> data) {
    return writeWithData("$ZQ10wbit,%4.4x", "#ZQ", slaveAddress, data);
}

std::string cmdWrite7(uint32_t slaveAddress, std::span<const uint32_t> data) {
    return writeWithData("$ZQ7wbit,%4.4x", "#OK", slaveAddress, data);
}

std::string cmdSelectDevice(uint32_t deviceCode) {
    // Upper-case digits, unlike the other builders: 0x9a becomes 009A.
    return strFormat("$SD,%4.4X#OK", deviceCode);
}

std::string cmdSetStatus(uint32_t supplyCode) {
    return strFormat("$set_status,%4.4x#OK", supplyCode);
}

std::string formatCommandRow(const CommandTableRow& row) {
    // The table's formats take at most two integer arguments; formats without conversions
    // ignore them.
    char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    // The value 200 in "$SLAS%02x#" gives "$SLASc8#". Text beyond 127 characters would be cut.
    std::snprintf(buf, sizeof buf, row.format, row.value, 0u);
#pragma GCC diagnostic pop
    return buf;
}

} // namespace orvix
