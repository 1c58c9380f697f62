#include "core/gen/ConfigOgm.h"

#include "core/gen/ConfigProject.h"
#include "core/gen/FileConversions.h"
#include "core/gen/TemplateSources.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"

#include <cctype>
#include <system_error>

namespace orvix::gen {

namespace {

constexpr const char* kOgmFolderPrefix = "ZQ52OGM";
constexpr std::string_view kHexCOpen = "\n/*------------------------------------------\n  ";
constexpr std::string_view kHexCClose = "\n------------------------------------------*/\n\n";
constexpr std::string_view kArrayTail = "};\n";

bool isHexDigit(char c) {
    return hexDigit(c) >= 0;
}

// The HEX file's path as the comment of hex.c shows it. A file name may hold any byte but '/' and
// NUL: a line break would carry the rest of the path out of the comment, and "*/" would end the
// comment there, so control characters show as '?' and "*/" as "*\/".
std::string commentSafe(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (std::iscntrl(c) != 0) {
            out += '?';
        } else if (c == '*' && i + 1 < path.size() && path[i + 1] == '/') {
            out += "*\\/";
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool readHexFile(const std::filesystem::path& file, std::string& text, std::string& error) {
    return readWholeFile(file, kOgmHexFileLimit, text, &error);
}

} // namespace

std::string loadOgmSlaveText(const SettingsStore& store) {
    return store.GetSetting(kOgmSlaveKey, kOgmSlaveDefault).substr(0, 2);
}

bool storeOgmSlaveText(SettingsStore& store, std::string_view text) {
    return store.PutSetting(kOgmSlaveKey, text);
}

bool validOgmSlaveText(std::string_view text) {
    if (text.empty() || text.size() > 2) {
        return false;
    }
    for (char c : text) {
        if (!isHexDigit(c)) {
            return false;
        }
    }
    return true;
}

std::string ogmI2cMasterHead(std::string_view slaveText) {
    return "\n#define SLA1_ADDR\t0x" + std::string(slaveText) + "\n\r";
}

std::string ogmHexCText(std::string_view hexText, std::string_view hexPathText) {
    // The array of the HEX(OGM) conversion, taken from between its own head and tail. A trailing
    // carriage return is skipped by the conversion and keeps the comma it would otherwise drop
    // from the last byte of a file that ends with CR LF: the project's array keeps every comma.
    const std::string empty = convertText({}, Conversion::C);
    const std::size_t head = empty.size() - kArrayTail.size();
    std::string converted = convertText(std::string(hexText) + '\r', Conversion::C);
    std::string out;
    out.reserve(converted.size() + hexPathText.size() + 128);
    out += kHexCOpen;
    out += commentSafe(hexPathText);
    out += kHexCClose;
    out += std::string_view(empty).substr(1, head - 1); // the include and the array's opening
    out += std::string_view(converted).substr(head);
    return out;
}

OgmWriteResult writeOgmProject(const std::filesystem::path& folder, std::string_view slaveText,
                               const std::optional<std::filesystem::path>& hexFile,
                               std::time_t when, const ResourceLookup& lookup) {
    OgmWriteResult r;
    if (!validOgmSlaveText(slaveText)) {
        r.error =
            "slave address \"" + std::string(slaveText) + "\" is not one or two hexadecimal digits";
        return r;
    }
    std::string hexText;
    std::filesystem::path hexPath;
    if (hexFile) {
        std::error_code ec;
        hexPath = std::filesystem::absolute(*hexFile, ec);
        if (ec) {
            hexPath = *hexFile;
        }
        if (!readHexFile(hexPath, hexText, r.error)) {
            return r;
        }
    }
    ProjectWriter w(folder, projectFolderName(kOgmFolderPrefix, when), lookup, kOgmResourceType);
    auto done = [&](bool ok) {
        static_cast<ProjectWriteResult&>(r) = ok ? w.finish() : w.result();
        return r;
    };
    if (!w.begin()) {
        return done(false);
    }
    const char* hexCName = "hex.c";
    for (const TemplateEntry& e : kOgmTemplates) {
        if (e.id == kOgmHexC) {
            hexCName = e.fileName;
            continue;
        }
        const auto bytes = w.find(e);
        if (bytes.empty()) {
            return done(false);
        }
        const std::string head = e.id == kOgmI2cMasterH ? ogmI2cMasterHead(slaveText) : "";
        if (!w.write(e.fileName, head, bytes)) {
            return done(false);
        }
    }
    if (hexFile) {
        const std::string text = ogmHexCText(hexText, hexPath.string());
        if (!w.write(hexCName, text, {})) {
            return done(false);
        }
        r.hexWritten = true;
    }
    return done(true);
}

} // namespace orvix::gen
