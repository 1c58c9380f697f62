#pragma once
// The fixed names of the target's byte registers, as the register map lists them.
#include <cstddef>
#include <string_view>

namespace orvix {

// Entries 0x000..0x100; the register map shows 0x00..0xFE.
inline constexpr std::size_t kRegisterNameEntries = 257;
// Registers the map reads and writes: 0x00..0xFE.
inline constexpr unsigned kRegisterCount = 255;

// The name of `address`, "-" for an unnamed one or one past the table.
std::string_view registerName(unsigned address);

} // namespace orvix
