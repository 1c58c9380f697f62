// The command test console reading the bridge's answer: a command sent as the console sends it
// (the port opened for it and closed after), the reply text shown and dumped byte by byte into
// the message bar. The first byte picks the addressing mode (10BIT or 7BIT), the rest is the
// bridge's reply. Nothing may fault or read past the reply buffer, whatever it holds.
#include "FuzzFile.h"
#include "ReplyPeer.h"

#include "core/app/AppCore.h"
#include "core/tools/CommandConsole.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace {

using namespace orvix;

// Keeps the message bar's text so the dump is checked.
class BarSink : public NullSink {
public:
    void messageBar(const std::string& text) override { bar = text; }
    std::string bar;
};

struct Rig {
    BarSink sink;
    std::unique_ptr<AppCore> core =
        std::make_unique<AppCore>(sink, fuzz::scratchDir() / "Orvix.ini");
    fuzz::ReplyPeer peer;
    Rig() {
        core->link.setFramerPause([](int) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size == 0) {
        return 0;
    }
    AppCore& core = *rig.core;
    core.link.setProtocolMode((data[0] & 1) != 0 ? ProtocolMode::Bit7 : ProtocolMode::Bit10);
    // One reply: the whole rest, line feeds and all.
    rig.peer.load({std::string(reinterpret_cast<const char*>(data + 1), size - 1)});
    rig.sink.bar.clear();
    auto console = std::make_shared<CommandConsole>(
        LiveLink{core.link, core.settings, core.controls, core.poll, core.linkConnected,
                 core.workers},
        rig.sink, [&] { return core.link.port().Open(rig.peer.path(), fuzz::ReplyPeer::kBaud); });
    // The console waits a while for reply text that may never come; a short quiet is enough.
    std::stop_source stop;
    const fuzz::QuietStop quiet(rig.peer, stop);
    const bool replied = console->run(stop.get_token(), "$ZQ50,08c8,0080,0081,0082,0083#OK");
    // The dump shows "%02X " for every byte of the reply that came (the port, closed after,
    // takes the reply buffer's text with it).
    const std::string& bar = rig.sink.bar;
    if (replied && (bar.empty() || bar.size() % 3 != 0)) {
        std::abort();
    }
    for (size_t i = 0; replied && i < bar.size(); i += 3) {
        if (std::isxdigit(static_cast<unsigned char>(bar[i])) == 0 ||
            std::isxdigit(static_cast<unsigned char>(bar[i + 1])) == 0 || bar[i + 2] != ' ') {
            std::abort();
        }
    }
    if (core.link.port().isOpen()) {
        std::abort(); // the console closes the port it opened
    }
    return 0;
}
