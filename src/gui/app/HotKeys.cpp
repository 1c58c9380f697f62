#include "gui/app/HotKeys.h"
#include "gui/widgets/CEditList.h"

#include <QKeyEvent>

namespace orvix::gui {

std::optional<HotKey> hotKeyFor(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return std::nullopt;
    }
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return HotKey::Connect;
    case Qt::Key_S:
        return HotKey::Setting;
    case Qt::Key_R:
        return HotKey::RegisterMap;
    case Qt::Key_G:
        return HotKey::GraphAdd;
    case Qt::Key_H:
        return HotKey::HexWrite;
    case Qt::Key_I:
        return HotKey::Isp;
    case Qt::Key_Q:
        return HotKey::GraphClear;
    default:
        return std::nullopt;
    }
}

HotKeyFilter::HotKeyFilter(QWidget* window, Action action, QObject* parent)
    : QObject(parent), window_(window), action_(std::move(action)) {}

bool HotKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) {
        return false; // tool windows and dialogs keep their keys
    }
    bool typesFreely = false;
    for (QWidget* w = widget; w != nullptr && w != window_; w = w->parentWidget()) {
        if (qobject_cast<CEditItem*>(w) != nullptr || qobject_cast<CComboItem*>(w) != nullptr) {
            return false; // an in-place editor ends its edit with Enter
        }
        typesFreely = typesFreely || w->property(kTypesFreelyProperty).toBool();
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto hot = hotKeyFor(key->key(), key->modifiers());
    if (!hot || (typesFreely && *hot != HotKey::Connect)) {
        return false;
    }
    if (!key->isAutoRepeat() && action_) {
        action_(*hot);
    }
    return true;
}

} // namespace orvix::gui
