#pragma once
// The classic INI text ("[Section]" headers, "key=value" lines) as the settings store keeps it.
//
// Every line of the file is kept as it was read, so sections, keys, comments and junk this
// program does not understand survive a rewrite byte for byte; only the line of the key being
// written changes (or one line is added). Parsing never fails: lines without '=', binary bytes,
// very long lines, CRLF endings and a UTF-8 byte order mark are all tolerated.
//
// Reading rules, as the Windows profile functions have them:
// - section and key names are matched case-insensitively (ASCII), surrounding blanks ignored;
// - the first section of a name and the first key of a name inside it win;
// - lines starting with ';' or '#' are comments.
// Unlike the profile functions, values are returned verbatim: no blanks or quotes are stripped.
// Several values carry meaningful blanks (an empty history slot is stored as " ", the password
// key's "none" is " "), and every value this program writes must read back exactly as written.
// Values are read back whole, however long: a path stored inside a value (the HEX write tool's
// file) must come back as it was written, not cut at a fixed buffer size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

class IniFile {
public:
    // Larger files are not settings files; they are neither parsed nor overwritten.
    static constexpr std::uintmax_t kMaxFileSize = 16u * 1024 * 1024;

    enum class LoadResult { Loaded, Missing, Failed };

    IniFile() = default;
    explicit IniFile(std::string_view text) { parse(text); }

    void parse(std::string_view text);
    std::string text() const;
    void clear();
    bool empty() const { return lines_.empty(); }

    // The whole value of `key` in `section`; nullopt when absent.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

    // Sets the value in memory. Returns false (and changes nothing) when the section, key or
    // value cannot be written as one line that reads back the same: an empty key, line breaks,
    // '=' in the key, ']' in the section, blanks around the key or a key that looks like a
    // comment or section header.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    static bool validName(std::string_view section, std::string_view key);
    static bool validValue(std::string_view value);

    // Missing file: content cleared, LoadResult::Missing. Unreadable or oversized file (or a
    // folder): content untouched, LoadResult::Failed, `error` naming the path and the reason.
    LoadResult load(const std::filesystem::path& path, std::string* error = nullptr);

    // Replaces the file atomically through the one output writer: a crash leaves either the old
    // or the new file, never half of one; a symbolic link is not written through. The parent
    // directory is created when missing.
    bool save(const std::filesystem::path& path, std::string* error = nullptr) const;

private:
    struct SectionSpan {
        std::size_t header;     // index of the header line
        std::size_t end;        // one past the section's last line
        std::size_t lastFilled; // last non-blank line of the section (the header at least)
    };

    std::optional<SectionSpan> findSection(std::string_view section) const;
    std::string lineEnding() const;

    // Raw lines without their '\n'; a CRLF line keeps its '\r' here.
    std::vector<std::string> lines_;
    bool finalNewline_ = false;
};

} // namespace orvix
