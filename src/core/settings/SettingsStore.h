#pragma once
// The application's one settings file: "Orvix.ini", section "[OrvixOption]".
//
// Every call goes to the file itself, like the profile functions it stands in for: a read
// re-reads the file, a write rewrites it at once (atomically, see IniFile::save). So two stores
// on the same file, or two programs (window and command line), always see each other's latest
// writes, and nothing is cached that could be lost. One mutex serialises the UI thread and the
// workers.
#include "core/settings/IniFile.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvix {

class SettingsStore {
public:
    static constexpr std::string_view kSection = "OrvixOption";
    static constexpr std::string_view kFileName = "Orvix.ini";
    static constexpr std::string_view kDirName = "Orvix";

    explicit SettingsStore(std::filesystem::path file, std::string section = std::string(kSection));

    // The whole stored value, or `def` when the key is absent. When the file exists but cannot
    // be read, the content last read is used (the defaults when it never could be read).
    std::string GetSetting(std::string_view key, std::string_view def) const;

    // Stores the value and rewrites the file at once. Returns false when the key or value cannot
    // be stored as one INI line (line breaks, '=' in the key, ...) or the file cannot be written;
    // the content in memory then stays as it was. A file that exists but cannot be read is not
    // overwritten: it is moved aside (kUnreadableSuffix) and a new file is started.
    bool PutSetting(std::string_view key, std::string_view value);

    // Deletes the whole file (every key falls back to its default). A missing file is success.
    // A file that cannot be read is never deleted: false.
    bool RemoveFile();

    // Why the file exists but cannot be read (too large, no permission, a folder): the path and
    // the reason; nullopt when it was read or is missing.
    std::optional<std::string> readProblem() const;

    // Keys written together with the first PutSetting while the file cannot be read (the version
    // stamp), so that the new file starts complete.
    void setFirstWriteKeys(std::vector<std::pair<std::string, std::string>> keys);

    // The name an unreadable file is moved to before a changed setting starts a new file:
    // "<file>.unreadable", then "-2", "-3", ... when that is taken.
    static constexpr std::string_view kUnreadableSuffix = ".unreadable";

    const std::filesystem::path& path() const { return path_; }
    const std::string& section() const { return section_; }

    // $ORVIX_HOME/Orvix.ini when ORVIX_HOME is set, else $XDG_CONFIG_HOME/Orvix/Orvix.ini, else
    // ~/.config/Orvix/Orvix.ini. The directory is created when missing (failure shows later as
    // a failed PutSetting).
    static std::filesystem::path DefaultPath();

private:
    // Re-reads the file; false when it exists but cannot be read.
    bool refreshLocked() const;
    // Moves the unreadable file aside; false with nothing moved when that fails.
    bool moveAsideLocked();

    const std::filesystem::path path_;
    const std::string section_;
    mutable std::mutex mutex_;
    mutable IniFile ini_;
    mutable std::string readError_;
    std::vector<std::pair<std::string, std::string>> firstWriteKeys_;
};

} // namespace orvix
