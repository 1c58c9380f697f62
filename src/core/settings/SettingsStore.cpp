#include "core/settings/SettingsStore.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvix {

namespace {

const char* envValue(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::filesystem::path homeDirectory() {
    if (const char* home = envValue("HOME")) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return ".";
}

} // namespace

SettingsStore::SettingsStore(std::filesystem::path file, std::string section)
    : path_(std::move(file)), section_(std::move(section)) {}

void SettingsStore::refreshLocked() const {
    // Failed leaves the last content in place; Missing clears it.
    ini_.load(path_);
}

std::string SettingsStore::GetSetting(std::string_view key, std::string_view def) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    if (std::optional<std::string> value = ini_.get(section_, key)) {
        return std::move(*value);
    }
    return std::string(def.substr(0, IniFile::kMaxValueLength));
}

bool SettingsStore::PutSetting(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    IniFile updated = ini_;
    if (!updated.set(section_, key, value) || !updated.save(path_)) {
        return false;
    }
    ini_ = std::move(updated);
    return true;
}

bool SettingsStore::RemoveFile() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (ec) {
        return false;
    }
    ini_.clear();
    return true;
}

std::filesystem::path SettingsStore::DefaultPath() {
    std::filesystem::path dir;
    if (const char* home = envValue("ORVIX_HOME")) {
        dir = home;
    } else if (const char* xdg = envValue("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        // Relative XDG_CONFIG_HOME values are invalid and ignored, as the base directory
        // convention asks.
        dir = std::filesystem::path(xdg) / kDirName;
    } else {
        dir = homeDirectory() / ".config" / kDirName;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / kFileName;
}

} // namespace orvix
