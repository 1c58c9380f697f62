#pragma once
// What the graph panel needs from the window around it: whether live polling runs, a way to
// pause polling while the export reads the buffer, the live data panel's graph check boxes and
// channel colours, and the setting bar's hot keys.
#include "core/graph/ChartTypes.h"

namespace orvix::gui {

class GraphPanelHost {
public:
    virtual ~GraphPanelHost() = default;

    // "Read" checked, port open and link connected. Any thread.
    virtual bool isLivePolling() const = 0;
    // Called on the export worker. If "Read" is checked: uncheck it, wait until a polling
    // worker reports idle, and return true; otherwise return false at once.
    virtual bool pausePolling() = 0;
    // Called on the export worker after the file is written, only when pausePolling returned
    // true: check "Read" again.
    virtual void resumePolling() = 0;
    // Graph g (0 or 1) check box of a channel in the live data panel. UI thread.
    virtual bool graphChannel(int graph, int channel) const = 0;
    // The channel colour table (0x00BBGGRR). UI thread.
    virtual graph::ChannelColors channelColors() const { return graph::kDefaultChannelColors; }
    // Enter, G, H, I, R, S pressed in the panel: the setting bar's button for that key.
    virtual void hotKey(int /*qtKey*/) {}
};

// A host without a connection: never live, nothing to pause, no channel selected.
class StandaloneGraphHost : public GraphPanelHost {
public:
    bool isLivePolling() const override { return false; }
    bool pausePolling() override { return false; }
    void resumePolling() override {}
    bool graphChannel(int, int) const override { return false; }
};

} // namespace orvix::gui
