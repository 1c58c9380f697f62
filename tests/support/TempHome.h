/*
 * Points ORVIX_HOME at a new folder for the life of the object, then puts the earlier value back
 * and deletes the folder. The variable belongs to the whole process, so create the object before
 * the code that reads it.
 */
#pragma once
// Gives a test its own settings location (ORVIX_HOME) and removes it afterwards.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace orvix::test {

class TempHome {
public:
    TempHome() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("orvix-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        const char* old = std::getenv("ORVIX_HOME");
        if (old) {
            // Copied, because setenv may invalidate the pointer from getenv.
            old_ = old;
            hadOld_ = true;
        }
        setenv("ORVIX_HOME", dir_.c_str(), 1);
    }
    ~TempHome() {
        if (hadOld_) {
            setenv("ORVIX_HOME", old_.c_str(), 1);
        } else {
            unsetenv("ORVIX_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path iniFile() const { return dir_ / "Orvix.ini"; }

private:
    std::filesystem::path dir_;
    std::string old_;
    // Tells a variable set to "" from one not set.
    bool hadOld_ = false;
};

} // namespace orvix::test
