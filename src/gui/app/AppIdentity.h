#pragma once
// Name and version of the window application as the toolkit knows them.
//
// No display name is set: the window system's title formatting appends a set display name to
// every window title, and the main window's caption must read exactly as its own text while
// each tool window keeps its own caption.
namespace orvix::gui {

inline constexpr const char* kApplicationName = "Orvix";
inline constexpr const char* kApplicationVersion = "1.9b";

void configureApplicationIdentity();

} // namespace orvix::gui
