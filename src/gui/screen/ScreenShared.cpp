/*
 * Joins the poll loop and the link to the two screen windows. install() gives both of them hooks
 * that hold this object weakly; they read the visibility flags, pass frames to the panel test
 * under panelMutex_, or copy touch table bytes into an update queued for the UI thread. forCore()
 * keeps only a weak reference, so the object lives as long as its holders, and a later call makes
 * and hooks a new one.
 */
#include "gui/screen/ScreenShared.h"
#include "gui/screen/CScreenDrawDlg.h"

#include "core/app/AppCore.h"
#include "core/screen/PanelTest.h"

#include <QCoreApplication>

namespace orvix::gui {

std::shared_ptr<ScreenShared> ScreenShared::forCore(AppCore& core) {
    static std::weak_ptr<ScreenShared> current;
    static AppCore* currentCore = nullptr;
    std::shared_ptr<ScreenShared> s = current.lock();
    if (!s || currentCore != &core) {
        s = std::make_shared<ScreenShared>(core);
        current = s;
        currentCore = &core;
        // Not done in the constructor, because weak_from_this() is empty until a shared_ptr owns
        // the object.
        s->install();
    }
    return s;
}

ScreenShared::ScreenShared(AppCore& core) : core_(core) {}

void ScreenShared::setDrawWindow(CScreenDrawDlg* window) {
    draw_ = window;
}

// Waits for a hand-over in progress, so the old test is no longer in use by the hooks on return.
void ScreenShared::setPanelTest(screen::PanelTest* test) {
    std::lock_guard lock(panelMutex_);
    panel_ = test;
}

void ScreenShared::postDrawUpdate(std::vector<uint8_t> bytes) {
    if (!drawVisible.load()) {
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), bytes = std::move(bytes)] {
            const auto s = weak.lock();
            // Checked again here, as the window may have been hidden or closed since the update
            // was queued.
            if (s && s->draw_ && s->draw_->isVisible()) {
                s->draw_->Update(bytes);
            }
        },
        Qt::QueuedConnection);
}

void ScreenShared::redrawFromTable() {
    const auto table = core_.link.touchTable().bytes();
    postDrawUpdate(std::vector<uint8_t>(table.begin(), table.begin() + kScreenDrawBytes));
}

void ScreenShared::install() {
    // The hooks stay in the poll loop after the windows have gone: they hold this weakly.
    const std::weak_ptr<ScreenShared> weak = weak_from_this();
    LiveHooks hooks;
    hooks.panelTestVisible = [weak] {
        const auto s = weak.lock();
        return s && s->panelVisible.load();
    };
    hooks.panelTestBusy = [weak] {
        const auto s = weak.lock();
        if (!s) {
            return false;
        }
        std::lock_guard lock(s->panelMutex_);
        return s->panel_ != nullptr && s->panel_->busy();
    };
    hooks.handToPanelTest = [weak](std::string_view block) {
        if (const auto s = weak.lock()) {
            std::lock_guard lock(s->panelMutex_);
            if (s->panel_ != nullptr) {
                s->panel_->handFrame(block);
            }
        }
    };
    hooks.screenDrawVisible = [weak] {
        const auto s = weak.lock();
        return s && s->drawVisible.load();
    };
    hooks.screenDrawRedraw = [weak] {
        if (const auto s = weak.lock()) {
            s->redrawFromTable();
        }
    };
    core_.poll.setHooks(std::move(hooks));
    core_.link.setTouchPointsChanged([weak] {
        if (const auto s = weak.lock()) {
            s->redrawFromTable();
        }
    });
}

} // namespace orvix::gui
