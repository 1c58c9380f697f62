#pragma once
// Embedded resources (HEX images, template sources, icons) compiled in from resources/<TYPE>/<id>.
#include <cstddef>
#include <span>
#include <string_view>

namespace orvix::res {

struct ResourceEntry {
    const char* type;
    int id;
    const unsigned char* data;
    std::size_t size;
};

extern const ResourceEntry kResourceTable[];

// The bytes of resource (type, id); empty when there is none.
std::span<const unsigned char> find(std::string_view type, int id);

} // namespace orvix::res
