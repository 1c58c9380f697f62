#pragma once
// Recording of live replies into "%y%m%d_/[%y%m%d_%H%M%S].rec" under a chosen folder. Each line
// is written with one system call, so every line appended before a crash or a pulled cable is
// in the file; an append after stop() writes nothing.
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace orvix {

inline constexpr const char* kSavingPrefix = "saving : ";
inline constexpr const char* kSavedPrefix = "saved : ";

class Recorder {
public:
    ~Recorder();

    // Creates the dated sub-folder and file (an existing file of that name is emptied).
    // Returns false with a message when the file cannot be created.
    bool start(const std::filesystem::path& folder, std::time_t when, std::string* error);
    // Appends the reply text followed by TAB LF.
    bool append(std::string_view replyText);
    // Closes the file; returns its path (empty when nothing was recording).
    std::string stop();
    bool recording() const;
    std::string path() const;

    static std::filesystem::path fileFor(const std::filesystem::path& folder, std::time_t when);

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    std::string line_;
};

} // namespace orvix
