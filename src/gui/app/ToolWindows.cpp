#include "gui/app/ToolWindows.h"

#include <map>

namespace orvix::gui {

namespace {
std::map<ToolKind, ToolFactory>& registry() {
    static std::map<ToolKind, ToolFactory> r;
    return r;
}
} // namespace

bool isModalTool(ToolKind kind) {
    return kind == ToolKind::FileEditor || kind == ToolKind::GraphRange;
}

void registerToolWindow(ToolKind kind, ToolFactory factory) {
    registry()[kind] = std::move(factory);
}

const ToolFactory* toolWindowFactory(ToolKind kind) {
    const auto it = registry().find(kind);
    return it != registry().end() && it->second ? &it->second : nullptr;
}

} // namespace orvix::gui
