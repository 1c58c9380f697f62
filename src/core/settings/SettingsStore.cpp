/*
 * Reads and writes one section of an INI file, going back to the disk on each access so that
 * changes made by another program are seen. One mutex covers each whole operation, and the methods
 * ending in Locked expect the caller to hold it. PutSetting() edits a copy and adopts it only
 * after the save succeeded, so a failed write leaves the content in memory as it was read.
 */
#include "core/settings/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace orvix {

namespace {

// An empty variable counts as unset, so the caller moves on to its next choice.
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

bool SettingsStore::refreshLocked() const {
    // Failed leaves the last content in place; Missing clears it.
    readError_.clear();
    return ini_.load(path_, &readError_) != IniFile::LoadResult::Failed;
}

std::optional<std::string> SettingsStore::readProblem() const {
    std::lock_guard lock(mutex_);
    if (refreshLocked()) {
        return std::nullopt;
    }
    return readError_;
}

void SettingsStore::setFirstWriteKeys(std::vector<std::pair<std::string, std::string>> keys) {
    std::lock_guard lock(mutex_);
    firstWriteKeys_ = std::move(keys);
}

// Tries the plain suffix first, then "-2" up to "-1000". Only a name already taken leads to
// another try; other errors end the search.
bool SettingsStore::moveAsideLocked() {
    std::filesystem::path aside = path_;
    aside += kUnreadableSuffix;
    for (int n = 1; n <= 1000; ++n) {
        std::filesystem::path name = aside;
        if (n > 1) {
            name += "-" + std::to_string(n);
        }
        // Never over an earlier unreadable file either.
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

std::string SettingsStore::GetSetting(std::string_view key, std::string_view def) const {
    std::lock_guard lock(mutex_);
    // The result is not needed: after a failed read the last content still answers, and without
    // any the default does.
    refreshLocked();
    if (std::optional<std::string> value = ini_.get(section_, key)) {
        return std::move(*value);
    }
    return std::string(def);
}

bool SettingsStore::PutSetting(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    const bool readable = refreshLocked();
    // For an unreadable file this copy starts from the last content that could be read, which may
    // be empty.
    IniFile updated = ini_;
    if (!readable) {
        for (const auto& [k, v] : firstWriteKeys_) {
            updated.set(section_, k, v);
        }
    }
    // Checked before the file is moved aside, so a refused key or value leaves the disk untouched.
    if (!updated.set(section_, key, value)) {
        return false;
    }
    // The file that could not be read keeps the user's data: it is moved aside, never written
    // over.
    if (!readable && !moveAsideLocked()) {
        return false;
    }
    if (!updated.save(path_)) {
        return false;
    }
    ini_ = std::move(updated);
    return true;
}

bool SettingsStore::RemoveFile() {
    std::lock_guard lock(mutex_);
    // A file that cannot be read is kept, since its content is unknown.
    if (!refreshLocked()) {
        return false;
    }
    std::error_code ec;
    // An absent file is no error here: ec stays clear and the call succeeds.
    std::filesystem::remove(path_, ec);
    if (ec) {
        return false;
    }
    ini_.clear();
    return true;
}

std::filesystem::path SettingsStore::DefaultPath() {
    std::filesystem::path dir;
    // ORVIX_HOME is the directory itself; the other two choices get kDirName appended.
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
    // A failure is ignored and the path returned all the same; save() tries to create the
    // directory again.
    std::filesystem::create_directories(dir, ec);
    return dir / kFileName;
}

} // namespace orvix
