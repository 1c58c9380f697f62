/*
 * Produces the firmware source project and decides the access level a generator runs at.
 * writeTemplateSources first checks the cells, then walks the template table through a
 * ProjectWriter, swapping in generated text for the configuration source and header. The header
 * text is built line by line from the cells in item order.
 */
#include "core/gen/ConfigSources.h"

#include "core/gen/ConfigProject.h"
#include "core/gen/TemplateSources.h"
#include "core/graph/DatedPath.h"
#include "core/settings/Credential.h"

#include <istream>

namespace orvix::gen {

namespace {

constexpr const char* kSourcesFolderPrefix = "ZQ710";
constexpr std::size_t kPortPrefix = 4; // "T S_" or "LED_"
// The template's own text goes beside the generated file, under its name with this appended.
constexpr const char* kTemplateSuffix = "_";

} // namespace

// A given password decides alone: if it unlocks nothing, the remembered level is not used instead.
int generatorAccessLevel(SettingsStore& store, const std::optional<std::string>& password) {
    if (password) {
        return checkPassword(*password, levelRecords(store));
    }
    return LoadAccessLevel(store);
}

int generatorAccessLevel(SettingsStore& store, std::istream* passwordInput) {
    std::optional<std::string> password;
    if (passwordInput) {
        // emplace makes the password present before reading, so an empty or ended input counts as
        // an empty password, not as none given.
        std::getline(*passwordInput, password.emplace());
        if (password->ends_with('\r')) {
            password->pop_back();
        }
    }
    return generatorAccessLevel(store, password);
}

std::string configurationHeaderLine(int item, std::string_view cellText) {
    if (item < 0 || item >= kConfigItemCount) {
        return {};
    }
    std::string value;
    if (!isPortItem(item)) {
        value = std::string(cellText);
    } else {
        // "T S_3" leaves "3" and becomes 0x03, while "LED_NONE" leaves "NONE" and becomes 0xFF.
        // The size test avoids the exception substr throws when it starts past the end; a cell of
        // four characters or fewer gives "0x0".
        const std::string_view rest =
            cellText.size() > kPortPrefix ? cellText.substr(kPortPrefix) : std::string_view{};
        value = rest.starts_with("N") ? "0xFF" : "0x0" + std::string(rest);
    }
    return std::string("#define ") + kConfigItems[static_cast<std::size_t>(item)].definitionName +
           "\t " + value + "\r\n";
}

std::string configurationHeaderText(const ConfigCells& cells) {
    std::string out;
    for (int i = 0; i < kConfigItemCount; ++i) {
        out += configurationHeaderLine(i, cells[static_cast<std::size_t>(i)]);
    }
    out += '\n';
    return out;
}

std::string configurationSourceText() {
    return "\n#include \"Configuration.h\"\n\n\n";
}

std::string projectFolderName(std::string_view prefix, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return std::string(prefix) + graph::formatTime(graph::kDatedFileFormat, local);
}

ProjectWriteResult writeTemplateSources(const std::filesystem::path& folder,
                                        const ConfigCells& cells, std::time_t when,
                                        const ResourceLookup& lookup) {
    if (auto refused = cellsRefusal(cells)) {
        // Configuration.h takes the cells as they stand: refused before any folder is made.
        ProjectWriteResult r;
        r.error = std::move(refused->message);
        return r;
    }
    ProjectWriter w(folder, projectFolderName(kSourcesFolderPrefix, when), lookup,
                    kZq710ResourceType);
    if (!w.begin()) {
        return w.result();
    }
    for (const TemplateEntry& e : kZq710Templates) {
        const auto bytes = w.find(e);
        // find has already put the reason in the result, so returning it is enough.
        if (bytes.empty()) {
            return w.result();
        }
        std::string name = e.fileName;
        if (e.id == kZq710ConfigurationC || e.id == kZq710ConfigurationH) {
            const std::string generated = e.id == kZq710ConfigurationC
                                              ? configurationSourceText()
                                              : configurationHeaderText(cells);
            // The generated text takes the template's own name, and the template's bytes follow
            // under the suffixed name below. Such an entry therefore adds two to filesWritten.
            if (!w.write(name, generated, {})) {
                return w.result();
            }
            name += kTemplateSuffix;
        }
        if (!w.write(name, {}, bytes)) {
            return w.result();
        }
    }
    return w.finish();
}

} // namespace orvix::gen
