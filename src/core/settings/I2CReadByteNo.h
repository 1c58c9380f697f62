#pragma once
// "I2CReadByteNo": bytes read per read address, decimal text ("08" until the user picks one;
// the "I2C Byte No" list then stores "1".."32").
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct I2CReadByteNoSetting {
    static constexpr std::string_view kKey = "I2CReadByteNo";
    static constexpr std::string_view kDefault = "08";
    static constexpr int kDefaultCount = 8;
    static constexpr int kMinCount = 1;
    static constexpr int kMaxCount = 32;

    int count = kDefaultCount;

    // Leading decimal digits; none gives 8. The count is clamped to 1..32: it selects entry
    // count - 1 of the "I2C Byte No" list and sizes the poll reply, so nothing outside the list
    // may get through.
    static I2CReadByteNoSetting decode(std::string_view text);
    std::string encode() const; // "%d", clamped the same way

    static I2CReadByteNoSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const I2CReadByteNoSetting&) const = default;
};

} // namespace orvix
