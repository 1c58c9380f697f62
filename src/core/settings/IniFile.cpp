/*
 * Edits INI text as a list of raw lines that are classified afresh on each lookup, so there is no
 * parsed copy to keep in step. parse() splits at '\n' and text() joins the lines again. get() and
 * set() both go through findSection(), whose line indexes hold only until the next insertion.
 * set() checks the names and the value before it touches anything and changes memory only; load()
 * and save() do the file access.
 */
#include "core/settings/IniFile.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace orvix {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineKind { Other, Section, Key };

// The views point into the line given to classify(), so they are valid only until that string
// changes.
struct LineView {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, blanks trimmed
    std::string_view value; // everything after the first '=', verbatim
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII only and independent of the locale; bytes above 0x7F must match exactly.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool endsWithCr(std::string_view raw) {
    return !raw.empty() && raw.back() == '\r';
}

// Strips the parts of a raw line that are not content: the '\r' of a CRLF ending and, on the
// first line, a UTF-8 byte order mark.
std::string_view content(std::string_view raw, bool firstLine) {
    if (endsWithCr(raw)) {
        raw.remove_suffix(1);
    }
    if (firstLine && raw.starts_with(kByteOrderMark)) {
        raw.remove_prefix(kByteOrderMark.size());
    }
    return raw;
}

// Blanks before the content are skipped first, so an indented ';' still starts a comment. "  Key =
// a b" gives the name "Key" and the value " a b"; "[ Main" without a bracket at the end still
// opens section "Main"; "=x" has no name and counts as Other.
LineView classify(std::string_view raw, bool firstLine) {
    std::string_view s = content(raw, firstLine);
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    LineView view;
    if (s.empty() || s.front() == ';' || s.front() == '#') {
        return view;
    }
    if (s.front() == '[') {
        s.remove_prefix(1);
        const std::size_t close = s.find(']');
        view.kind = LineKind::Section;
        view.name = trimBlanks(close == std::string_view::npos ? s : s.substr(0, close));
        return view;
    }
    // Only the first '=' separates, so "Path=a=b" has the value "a=b".
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
        return view;
    }
    view.name = trimBlanks(s.substr(0, eq));
    if (view.name.empty()) {
        return view;
    }
    view.kind = LineKind::Key;
    view.value = s.substr(eq + 1);
    return view;
}

bool containsLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

} // namespace

void IniFile::clear() {
    lines_.clear();
    finalNewline_ = false;
}

// "a\nb\n" and "a\nb" both give two lines; finalNewline_ alone tells them apart, and the early
// return below leaves it false as clear() set it.
void IniFile::parse(std::string_view text) {
    clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            return;
        }
        lines_.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    finalNewline_ = !text.empty();
}

std::string IniFile::text() const {
    std::string out;
    std::size_t size = 0;
    for (const std::string& line : lines_) {
        size += line.size() + 1;
    }
    out.reserve(size);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines_[i];
    }
    if (finalNewline_ && !lines_.empty()) {
        out += '\n';
    }
    return out;
}

std::string IniFile::lineEnding() const {
    // New lines follow the file's own convention, judged by its first line.
    return (!lines_.empty() && endsWithCr(lines_.front())) ? "\r" : "";
}

std::optional<IniFile::SectionSpan> IniFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const LineView header = classify(lines_[i], i == 0);
        if (header.kind != LineKind::Section || !equalsNoCase(header.name, section)) {
            continue;
        }
        // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, the span
        // is header 0, end 3, lastFilled 1.
        SectionSpan span{i, lines_.size(), i};
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            if (classify(lines_[j], false).kind == LineKind::Section) {
                span.end = j;
                break;
            }
            if (!trimBlanks(content(lines_[j], false)).empty()) {
                span.lastFilled = j;
            }
        }
        return span;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    const std::optional<SectionSpan> span = findSection(section);
    if (!span) {
        return std::nullopt;
    }
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        const LineView line = classify(lines_[i], false);
        if (line.kind == LineKind::Key && equalsNoCase(line.name, key)) {
            return std::string(line.value);
        }
    }
    return std::nullopt;
}

// The refusals mirror classify(): each of these names would read back altered, cut short or as
// another kind of line.
bool IniFile::validName(std::string_view section, std::string_view key) {
    if (section.empty() || containsLineBreak(section) || section.find(']') != std::string::npos ||
        trimBlanks(section) != section) {
        return false;
    }
    if (key.empty() || containsLineBreak(key) || key.find('=') != std::string::npos ||
        trimBlanks(key) != key) {
        return false;
    }
    return key.front() != '[' && key.front() != ';' && key.front() != '#';
}

bool IniFile::validValue(std::string_view value) {
    return !containsLineBreak(value);
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!validName(section, key) || !validValue(value)) {
        return false;
    }
    const std::string eol = lineEnding();
    const std::optional<SectionSpan> span = findSection(section);
    // A new section goes to the end of the file. If the last line had no newline, the join in
    // text() supplies the missing '\n'.
    if (!span) {
        lines_.push_back("[" + std::string(section) + "]" + eol);
        lines_.push_back(std::string(key) + "=" + std::string(value) + eol);
        finalNewline_ = true;
        return true;
    }
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        const LineView line = classify(lines_[i], false);
        if (line.kind == LineKind::Key && equalsNoCase(line.name, key)) {
            // Keep the key's spelling from the file and the line's own ending.
            const std::string cr = endsWithCr(lines_[i]) ? "\r" : "";
            // line.name points into the string being replaced, so the whole new text is built
            // before the assignment.
            lines_[i] = std::string(line.name) + "=" + std::string(value) + cr;
            return true;
        }
    }
    // Inserting after the last filled line keeps the blank lines that separate this section from
    // the next one below the new key.
    const std::size_t at = span->lastFilled + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::string(key) + "=" + std::string(value) + eol);
    // The new line became the last of the file, so it gets a newline even if the old last line had
    // none.
    if (at + 1 == lines_.size()) {
        finalNewline_ = true;
    }
    return true;
}

IniFile::LoadResult IniFile::load(const std::filesystem::path& path, std::string* error) {
    std::string data;
    int code = 0;
    if (!readWholeFile(path, kMaxFileSize, data, error, &code)) {
        // ENOTDIR means a part of the path is not a directory, so the file cannot exist there
        // either.
        if (code == ENOENT || code == ENOTDIR) {
            clear();
            return LoadResult::Missing;
        }
        return LoadResult::Failed;
    }
    parse(data);
    return LoadResult::Loaded;
}

bool IniFile::save(const std::filesystem::path& path, std::string* error) const {
    // ec only keeps create_directories() from throwing; the write below decides the result.
    std::error_code ec;
    if (const auto dir = path.parent_path(); !dir.empty()) {
        std::filesystem::create_directories(dir, ec);
    }
    // The file may hold password hashes: a new file is private to its owner, an existing one
    // keeps its permissions.
    return writeFileContent(path, text(), error, {{}, S_IRUSR | S_IWUSR});
}

} // namespace orvix
