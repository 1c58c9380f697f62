/*
 * Holds the cell texts, the last applied values and the image rows, and passes each operation on
 * to the free functions that do the work. Cell edits stay in the texts until apply encodes them
 * and writes them into the rows, so an image has to be loaded first. The .con files and the
 * generated sources are made from the texts, while HEX output comes from the rows.
 */
#include "core/gen/ConfigGenerator.h"

namespace orvix::gen {

namespace {
// cell() returns a reference, so an index out of range needs an object that outlives the call.
const std::string kNoCell;
} // namespace

ConfigGenerator::ConfigGenerator() : cells_(defaultConfigCells()), values_(initialConfigValues()) {}

const std::string& ConfigGenerator::cell(int item) const {
    if (item < 0 || item >= kConfigItemCount) {
        return kNoCell;
    }
    return cells_[static_cast<std::size_t>(item)];
}

// An index out of range is ignored, and the text is stored unchecked; it is tested when it is
// encoded or written to a .con file.
void ConfigGenerator::setCell(int item, std::string text) {
    if (item >= 0 && item < kConfigItemCount) {
        cells_[static_cast<std::size_t>(item)] = std::move(text);
    }
}

bool ConfigGenerator::setByName(std::string_view name, std::string text) {
    const auto item = configItemByName(name);
    if (!item) {
        return false;
    }
    setCell(*item, std::move(text));
    return true;
}

bool ConfigGenerator::loadTemplate(const ResourceLookup& lookup) {
    // An empty lookup function gives an empty span instead of a call that would throw
    // bad_function_call.
    const auto bytes =
        lookup ? lookup(kTemplateImageType, kTemplateImageId) : std::span<const unsigned char>{};
    if (bytes.empty()) {
        // A missing template drops the rows of the previous image, so a following apply answers
        // with kHexOpenMessage. A template that is found but does not parse leaves the old rows in
        // place.
        rows_.clear();
        return false;
    }
    return loadTemplateText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool ConfigGenerator::loadTemplateText(std::string_view hexText) {
    return rowsWithConfigArea(hexText, rows_);
}

HexLoadOutcome ConfigGenerator::loadHexFile(const std::filesystem::path& file,
                                            const PermilleFn& progress, std::stop_token stop) {
    return loadConfigHexFile(file, rows_, progress, std::move(stop));
}

ApplyResult ConfigGenerator::apply() {
    ApplyResult r;
    const auto first = configRowIndex(rows_);
    if (!first) {
        r.message = kHexOpenMessage;
        return r;
    }
    // All cells are encoded before the first row is written, so one refused cell leaves the image
    // as it was.
    ConfigEncoding e = encodeConfigCells(cells_);
    if (!e.ok) {
        r.item = e.item;
        r.message = std::move(e.message);
        return r;
    }
    if (!writeConfigRecords(rows_, *first, e.values)) {
        r.message = kConfigRowsMessage;
        return r;
    }
    // Taken over only after the rows were written, so that values_, which writePlan reads, matches
    // the last successful apply and not later cell edits.
    values_ = e.values;
    r.ok = true;
    return r;
}

void ConfigGenerator::clearConfig() {
    clearConfigRows(rows_);
}

void ConfigGenerator::recomputeChecksum(std::size_t row) {
    if (row < rows_.size()) {
        recomputeRowChecksum(rows_[row]);
    }
}

std::filesystem::path ConfigGenerator::saveHex(const std::filesystem::path& folder,
                                               std::time_t when) const {
    return saveConfigHex(rows_, folder, when);
}

bool ConfigGenerator::writeHex(const std::filesystem::path& file, std::string* error) const {
    return writeConfigHex(rows_, file, error);
}

std::filesystem::path ConfigGenerator::saveCon(const std::filesystem::path& folder,
                                               std::time_t when, std::string* error) const {
    // Saves the texts as they stand, including edits that were not applied or would not encode as
    // numbers.
    return saveConFile(folder, cells_, when, error);
}

bool ConfigGenerator::writeCon(const std::filesystem::path& file, std::string* error) const {
    return writeConFile(file, cells_, error);
}

bool ConfigGenerator::loadCon(const std::filesystem::path& file, ConLoadReport* report,
                              std::string* error) {
    return loadConFile(file, cells_, report, error);
}

ProjectWriteResult ConfigGenerator::writeSources(const std::filesystem::path& folder,
                                                 std::time_t when,
                                                 const ResourceLookup& lookup) const {
    return writeTemplateSources(folder, cells_, when, lookup);
}

} // namespace orvix::gen
