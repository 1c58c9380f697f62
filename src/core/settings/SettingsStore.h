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
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore {
public:
    static constexpr std::string_view kSection = "OrvixOption";
    static constexpr std::string_view kFileName = "Orvix.ini";
    static constexpr std::string_view kDirName = "Orvix";

    explicit SettingsStore(std::filesystem::path file, std::string section = std::string(kSection));

    // The stored value (at most 255 characters), or `def` when the key is absent. When the file
    // exists but cannot be read, the content last read is used.
    std::string GetSetting(std::string_view key, std::string_view def) const;

    // Stores the value and rewrites the file at once. Returns false when the key or value cannot
    // be stored as one INI line (line breaks, '=' in the key, ...) or the file cannot be written;
    // the content in memory then stays as it was.
    bool PutSetting(std::string_view key, std::string_view value);

    // Deletes the whole file (every key falls back to its default). A missing file is success.
    bool RemoveFile();

    const std::filesystem::path& path() const { return path_; }
    const std::string& section() const { return section_; }

    // $ORVIX_HOME/Orvix.ini when ORVIX_HOME is set, else $XDG_CONFIG_HOME/Orvix/Orvix.ini, else
    // ~/.config/Orvix/Orvix.ini. The directory is created when missing (failure shows later as
    // a failed PutSetting).
    static std::filesystem::path DefaultPath();

private:
    void refreshLocked() const;

    const std::filesystem::path path_;
    const std::string section_;
    mutable std::mutex mutex_;
    mutable IniFile ini_;
};

} // namespace orvix
