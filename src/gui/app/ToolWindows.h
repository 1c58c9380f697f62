#pragma once
// The tool windows the main window opens, by kind. Each window's own code registers a factory
// for its kind; the main window shows the menu entry, button or hot key for a kind once its
// factory exists and keeps at most one instance of each modeless kind.
//
//     static orvix::gui::RegisterToolWindow reg{orvix::gui::ToolKind::RegisterMap,
//         [](orvix::gui::ToolContext& ctx, QWidget* parent) { return new CRegisterMap(ctx, parent);
//         }};
#include <QWidget>

#include <functional>
#include <optional>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CMainFrame;
class GuiSink;

enum class ToolKind {
    ToolSetting,
    Ogm,
    HexSource,
    RegisterMap,
    Isp,
    BootLoader,
    I2cFunction,
    FileEditor, // modal
    HexCompare,
    ScreenDraw,
    VexaTest,
    HexWrite,
    GraphAdd,
    GraphRange, // modal
    ProductionLog,
};

// Modal kinds return a QDialog that the main window runs and then destroys.
bool isModalTool(ToolKind kind);

struct ToolContext {
    AppCore& core;
    CMainFrame& frame;
    GuiSink& sink;
};

using ToolFactory = std::function<QWidget*(ToolContext& context, QWidget* parent)>;

void registerToolWindow(ToolKind kind, ToolFactory factory);
// The registered factory, or none.
const ToolFactory* toolWindowFactory(ToolKind kind);

struct RegisterToolWindow {
    RegisterToolWindow(ToolKind kind, ToolFactory factory) {
        registerToolWindow(kind, std::move(factory));
    }
};

// Main menu commands: menu, item, command id and the window each opens.
struct MenuEntry {
    const char* menu;
    const char* submenu; // nullptr: directly in the menu
    const char* item;
    int command;
    ToolKind kind;
};

inline constexpr MenuEntry kMainMenu[] = {
    {"&Option", nullptr, "Tool &Setting", 32785, ToolKind::ToolSetting},
    {"&Generator", nullptr, "&OGM", 32797, ToolKind::Ogm},
    {"&Generator", nullptr, "&HEX / Source", 32803, ToolKind::HexSource},
    {"&Function", nullptr, "&Register Map", 32792, ToolKind::RegisterMap},
    {"&Function", nullptr, "&ISP", 32798, ToolKind::Isp},
    {"&Function", nullptr, "&BootLoader Tester", 32802, ToolKind::BootLoader},
    {"&Function", nullptr, "I2C Funtion", 32805, ToolKind::I2cFunction},
    {"&Tools", nullptr, "&File Editor", 32779, ToolKind::FileEditor},
    {"&Tools", nullptr, "HEX &Compare", 32804, ToolKind::HexCompare},
    {"&Tools", nullptr, "&Production Log", 32809, ToolKind::ProductionLog},
    {"&Tools", "Screen", "Draw", 32807, ToolKind::ScreenDraw},
    {"&Tools", "Screen", "VEXA TEST", 32808, ToolKind::VexaTest},
};

} // namespace orvix::gui
