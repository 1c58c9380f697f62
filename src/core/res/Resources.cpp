/*
 * Finds embedded data by walking the table linearly until the entry whose type is null; the first
 * match wins.
 */
#include "core/res/Resources.h"

namespace orvix::res {

std::span<const unsigned char> find(std::string_view type, int id) {
    for (const ResourceEntry* e = kResourceTable; e->type != nullptr; ++e) {
        if (e->id == id && type == e->type) {
            return {e->data, e->size};
        }
    }
    return {};
}

} // namespace orvix::res
