#pragma once
// The bar buttons' pictures, drawn at run time: the Connect button's three states and the five
// tool buttons of the setting bar.
#include "core/app/Connection.h"

#include <QIcon>

namespace orvix::gui {

enum class ToolButton { Setting, RegisterMap, GraphAdd, HexWrite, Isp };

QIcon connectIcon(ConnectionCaption caption);
QIcon toolButtonIcon(ToolButton button);
QIcon applicationIcon();

} // namespace orvix::gui
