/*
 * Writes finger positions to a CSV file scan by scan, and reads such a file back into a map keyed
 * by time. record finds lifted fingers by comparing a scan with the one recorded before it, and
 * does nothing until open has succeeded. readTruth leaves the lift lines out, so its map holds
 * just fingers that are down.
 */
#include "sim/panel/TruthLog.h"

#include <fstream>
#include <sstream>

namespace orvix::sim {

TruthLog::~TruthLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool TruthLog::open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        if (error != nullptr) {
            *error = "cannot write " + path;
        }
        return false;
    }
    std::fprintf(file_, "%s\n", kTruthHeader);
    return true;
}

void TruthLog::record(uint64_t scan, const std::vector<FingerTruth>& fingers) {
    // any_ lets scan 0 through as the first one, since lastScan_ also starts at 0.
    if (file_ == nullptr || (any_ && scan <= lastScan_)) {
        return;
    }
    any_ = true;
    lastScan_ = scan;
    const auto time = static_cast<unsigned long long>(scan * PanelModel::kScanPeriodMs);
    std::map<int, FingerTruth> now;
    for (const FingerTruth& f : fingers) {
        now[f.finger] = f;
        std::fprintf(file_, "%llu,%d,%.1f,%.1f,1\n", time, f.finger, f.x, f.y);
    }
    // A finger missing from this scan gets its lift line with this scan's time but its last known
    // position.
    for (const auto& [id, f] : down_) {
        if (!now.contains(id)) {
            std::fprintf(file_, "%llu,%d,%.1f,%.1f,0\n", time, id, f.x, f.y);
        }
    }
    down_ = std::move(now);
    std::fflush(file_);
}

bool readTruth(const std::string& path, std::map<uint64_t, std::vector<FingerTruth>>& out,
               std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error != nullptr) {
            *error = "cannot read " + path;
        }
        return false;
    }
    std::string line;
    std::getline(in, line);
    // A prefix match, so a carriage return after the header is accepted; an empty file fails here
    // too.
    if (line.rfind(kTruthHeader, 0) != 0) {
        if (error != nullptr) {
            *error = path + ": not a truth file";
        }
        return false;
    }
    while (std::getline(in, line)) {
        std::istringstream s(line);
        unsigned long long time = 0;
        FingerTruth f;
        int down = 0;
        char c1, c2, c3, c4;
        // Lines that do not parse are skipped without an error.
        if (s >> time >> c1 >> f.finger >> c2 >> f.x >> c3 >> f.y >> c4 >> down) {
            f.down = down != 0;
            if (f.down) {
                out[time].push_back(f);
            }
        }
    }
    return true;
}

} // namespace orvix::sim
