#pragma once
// The hot keys of the main window: a key-down anywhere in the main window (its bars included)
// runs the action and is consumed. In-place list editors keep their keys, and keys held with
// Ctrl, Alt or Meta pass on (mnemonics and shortcuts).
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvix::gui {

enum class HotKey { Connect, Setting, RegisterMap, GraphAdd, HexWrite, Isp, GraphClear };

std::optional<HotKey> hotKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

// A widget (or a child of one) with this property set to true takes letters as text; only
// Enter keeps its hot key there. The port field uses it, since device paths hold such letters.
inline constexpr const char* kTypesFreelyProperty = "orvixTypesFreely";

class HotKeyFilter : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(HotKey)>;
    // Handles keys for widgets inside `window`; install with qApp->installEventFilter.
    HotKeyFilter(QWidget* window, Action action, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Action action_;
};

} // namespace orvix::gui
