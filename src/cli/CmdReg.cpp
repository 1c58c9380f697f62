// orvix-cli reg read / reg write: the register map's read and write workers over a connection
// made as the Connect button makes it, one output row per register in the window's columns.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "core/tools/RegisterMap.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace orvix::cli {
namespace {

// Longer than the slowest bridge needs for all 64 batches.
constexpr std::chrono::seconds kRegisterRunLimit{120};

struct RegArgs {
    LinkArgs link;
    bool all = false;
    bool json = false;
    std::vector<std::string> registers;
    std::string writeList;
    std::string value;
};

LiveLink liveOf(AppCore& core) {
    return {core.link, core.settings, core.controls, core.poll, core.linkConnected, core.workers};
}

// Prints the rows; false when a register could not be read.
bool printRows(const RegisterMap& map, const std::vector<int>& rows, bool json) {
    bool allRead = true;
    if (json) {
        std::printf("[");
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto a = static_cast<unsigned>(rows[i]);
        const auto v = map.value(a);
        allRead = allRead && v.has_value();
        const std::string name(registerName(a));
        if (json) {
            std::printf("%s{\"address\":\"%02X\",\"h\":\"%s\",\"d\":\"%s\",\"value\":%s,"
                        "\"name\":%s}",
                        i ? "," : "", a, map.hText(a).c_str(), map.dText(a).c_str(),
                        v ? std::to_string(*v).c_str() : "null", jsonQuoted(name).c_str());
        } else {
            std::printf("%02X %2s %3s %s\n", a, map.hText(a).c_str(), map.dText(a).c_str(),
                        name.c_str());
        }
    }
    if (json) {
        std::printf("]\n");
    }
    return allRead;
}

// Connects, runs `operation` on the map and prints the rows; the exit code. `check` judges the
// rows after they were printed and says what is wrong with them.
template <class Operation, class Check>
int runOnMap(const RegArgs& a, const std::vector<int>& rows, Operation operation, Check check) {
    LinkSession session;
    if (!session.open(a.link)) {
        return kExitFailed;
    }
    if (!session.connect()) {
        return kExitFailed;
    }
    AppCore& core = session.core();
    RegisterMap map(liveOf(core));
    operation(map);
    const bool done = map.waitIdle(kRegisterRunLimit);
    map.stopWorkers();
    // Asked before the disconnect clears it: the values are only worth something when the link
    // held to the end.
    const bool linkHeld = core.link.portUsable();
    core.connection.ToggleConnection();
    if (!done) {
        std::fprintf(stderr, "register operation did not finish within %lld s\n",
                     static_cast<long long>(kRegisterRunLimit.count()));
        return kExitFailed;
    }
    const bool allRead = printRows(map, rows, a.json);
    std::fflush(stdout);
    bool ok = true;
    for (const int r : rows) {
        const auto address = static_cast<unsigned>(r);
        if (!map.value(address)) {
            std::fprintf(stderr, "register %02X: no reply to its read\n", address);
            ok = false;
        } else if (const std::string wrong = check(address, *map.value(address)); !wrong.empty()) {
            std::fprintf(stderr, "register %02X: %s\n", address, wrong.c_str());
            ok = false;
        }
    }
    if (!linkHeld) {
        std::fprintf(stderr, "link lost during the register operation\n");
        ok = false;
    }
    return ok && allRead ? kExitOk : kExitFailed;
}

// "1f", "0x1F": one or more hexadecimal digits after an optional 0x. Anything else would be
// written as 0x00 by the window's rule, which a script never means.
bool isHexValue(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

int runRead(const RegArgs& a) {
    std::vector<int> rows;
    std::string error;
    if (!a.registers.empty()) {
        if (a.all) {
            return usageError("--all and register addresses exclude each other");
        }
        rows = parseRegisterSelection(a.registers, &error);
        if (rows.empty()) {
            return usageError(error);
        }
    }
    const bool all = rows.empty();
    if (all) {
        for (unsigned r = 0; r < kRegisterCount; ++r) {
            rows.push_back(static_cast<int>(r));
        }
    }
    return runOnMap(
        a, rows,
        [&](RegisterMap& map) {
            if (all) {
                map.flagAll();
            } else {
                map.flagRows(rows);
            }
            map.startRead();
        },
        [](unsigned, uint8_t) { return std::string(); });
}

int runWrite(const RegArgs& a) {
    std::string error;
    const std::vector<std::string> tokens{a.writeList};
    const std::vector<int> rows = parseRegisterSelection(tokens, &error);
    if (rows.empty()) {
        return usageError(error);
    }
    if (!isHexValue(a.value)) {
        return usageError("value is not hexadecimal: '" + a.value + "' (e.g. 1f or 0x1F)");
    }
    const uint8_t written = RegisterMap::parseWriteValue(a.value);
    return runOnMap(
        a, rows,
        [&](RegisterMap& map) {
            map.flagRows(rows);
            map.startWrite(a.value);
        },
        [written](unsigned, uint8_t read) {
            return read == written ? std::string()
                                   : strFormat("wrote %02X, reads back %02X", unsigned{written},
                                               unsigned{read});
        });
}

void setupReg(CLI::App* reg, int* exitCode) {
    reg->require_subcommand(1);

    auto readArgs = std::make_shared<RegArgs>();
    auto* read = reg->add_subcommand("read", "Read registers in batches of four");
    readArgs->link.addTo(*read);
    read->add_flag("--all", readArgs->all, "Read all 255 registers (the default)");
    read->add_flag("--json", readArgs->json, "One JSON array of rows");
    read->add_option("REGISTERS", readArgs->registers, "Hex addresses or ranges, e.g. 28 10-1f");
    read->callback([readArgs, exitCode] { *exitCode = runRead(*readArgs); });

    auto writeArgs = std::make_shared<RegArgs>();
    auto* write = reg->add_subcommand("write", "Write one value to registers, then read them back");
    writeArgs->link.addTo(*write);
    write->add_flag("--json", writeArgs->json, "One JSON array of rows");
    write->add_option("REGISTERS", writeArgs->writeList, "Hex addresses, e.g. 10,20")->required();
    write
        ->add_option("VALUE", writeArgs->value,
                     "Hex value (1f or 0x1F); only the low byte is written. Exit 1 when a "
                     "register reads back a different value")
        ->required();
    write->callback([writeArgs, exitCode] { *exitCode = runWrite(*writeArgs); });
}
RegisterCommand reg{"reg", "Read and write the target's registers", setupReg};

} // namespace
} // namespace orvix::cli
