#pragma once
// The true finger positions of a panel-mode run as CSV: a header line "time,finger,x,y,down",
// then one line per finger and scan served (time in ms of the scan, coordinates with one
// decimal), and a line with down 0 when a finger lifts. Scans without a finger have no line.
#include "sim/panel/PanelModel.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvix::sim {

inline constexpr const char* kTruthHeader = "time,finger,x,y,down";

class TruthLog {
public:
    TruthLog() = default;
    ~TruthLog();
    TruthLog(const TruthLog&) = delete;
    TruthLog& operator=(const TruthLog&) = delete;

    bool open(const std::string& path, std::string* error);
    // Writes the scan once; later calls for the same or an older scan are ignored.
    void record(uint64_t scan, const std::vector<FingerTruth>& fingers);

private:
    std::FILE* file_ = nullptr;
    bool any_ = false;
    uint64_t lastScan_ = 0;
    std::map<int, FingerTruth> down_;
};

// Reads a truth file back: time in ms -> the fingers down then.
bool readTruth(const std::string& path, std::map<uint64_t, std::vector<FingerTruth>>& out,
               std::string* error);

} // namespace orvix::sim
