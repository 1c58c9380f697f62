// The graph panel's two windows: "&Graph Add" (the threshold window, modeless, key G) and
// "Graph Range" of the live data panel's pop-up menu (modal).
#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/ToolWindows.h"
#include "gui/graph/GraphAddDialog.h"
#include "gui/graph/GraphPanel.h"
#include "gui/graph/GraphRangeDialog.h"
#include "gui/live/LiveDataPanel.h"

namespace orvix::gui {

namespace {

const RegisterToolWindow kGraphAdd{ToolKind::GraphAdd,
                                   [](ToolContext& ctx, QWidget* parent) -> QWidget* {
                                       GraphPanel* panel = ctx.frame.graphPanel();
                                       if (panel == nullptr) {
                                           return nullptr;
                                       }
                                       return new GraphAddDialog(*panel, ctx.core.store, parent);
                                   }};

const RegisterToolWindow kGraphRange{
    ToolKind::GraphRange, [](ToolContext& ctx, QWidget* parent) -> QWidget* {
        LiveDataPanel* live = ctx.frame.livePanel();
        auto* dialog = new GraphRangeDialog(live->selectedChannels(), live->rangeCells(),
                                            ctx.core.store, parent);
        QObject::connect(dialog, &GraphRangeDialog::rangesApplied, live,
                         [live](const graph::GraphRangeOutcome& outcome) {
                             live->applyRanges(outcome.cells, outcome.fullScale);
                         });
        return dialog;
    }};

} // namespace

} // namespace orvix::gui
