// orvix-cli rec2xls: a .rec recording to tab-separated .xls text, 16-bit values (--int) or
// bytes (--byte). The output goes next to the input under a dated name unless -o names it.
#include "cli/CliCommand.h"
#include "core/graph/DatedPath.h"
#include "core/graph/XlsFormat.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orvix::cli {
namespace {

// Converts one recording with graph::convertRecFile and prints the path of the result.
// setupRec2xls binds these options, and its callback hands them to runRec2Xls once they are
// parsed.
struct Rec2XlsArgs {
    bool asInt = false;
    bool asByte = false;
    std::string input;
    std::string output;
};

int runRec2Xls(const Rec2XlsArgs& a) {
    // asInt is not tested: the option group lets exactly one flag through, so without asByte it
    // must be --int.
    const auto mode = a.asByte ? graph::RecConversion::Byte : graph::RecConversion::Integer;
    // The default name takes the local time at the moment of the run; a path from -o is used as
    // given.
    const std::filesystem::path out = a.output.empty()
                                          ? graph::conversionOutputPath(a.input, graph::localNow())
                                          : std::filesystem::path(a.output);
    const auto r = graph::convertRecFile(a.input, out, mode);
    if (!r.ok) {
        std::fprintf(stderr, "rec2xls: %s\n", r.error.c_str());
        return 1;
    }
    // Only the path goes to stdout, and only on success, so a script can read the name of the file
    // just made.
    std::printf("%s\n", out.string().c_str());
    return 0;
}

void setupRec2xls(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<Rec2XlsArgs>();
    auto* width = cmd->add_option_group("value width", "exactly one of --int, --byte");
    width->add_flag("--int", args->asInt, "Four hex digits per value, high byte first");
    width->add_flag("--byte", args->asByte, "Two hex digits per value");
    width->require_option(1);
    cmd->add_option("file", args->input, "Recording (.rec)")->required()->check(CLI::ExistingFile);
    cmd->add_option("-o,--output", args->output,
                    "Output file (default: FILE followed by [%y%m%d_%H%M%S].xls)");
    cmd->callback([args, exitCode] { *exitCode = runRec2Xls(*args); });
}
RegisterCommand reg{"rec2xls", "Convert a .rec recording to .xls text", setupRec2xls};

} // namespace
} // namespace orvix::cli
