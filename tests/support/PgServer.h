#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl from Debian's postgresql package in a
// temporary folder, listening only on a unix socket in that folder on a free port number. The
// server refuses to run as root, so under root it runs as the `postgres` user, which owns the
// folder. Programs are started with argument lists, never through a shell.
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <vector>

extern char** environ;

namespace orvix::test {

inline constexpr const char* kPgBinDir = "/usr/lib/postgresql/15/bin";

class PgServer {
public:
    PgServer() = default;
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    ~PgServer() {
        stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // Creates the cluster and starts it; false with error() saying why.
    bool start() {
        if (!std::filesystem::exists(std::string(kPgBinDir) + "/initdb")) {
            error_ = std::string(kPgBinDir) +
                     "/initdb missing: install the postgresql package (tools/setup.sh)";
            return false;
        }
        if (dir_.empty() && !makeDir()) {
            return false;
        }
        if (!std::filesystem::exists(dir_ / "data" / "PG_VERSION") &&
            !runAs({std::string(kPgBinDir) + "/initdb", "-D", (dir_ / "data").string(), "-A",
                    "trust", "-U", "postgres", "--no-sync", "-E", "UTF8"})) {
            error_ = "initdb failed in " + dir_.string();
            return false;
        }
        return startServer();
    }

    // Starts the server again on the same folder and port (after stop()).
    bool startServer() {
        const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                                    " -c listen_addresses= -c fsync=off";
        if (!runAs({std::string(kPgBinDir) + "/pg_ctl", "-D", (dir_ / "data").string(), "-l",
                    (dir_ / "server.log").string(), "-w", "-t", "60", "-o", options, "start"})) {
            error_ = "pg_ctl start failed; see " + (dir_ / "server.log").string();
            return false;
        }
        running_ = true;
        return true;
    }

    // Fast shutdown: open connections are ended.
    bool stop() {
        if (!running_) {
            return true;
        }
        running_ = false;
        return runAs({std::string(kPgBinDir) + "/pg_ctl", "-D", (dir_ / "data").string(), "-w",
                      "-t", "60", "-m", "fast", "stop"});
    }

    std::string connection() const {
        return "host=" + dir_.string() + " port=" + std::to_string(port_) +
               " dbname=postgres user=postgres";
    }
    const std::string& error() const { return error_; }

private:
    bool makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvix-pg-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            error_ = "cannot create a temporary folder";
            return false;
        }
        dir_ = tmpl;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = "no postgres user to run the server as (install postgresql)";
                return false;
            }
        }
        port_ = freePort();
        return port_ != 0;
    }

    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return port;
    }

    // Runs the program (as postgres when this process is root) and waits; true on exit 0.
    static bool runAs(std::vector<std::string> args) {
        if (::geteuid() == 0) {
            args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return false;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path dir_;
    int port_ = 0;
    bool running_ = false;
    std::string error_;
};

} // namespace orvix::test
