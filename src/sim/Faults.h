#pragma once
// Fault injection: what a flaky cable, a busy bridge or a vanishing USB device does to the link,
// so that every failure path of the host can be shown on demand.
#include <cstdint>
#include <string>

#include "sim/Rng.h"
#include "sim/isp/IspTarget.h"

namespace orvix::sim {

struct Faults {
    double drop = 0;       // fraction of replies (and stream frames) lost
    double corrupt = 0;    // fraction of replies with one character replaced by '?'
    int delayMs = 0;       // extra time before each reply
    std::string delayOn;   // when set, only replies to commands beginning with this are delayed
    int unplugAfter = -1;  // the tty goes away after this many commands; -1 never
    bool noData = false;   // the data windows read all zeros
    double frameError = 0; // fraction of KESTON/ORVIX frames with a bad checksum or header
    IspFaults isp;         // flash side: lock, ringcon=bad, bitflip=P, ...
};

// Parses "drop=0.1,delay=5,no-data,..." into `out`, on top of what it already holds, so that
// several settings can be given one after another. Keys: drop=P, corrupt=P, delay=MS,
// delay-on=PREFIX, unplug-after=N, no-data, frame-error=P (P in 0..1), and the flash side's keys
// (lock, ringcon=bad, bitflip=P, ...). On failure `out` is unchanged.
bool parseFaults(const std::string& text, Faults& out, std::string* error);

class FaultInjector {
public:
    FaultInjector(const Faults& faults, uint32_t seed)
        : faults_(faults), rng_(hashOf(seed, 0xFA17)) {}

    const Faults& faults() const { return faults_; }
    bool dropNow() { return rng_.chance(faults_.drop); }
    bool frameErrorNow() { return rng_.chance(faults_.frameError); }
    // With the corrupt fault's probability, replaces one character before the reply's '#' by
    // '?': the reply stays framed, but its text no longer reads as what was sent.
    void maybeCorrupt(std::string& reply);
    Rng& rng() { return rng_; }

private:
    Faults faults_;
    Rng rng_;
};

} // namespace orvix::sim
