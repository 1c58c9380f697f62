#pragma once
// The configuration generator's model, as the "Hex Generator" window and `orvix-cli config`
// drive it: the editable cells of the three lists, the items' current values and the HEX record
// rows of the image being edited. Not thread-safe: a worker fills a copy and the owner takes it.
#include "core/gen/ConfigArea.h"
#include "core/gen/ConfigEncoding.h"
#include "core/gen/ConfigFile.h"
#include "core/gen/ConfigItems.h"
#include "core/gen/ConfigSources.h"
#include "core/gen/ConfigTarget.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvix::gen {

struct ApplyResult {
    bool ok = false;
    int item = -1;       // the refused item, -1 for "HEX Open!!"
    std::string message; // to show; empty on success
};

class ConfigGenerator {
public:
    // Cells at their defaults, values at their initial state, no rows.
    ConfigGenerator();

    // Editable cells (items 0..16 "Data", 17..32 "PORT").
    const ConfigCells& cells() const { return cells_; }
    const std::string& cell(int item) const;
    void setCell(int item, std::string text);
    void setCells(const ConfigCells& cells) { cells_ = cells; }
    void resetCells() { cells_ = defaultConfigCells(); }
    // Sets the cell of the item called `name` (exactly, as a .con line does); false for no item.
    bool setByName(std::string_view name, std::string text);

    // The values written by the last successful apply.
    const ConfigValues& values() const { return values_; }

    std::vector<HexRecordRow>& rows() { return rows_; }
    const std::vector<HexRecordRow>& rows() const { return rows_; }
    void setRows(std::vector<HexRecordRow> rows) { rows_ = std::move(rows); }

    // "Refresh HEX": the template image (HEX 246) plus the blank configuration rows; false when
    // the template is not built in.
    bool loadTemplate(const ResourceLookup& lookup = res::find);
    // False, rows unchanged, for a text that is not a HEX image.
    bool loadTemplateText(std::string_view hexText);
    // "Load HEX"; the rows change only when the file was read whole. A window reads on its
    // worker with loadConfigHexFile into rows of its own and hands them over with setRows.
    HexLoadOutcome loadHexFile(const std::filesystem::path& file, const PermilleFn& progress = {},
                               std::stop_token stop = {});

    // "<<": encodes every cell into the four item records. Refused (nothing changes) without a
    // 0x3C00 row ("HEX Open!!"), when the rows from there are not the four 16-byte item records,
    // or when a cell does not encode.
    ApplyResult apply();
    // "Clear Config.".
    void clearConfig();
    // A row edited in place: its checksum follows its data.
    void recomputeChecksum(std::size_t row);

    // "Save HEX".
    std::filesystem::path saveHex(const std::filesystem::path& folder, std::time_t when) const;
    bool writeHex(const std::filesystem::path& file, std::string* error) const;
    std::string hexText() const { return configHexText(rows_); }

    // .con files.
    std::filesystem::path saveCon(const std::filesystem::path& folder, std::time_t when,
                                  std::string* error) const;
    bool writeCon(const std::filesystem::path& file, std::string* error) const;
    // The same on a worker: loadConFile into a copy of cells(), then setCells.
    bool loadCon(const std::filesystem::path& file, ConLoadReport* report, std::string* error);

    // Configuration.h as "Get Source" generates it.
    std::string configurationHeader() const { return configurationHeaderText(cells_); }
    ProjectWriteResult writeSources(const std::filesystem::path& folder, std::time_t when,
                                    const ResourceLookup& lookup = res::find) const;

    // "Write(I2C)": the register writes of the current values.
    std::vector<RegisterWrite> writePlan() const { return configWritePlan(values_); }

private:
    ConfigCells cells_;
    ConfigValues values_;
    std::vector<HexRecordRow> rows_;
};

} // namespace orvix::gen
