/*
 * Builds the status line texts and keeps the reading time and blink phase from tick to tick.
 */
#include "core/app/StatusLine.h"
#include "core/util/Format.h"

namespace orvix {

std::string statusTimeText(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y/%m/%d %H:%M:%S ", &tm);
    return buf;
}

std::string statusLineText(const std::string& timeText, uint32_t seconds, int txCount,
                           const std::string& statusMessage) {
    // Minutes are not wrapped into hours: 125 seconds show as 02:05, 3600 as 60:00.
    return "( " + timeText +
           strFormat(" ) ( Timer : %02d:%02d ),( TXCount : %d/s) (Message : ",
                     static_cast<int>(seconds / 60), static_cast<int>(seconds % 60), txCount) +
           statusMessage + " )";
}

bool TickState::advance(bool reading) {
    seconds = reading ? seconds + 1 : 0;
    // The reading time is already counted on this skipped tick; only the blink waits.
    if (skipBlink) {
        skipBlink = false;
        return false;
    }
    blinkPhase = !blinkPhase;
    return true;
}

} // namespace orvix
