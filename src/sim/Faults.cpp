/*
 * Turns a comma-separated settings text into a Faults value and damages replies by chance.
 * parseFaults() splits the text into items, checks numbers with the two helpers and hands keys it
 * does not know to the flash side's parser. maybeCorrupt() uses the same generator as the
 * injector's drop and frame-error checks.
 */
#include "sim/Faults.h"

#include <charconv>
#include <string_view>

namespace orvix::sim {

namespace {

constexpr int kMaxDelayMs = 60000;

bool parseProbability(std::string_view text, double& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Negating the range test also rejects NaN, which from_chars can parse and which fails both
    // comparisons; the end check refuses trailing text such as "0.1x".
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
        return false;
    }
    out = value;
    return true;
}

bool parseCount(std::string_view text, int limit, int& out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > limit) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

bool parseFaults(const std::string& text, Faults& out, std::string* error) {
    // Works on a copy, since a bad item may follow good ones or be stored before it is refused;
    // out is assigned only once all items have passed.
    Faults result = out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        const std::size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const bool hasValue = eq != std::string_view::npos;
        const std::string_view value = hasValue ? item.substr(eq + 1) : std::string_view{};
        bool ok = hasValue;
        if (key == "drop") {
            ok = ok && parseProbability(value, result.drop);
        } else if (key == "corrupt") {
            ok = ok && parseProbability(value, result.corrupt);
        } else if (key == "frame-error") {
            ok = ok && parseProbability(value, result.frameError);
        } else if (key == "delay") {
            ok = ok && parseCount(value, kMaxDelayMs, result.delayMs);
        } else if (key == "delay-on") {
            ok = ok && !value.empty();
            result.delayOn = std::string(value);
        } else if (key == "unplug-after") {
            ok = ok && parseCount(value, 1 << 30, result.unplugAfter);
        } else if (key == "no-data") {
            // A bare "no-data" turns the fault on, while "no-data=0" clears one set by an earlier
            // text.
            ok = !hasValue || value == "1" || value == "0";
            result.noData = !hasValue || value == "1";
        } else {
            // Everything else belongs to the flash side, which names what it does not know.
            if (!parseIspFaults(item, result.isp, error)) {
                return false;
            }
            ok = true;
        }
        if (!ok) {
            if (error) {
                *error = "bad fault setting '" + std::string(item) + "'";
            }
            return false;
        }
    }
    out = result;
    return true;
}

void FaultInjector::maybeCorrupt(std::string& reply) {
    if (!rng_.chance(faults_.corrupt)) {
        return;
    }
    const std::size_t hash = reply.rfind('#');
    if (hash == std::string::npos || hash == 0) {
        return;
    }
    // For "+$OK#OK" the last '#' is at 4, so the index falls in 0..3 and the end marker survives.
    std::size_t at = static_cast<std::size_t>(rng_.next() % hash);
    // Overwriting a '?' with itself would change nothing, so the next position is taken, wrapping
    // before the '#'.
    if (reply[at] == '?') {
        at = (at + 1) % hash;
    }
    reply[at] = '?';
}

} // namespace orvix::sim
