#pragma once
// The status line and the once-a-second tick state of the main window.
#include <cstdint>
#include <ctime>
#include <string>

namespace orvix {

// "%y/%m/%d %H:%M:%S " with the trailing blank.
std::string statusTimeText(std::time_t now);

// "( time ) ( Timer : mm:ss ),( TXCount : n/s) (Message : status )". The status message is
// copied as plain text, so a '%' in it stays as it is.
std::string statusLineText(const std::string& timeText, uint32_t seconds, int txCount,
                           const std::string& statusMessage);

struct TickState {
    bool blinkPhase = false;
    bool skipBlink = true; // the first tick after start-up does not blink
    uint32_t seconds = 0;  // seconds of uninterrupted reading

    // One tick: counts reading time and toggles the blink phase. Returns true when the
    // blinking captions need a repaint.
    bool advance(bool reading);
};

} // namespace orvix
