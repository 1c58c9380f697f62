#pragma once
// Recording of live replies into "%y%m%d_/[%y%m%d_%H%M%S].rec" under a chosen folder.
//
// - A recording never replaces a file: the name is created exclusively, and a name that exists
//   (a second recording started within the same second) gets a suffix, "[...]-2.rec" and so on.
// - Each line is written with one system call, so every line appended before a crash or a pulled
//   cable is in the file; an append after stop() writes nothing.
// - An append that fails (disk full, file-size limit) cuts the file back to its last whole line,
//   stops the recording and reports why through the failure handler, instead of dropping lines
//   silently.
// - stop() flushes the file to the disk before closing it.
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orvix {

inline constexpr const char* kSavingPrefix = "saving : ";
inline constexpr const char* kSavedPrefix = "saved : ";
inline constexpr const char* kRecordFailedPrefix = "record failed : ";

class Recorder {
public:
    // Called once per failed recording, on the appending thread, after the file is closed:
    // "record failed : <path> (<reason>)".
    using FailureHandler = std::function<void(const std::string& message)>;

    ~Recorder();

    void setFailureHandler(FailureHandler handler);

    // Creates the dated sub-folder and a new file in it. Returns false with a message when no
    // file can be created.
    bool start(const std::filesystem::path& folder, std::time_t when, std::string* error);
    // Appends the reply text followed by TAB LF. False when nothing records or the write failed
    // (the recording has then stopped).
    bool append(std::string_view replyText);
    // Flushes and closes the file; returns its path (empty when nothing was recording).
    std::string stop();
    bool recording() const;
    std::string path() const;

    // The name a recording started at `when` takes when no file of that name exists.
    static std::filesystem::path fileFor(const std::filesystem::path& folder, std::time_t when);
    // The n-th name tried (n = 1 is fileFor itself).
    static std::filesystem::path candidate(const std::filesystem::path& first, int n);

private:
    // Flushes and closes; mutex_ held.
    void closeLocked();

    mutable std::mutex mutex_;
    int fd_ = -1;
    off_t size_ = 0; // bytes of whole lines written
    std::string path_;
    std::string line_;
    FailureHandler onFailure_;
};

} // namespace orvix
