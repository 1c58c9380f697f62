// A bridge on another desk: ser2net on 127.0.0.1 serves the virtual bridge's pseudo-terminal,
// and the real orvix-cli reaches it as rfc2217://HOST:PORT or socket://HOST:PORT.
#include "core/flash/FlashImage.h"
#include "core/flash/FlashTestFiles.h"
#include "sim/VirtualBridge.h"
#include "support/CliProcess.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A local port nobody listens on right now.
int freeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

// True once something listens on 127.0.0.1:port (read from the kernel's table, so that no
// probing connection takes the server's one session).
bool listening(int port) {
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    std::ifstream in("/proc/net/tcp");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.substr(local.size() - 5) == want && state == "0A") {
            return true;
        }
    }
    return false;
}

fs::path findSer2net() {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        if (fs::exists(fs::path(dir) / "ser2net")) {
            return fs::path(dir) / "ser2net";
        }
    }
    return {};
}

pid_t spawn(std::vector<std::string> args, const fs::path& out, const fs::path& err,
            const fs::path& home = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).rfind("ORVIX_HOME=", 0) != 0) {
            envText.emplace_back(*e);
        }
    }
    if (!home.empty()) {
        envText.push_back("ORVIX_HOME=" + home.string());
    }
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RemotePort : public ::testing::Test {
protected:
    void SetUp() override {
        ser2net = findSer2net();
        // CI installs it through tools/setup.sh; a missing server is a broken setup, not a pass.
        ASSERT_FALSE(ser2net.empty()) << "ser2net not found: install the Debian package ser2net";
        ASSERT_TRUE(fs::exists(test::cliBinary())) << "orvix-cli not built";
    }
    void TearDown() override {
        stopSer2net();
        if (bridge) {
            bridge->stop();
        }
    }

    // The virtual bridge answers only when the line runs at the bridge type's rate, so a rate
    // that did not travel shows as a silent bridge.
    void startBridge(const std::string& chip = "ZQ710") {
        sim::Options o;
        o.device = "KV2";
        o.chip = chip;
        o.wireDelay = false;
        o.checkBaud = true;
        bridge = std::make_unique<sim::VirtualBridge>(o);
        std::string error;
        ASSERT_TRUE(bridge->start(&error)) << error;
    }

    // ser2net in front of the bridge's tty: a telnet(rfc2217) accepter and a raw TCP one, both
    // opening the device at `lineSettings` until a client says otherwise.
    void startSer2net(const std::string& lineSettings) {
        rfcPort = freeTcpPort();
        rawPort = freeTcpPort();
        ASSERT_NE(rfcPort, rawPort);
        const fs::path config = home.path() / "ser2net.yaml";
        std::ofstream(config) << "connection: &rfc\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfcPort << "\n"
                              << "  connector: serialdev," << bridge->ttyPath() << ","
                              << lineSettings << ",local\n"
                              << "connection: &raw\n"
                              << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                              << "  connector: serialdev," << bridge->ttyPath() << ","
                              << lineSettings << ",local\n";
        serverPid = spawn({ser2net.string(), "-n", "-d", "-c", config.string()},
                          home.path() / "ser2net.out", home.path() / "ser2net.err");
        ASSERT_GT(serverPid, 0);
        ASSERT_TRUE(test::waitUntil([&] { return listening(rfcPort) && listening(rawPort); }, 10s))
            << "ser2net did not listen: " << readText(home.path() / "ser2net.err");
    }
    void stopSer2net(int sig = SIGTERM) {
        if (serverPid > 0) {
            ::kill(serverPid, sig);
            int status = 0;
            ::waitpid(serverPid, &status, 0);
            serverPid = -1;
        }
    }
    std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfcPort); }
    std::string socket() const { return "socket://127.0.0.1:" + std::to_string(rawPort); }

    test::CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "cli.err");
    }
    std::string err() { return readText(home.path() / "cli.err"); }

    test::FlashTempDir home;
    fs::path ser2net;
    std::unique_ptr<sim::VirtualBridge> bridge;
    pid_t serverPid = -1;
    int rfcPort = 0;
    int rawPort = 0;
};

// Both kinds of remote port carry a full connect and poll when the server's line already runs
// at the bridge's rate.
TEST_F(RemotePort, MonitorConnectsAndPollsThroughBothKinds) {
    startBridge();
    for (const bool raw : {false, true}) {
        // A server of its own for each kind: a server still closing the line of a client that
        // just left hands the next one a line that is not yet its own.
        stopSer2net();
        startSer2net("250000n81");
        const std::string port = raw ? socket() : rfc2217();
        SCOPED_TRACE(port);
        const test::CliRun r = run("monitor --port " + port + " --device KV2 --count 5");
        EXPECT_EQ(r.exitCode, 0) << err();
        std::istringstream lines(r.out);
        int rows = 0;
        for (std::string line; std::getline(lines, line);) {
            rows += line.size() > 32 ? 1 : 0;
        }
        EXPECT_EQ(rows, 5) << r.out;
    }
}

