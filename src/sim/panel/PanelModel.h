#pragma once
// A touch panel's electrode matrix as a chip in panel mode reports it: a baseline per node with
// slow drift and noise, and scripted fingers (one to ten) that press, hold, move along straight
// paths, hold again and release, each spread over the nodes around it the way a real finger's
// signal is. Every value is a pure function of the seed and the time asked for, and the true
// finger positions are known in the same coordinate units the panel test reports.
#include <cstdint>
#include <string>
#include <vector>

namespace orvix::sim {

enum class PanelSensing { Mutual, Self };

struct PanelOptions {
    bool enabled = false;
    PanelSensing sensing = PanelSensing::Mutual;
    int x = 19;           // X electrodes (columns)
    int y = 11;           // Y electrodes (rows)
    int maxFingers = 1;   // most fingers down at once, 1..10
    bool touches = true;  // false: the panel is never touched
    uint32_t width = 800; // coordinate range of the truth
    uint32_t height = 400;
    int skipped = 1;          // leading values before the nodes; the first is the scan counter
    double noise = 4.0;       // standard deviation of each node's noise, in counts
    int amplitude = 250;      // typical peak signal of a finger, in counts
    uint32_t baseline = 2000; // typical node baseline, in counts
    // Fingers held still at these positions from `fixedFrom` ms on, in place of the script
    // (for measuring the error of one place at a time).
    std::vector<std::pair<double, double>> fixed;
    uint64_t fixedFrom = 0;
};

struct FingerTruth {
    int finger = 0;
    double x = 0;
    double y = 0;
    bool down = false;
};

class PanelModel {
public:
    static constexpr uint64_t kScanPeriodMs = 10;
    static constexpr int kMaxFingers = 10;

    PanelModel(const PanelOptions& options, uint32_t seed);

    const PanelOptions& options() const { return opts_; }
    // Values the chip reports at the scan that holds `timeMs`: the skipped values, then the
    // nodes (mutual: y rows of x values; self: x values, then y + 1 values of which the last
    // is a reference electrode no finger reaches).
    std::vector<uint16_t> frame(uint64_t timeMs);
    // "$", four upper-case hexadecimal digits per value, "#OK".
    std::string replyText(uint64_t timeMs);
    // Fingers down at the scan that holds `timeMs`.
    std::vector<FingerTruth> truth(uint64_t timeMs);

    // Coordinate of electrode `index`'s centre: where the three-node centroid puts a finger
    // that sits right on it.
    double electrodeCentre(int index, bool xAxis) const;

private:
    struct Finger {
        int id;
        uint64_t press;   // time the finger comes down
        uint64_t moveAt;  // end of the first hold
        uint64_t moveEnd; // end of the move
        uint64_t release; // time it lifts
        double x0, y0, x1, y1;
        double amplitude;
    };

    void scriptUntil(uint64_t timeMs);
    // Signal share of a finger at node coordinate (cx, cy); 0..1.
    double spread(double dx, double dy) const;
    bool position(const Finger& f, uint64_t t, double& x, double& y, double& strength) const;
    double noiseAt(uint64_t scan, int node) const;

    PanelOptions opts_;
    uint32_t seed_;
    uint64_t scriptedUntil_ = 0;
    uint64_t nextSession_;
    uint64_t rngState_;
    std::vector<Finger> fingers_;
    double pitchX_;
    double pitchY_;
};

} // namespace orvix::sim
