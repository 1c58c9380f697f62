#pragma once
// The I2C script table (100 steps of nine text cells) and its .ifc text file. The table is read
// and written by the interpreter's worker while the user may edit it, so every cell access
// takes the table's lock.
#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

inline constexpr int kScriptRows = 100;
inline constexpr int kScriptColumns = 9;

enum ScriptColumn : int {
    kScriptIndex = 0,
    kScriptCmd = 1,
    kScriptSla = 2,
    kScriptMra = 3,
    kScriptData = 4,
    kScriptLoop = 5,
    kScriptDelay = 6,
    kScriptJump = 7,
    kScriptStep = 8,
};

inline constexpr std::array<const char*, kScriptColumns> kScriptHeaders = {
    "Index", "Cmd", "SLA", "MRA", "Data", "Loop", "Delay(ms)", "Jump", "Step"};
// The drop-down of the "Cmd" column, in this order; the first is an empty step.
inline constexpr std::array<const char*, 8> kScriptCommands = {"   ",   "IF",   "FORs",  "FORe",
                                                               "WRITE", "JUMP", "DELAY", "END"};
inline constexpr const char* kStepCurrent = "O";
inline constexpr const char* kStepDone = "X";

inline constexpr const char* kIfcHeaderLine = ":: I2C Funtion Configuration";
inline constexpr const char* kIfcEndLine = ":: END";
inline constexpr const char* kIfcFilter = "ifc (*.ifc)|*.ifc|*.ifc|";
inline constexpr const char* kIfcExtension = "ifc";
// Longest cell a loaded file may set; the rest of a longer field is dropped.
inline constexpr size_t kIfcCellLimit = 64;

using ScriptTable = std::array<std::array<std::string, kScriptColumns>, kScriptRows>;

class I2cScript {
public:
    // Called after a cell changed (row and column), on the thread that changed it.
    using CellObserver = std::function<void(int row, int column)>;

    // A new window's table: only "Index" filled, and row 1's "Step" reads "O".
    I2cScript();

    std::string cell(int row, int column) const;
    // Out-of-range rows or columns are ignored.
    void setCell(int row, int column, std::string text);
    ScriptTable table() const;
    // Replaces the whole table; the observer hears row -1.
    void setTable(const ScriptTable& t);
    void setObserver(CellObserver observer);

    static ScriptTable freshTable();

private:
    mutable std::mutex mutex_;
    ScriptTable cells_;
    std::mutex observerMutex_;
    CellObserver observer_;
};

// The file text: header line, one line per row ("cell /" for each of the nine cells), ":: END"
// without a line feed after it.
std::string formatIfc(const ScriptTable& table);

// What loading a file had to leave out; empty notes when everything fit.
struct IfcLoadReport {
    int rowsLoaded = 0;
    int linesDropped = 0;  // rows past the 100th
    int fieldsDropped = 0; // fields past the ninth of a line
    int cellsCut = 0;      // cells longer than kIfcCellLimit
    int junkBytes = 0;     // control and non-ASCII bytes left out of cells
    std::string summary() const;
};

// Loads file text into `table` as the window does: rows the text does not reach keep their
// content; numbers are never checked here (the interpreter reads bad numbers as 0).
IfcLoadReport parseIfc(std::string_view text, ScriptTable& table);

// Writes the table into chosen/"%y%m%d_"/"[%y%m%d_%H%M%S].ifc"; the path written, or empty
// with *error set.
std::filesystem::path saveIfc(const ScriptTable& table, const std::filesystem::path& chosen,
                              std::string* error);
bool loadIfc(const std::filesystem::path& file, ScriptTable& table, IfcLoadReport* report,
             std::string* error);

// A row the interpreter passes over, or reads otherwise than it looks: row is 1-based.
struct ScriptWarning {
    int row = 0;
    std::string text;
};

// What a run of this table will not do as written: unknown command words, jumps to rows that
// do not exist, fields that do not fit the command, numbers that read as something else, and
// a start marker on an END row (the run ends there at once). Empty for a sound table.
std::vector<ScriptWarning> scriptWarnings(const ScriptTable& table);

// Cell numbers as the interpreter reads them: the leading digits, 0 when there are none.
uint32_t scriptHex(std::string_view text);
long scriptDecimal(std::string_view text);

} // namespace orvix
