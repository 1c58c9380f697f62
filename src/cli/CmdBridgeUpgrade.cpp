// orvix-cli bridge-upgrade (--internal | FILE.hex) --yes: the bridge box's firmware upgrade with
// progress on stderr and the final message on stdout; exit code 0 only on success.
#include "cli/CliCommand.h"
#include "cli/FlashToolSupport.h"
#include "cli/LinkSession.h"
#include "core/flash/BridgeUpgrade.h"

#include <algorithm>

namespace orvix::cli {
namespace {

struct UpgradeArgs {
    LinkArgs link;
    std::string file;
    bool internal = false;
    bool yes = false;
    bool json = false;
};

// Passes the upgrade's status and progress to stderr and remembers the last status, which
// runUpgrade prints as the final message. With quiet set nothing is printed, but the status is
// still remembered for the JSON object.
class CliUpgradeView : public BridgeUpgradeView {
public:
    explicit CliUpgradeView(bool quiet) : quiet_(quiet) {}
    void status(const std::string& t) override {
        std::lock_guard lock(m_);
        last_ = t;
        // rfind with position 0 tests only the start of the text. Lines beginning with "Upgrade -
        // " are stored but not printed.
        if (!quiet_ && t.rfind("Upgrade - ", 0) != 0) {
            out_.status(t);
        }
    }
    void progress(int p) override {
        if (!quiet_) {
            out_.progress(p);
        }
    }
    std::string last() const {
        std::lock_guard lock(m_);
        return last_;
    }

private:
    bool quiet_;
    StderrProgress out_;
    mutable std::mutex m_;
    std::string last_;
};

int runUpgrade(const UpgradeArgs& a) {
    // True when both or neither were given: --internal with a file compares true with true, and no
    // argument compares false with false. Exactly one source gets past.
    if (a.internal == !a.file.empty()) {
        std::fprintf(stderr, "give either --internal or a HEX file\n");
        return 2;
    }
    const UpgradeSource source = a.internal ? UpgradeSource::Internal : UpgradeSource::External;
    // The image is judged before the port is opened: an unusable one touches nothing.
    std::vector<uint8_t> image;
    std::string refused;
    if (!LoadUpgradeImage(source, a.file, image, &refused)) {
        std::fprintf(stderr, "%s: %s\n", a.internal ? "internal image" : a.file.c_str(),
                     refused.empty() ? kStatusUpgradeFail : refused.c_str());
        return 2;
    }
    // Asked after the image check, so an unusable image ends with 2 even without --yes, and a
    // missing confirmation with 1. Neither opens the port.
    if (!a.yes) {
        std::fprintf(stderr, "%s(confirm with --yes)\n", kMsgUpgradeAsk);
        return 1;
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    CliSink& sink = session.sink();
    CliUpgradeView view(a.json);
    LinkIspPort port = session.ispPort();
    WorkerTable workers;
    BridgeUpgrade upgrade(core.link, port, sink, view, workers);
    std::stop_source stop;
    bool good = false;
    {
        InterruptAsStop interrupt([&stop] { stop.request_stop(); });
        // Runs on this thread until the upgrade ends. An interrupt only requests a stop through
        // the token, and runImage decides how to end. The image is moved in and must not be used
        // afterwards.
        good = upgrade.runImage(stop.get_token(), source, std::move(image));
    }
    std::string checksum;
    // The checksum counts only once the bridge reports a finished upgrade; otherwise the text
    // stays empty. Four digits keep leading zeros: 0x1A2 becomes "01A2".
    if (auto* bridge = session.bridge(); bridge != nullptr && bridge->upgradeResult().finished) {
        checksum = strFormat("%04X", bridge->upgradeResult().checksum);
    }
    if (a.json) {
        std::printf("{\"command\":\"bridge-upgrade\",\"result\":%s,\"status\":%s,"
                    "\"bridgeChecksum\":%s,\"messages\":%s}\n",
                    jsonQuoted(good ? "PASS" : "FAIL").c_str(), jsonQuoted(view.last()).c_str(),
                    jsonQuoted(checksum).c_str(), jsonList(sink.messages()).c_str());
    } else {
        std::printf("%s\n", view.last().c_str());
        const auto messages = sink.messages();
        // Where the bridge was left waiting for a whole image, say so where scripts look.
        if (!good && std::find(messages.begin(), messages.end(), kMsgUpgradeLeftInUpgradeMode) !=
                         messages.end()) {
            std::printf("%s\n", kMsgUpgradeLeftInUpgradeMode);
        }
    }
    std::fflush(stdout);
    return good ? 0 : 1;
}

void setupBridgeUpgrade(CLI::App* cmd, int* exitCode) {
    // Shared with the callback, which runs after this function has returned.
    auto args = std::make_shared<UpgradeArgs>();
    args->link.addTo(*cmd);
    cmd->add_flag("--internal", args->internal, "The bridge firmware built into Orvix");
    cmd->add_option("FILE", args->file, "An Intel HEX file with the new firmware")
        ->check(CLI::ExistingFile);
    cmd->add_flag("--yes", args->yes, "Confirm the upgrade");
    cmd->add_flag("--json", args->json, "Print the result as one JSON object");
    cmd->callback([args, exitCode] { *exitCode = runUpgrade(*args); });
}
RegisterCommand reg{"bridge-upgrade", "Rewrite the bridge box's own firmware", setupBridgeUpgrade};

} // namespace
} // namespace orvix::cli