// A server set to 9600: over rfc2217 the bridge's 250000 reaches the far tty and the bridge
// answers; over the raw socket the rate stays the server's and the bridge stays silent.
TEST_F(RemotePort, LineSpeedTravelsOnlyOverRfc2217) {
    startBridge();
    startSer2net("9600n81");
    const test::CliRun remote = run("monitor --port " + rfc2217() + " --device KV2 --count 3");
    EXPECT_EQ(remote.exitCode, 0) << err();

    const test::CliRun raw = run("monitor --port " + socket() + " --device KV2 --count 3");
    EXPECT_EQ(raw.exitCode, 1) << raw.out;
}

// A production write with verify and a register read, each opening the remote port anew.
TEST_F(RemotePort, FlashWriteVerifyAndRegisterReadThroughRfc2217) {
    startBridge();
    startSer2net("9600n81");
    auto img = std::make_unique<FlashImage>();
    for (uint32_t a = 0; a <= 0x2FF; ++a) {
        img->bytes[a] = static_cast<uint8_t>(a * 3 + 1); // 0xFF among them: telnet escapes it
    }
    const fs::path hex = home.path() / "fw.hex";
    ASSERT_TRUE(WriteImageHex(*img, hex));

    const test::CliRun w = run("flash write '" + hex.string() + "' --chip ZQ710 --verify --port " +
                               rfc2217() + " --device KV2");
    EXPECT_EQ(w.exitCode, 0) << err();
    EXPECT_EQ(w.out, "Write code success !\nPASS\n");
    const auto chip = bridge->isp().flashBytes(0, 0x300);
    for (uint32_t a = 0; a < 0x300; ++a) {
        ASSERT_EQ(chip[a], static_cast<uint8_t>(a * 3 + 1)) << a;
    }

    const test::CliRun reg = run("reg read --port " + rfc2217() + " --device KV2 28");
    EXPECT_EQ(reg.exitCode, 0) << err();
    EXPECT_EQ(reg.out, "28 13  19 FW_VER\n");
}

// The server dies mid-poll: the monitor ends with the link-lost error, promptly, never hangs.
TEST_F(RemotePort, KilledServerEndsTheMonitorWithLinkLost) {
    startBridge();
    for (const bool telnet : {true, false}) {
        startSer2net("250000n81");
        const std::string port = telnet ? rfc2217() : socket();
        SCOPED_TRACE(port);
        const fs::path out = home.path() / "monitor.out";
        const fs::path errFile = home.path() / "monitor.err";
        const pid_t monitor =
            spawn({test::cliBinary().string(), "monitor", "--port", port, "--device", "KV2"}, out,
                  errFile, home.path());
        ASSERT_GT(monitor, 0);
        ASSERT_TRUE(test::waitUntil([&] { return readText(out).size() > 200; }, 20s))
            << readText(errFile);
        stopSer2net(SIGKILL);

        int status = 0;
        const bool ended =
            test::waitUntil([&] { return ::waitpid(monitor, &status, WNOHANG) == monitor; }, 20s);
        if (!ended) {
            ::kill(monitor, SIGKILL);
            ::waitpid(monitor, &status, 0);
        }
        ASSERT_TRUE(ended) << "monitor still running after the server died";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(readText(errFile).find("link lost: " + port), std::string::npos)
            << readText(errFile);
    }
}

// Addresses that cannot work say why: a bad URL is a usage error, a closed port or a server
// that is not speaking telnet fails the connect within the bounded wait.
TEST_F(RemotePort, UnusableAddressesSayWhy) {
    startBridge();
    startSer2net("250000n81");
    const int closed = freeTcpPort();
    const struct {
        std::string port;
        int exitCode;
        std::string says;
    } cases[] = {
        {"ftp://127.0.0.1:1", 2, "unknown scheme 'ftp'"},
        {"socket://127.0.0.1:0", 2, "port must be a number from 1 to 65535"},
        {"rfc2217://127.0.0.1", 2, "no port number"},
        {"rfc2217://127.0.0.1:" + std::to_string(closed), 1, "Connection refused"},
        {"rfc2217://127.0.0.1:" + std::to_string(rawPort), 1, "no answer from the serial server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const test::CliRun r = run("monitor --port '" + c.port + "' --device KV2 --count 1");
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(err().find(c.says), std::string::npos) << err();
    }
}

} // namespace
} // namespace orvix
