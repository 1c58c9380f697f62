// While a flash job runs it owns the link: the connection neither connects nor disconnects, so
// no poll ever shares the port with the job's commands. Against the simulated chip.
#include "core/app/AppCore.h"
#include "core/flash/FlashTestFiles.h"
#include "integration/flash_fixture.h"

#include <algorithm>

namespace orvix {
namespace {

using test::FlashTempDir;

TEST(FlashLinkOwner, ConnectAndDisconnectAreRefusedWhileAJobRuns) {
    // Before the job opens the port (a connect would start polling), and while it programs (a
    // disconnect would close the port under it).
    for (const char* when : {"CheckSum", "Address["}) {
        SCOPED_TRACE(when);
        FlashTempDir dir;
        test::RecordingSink sink;
        AppCore core(sink, dir.path() / "Orvix.ini");
        test::FlashPeer peer("ZQ710");
        ASSERT_TRUE(peer.start());
        core.controls.setPortName(peer.path());
        core.controls.setDeviceName("KV2");
        core.settings.chipModelIndex = *chipModelIndex("ZQ710");

        auto image = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a < 0x400; ++a) {
            image->bytes[a] = static_cast<uint8_t>(a * 7);
        }
        ASSERT_TRUE(WriteImageHex(*image, dir.path() / "fw.hex"));
        LinkIspPort port(core.link, peer.path(), "KV2");
        test::RecordingFlashObserver observer;
        HexWriteTool tool(core.link, port, sink, observer, [] { return 0; });
        HexWriteSetting s;
        s.autoRun = false;
        s.verify = true;
        s.path = (dir.path() / "fw.hex").string();
        tool.setSetting(s);

        std::atomic<bool> toggled{false};
        observer.onStatus = [&](const std::string& t) {
            if (t.rfind(when, 0) == 0 && !toggled.exchange(true)) {
                core.connection.ToggleConnection(); // Connect or Enter meanwhile
            }
        };
        ASSERT_TRUE(tool.startWrite());
        tool.wait();
        core.connection.waitIdle();
        EXPECT_TRUE(toggled);
        EXPECT_EQ(observer.resultsSeen(), std::vector<HexWriteResult>{HexWriteResult::Pass});
        EXPECT_FALSE(core.connection.linkConnected());
        const auto commands = peer.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "$set_status,0007#OK"), 0)
            << "the connection powered the target for polling";

        // Once the job is over the link is free again.
        EXPECT_FALSE(core.link.toolHold.held());
        core.connection.ToggleConnection();
        core.connection.waitIdle();
        EXPECT_TRUE(core.connection.linkConnected());
        core.shutdown();
    }
}

} // namespace
} // namespace orvix
