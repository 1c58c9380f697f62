// orvix-cli convert: a recording to .xls text or a HEX file to .asm, .asc or a C array. The output
// goes next to the input under the dated name the window uses unless -o names it.
#include "cli/CliCommand.h"
#include "core/gen/FileConversions.h"
#include "core/graph/DatedPath.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orvix::cli {
namespace {

struct ConvertArgs {
    std::string kind;
    std::string input;
    std::string output;
};

int runConvert(const ConvertArgs& a) {
    const auto kind = gen::conversionByName(a.kind);
    if (!kind) {
        std::fprintf(stderr, "convert: unknown conversion: %s\n", a.kind.c_str());
        return 2;
    }
    const std::filesystem::path out =
        a.output.empty() ? gen::conversionOutputPath(a.input, *kind, graph::localNow())
                         : std::filesystem::path(a.output);
    const auto r = gen::convertFile(a.input, out, *kind);
    if (!r.ok) {
        std::fprintf(stderr, "convert: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("%s\n", out.string().c_str());
    return 0;
}

void setupConvert(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<ConvertArgs>();
    cmd->add_option("kind", args->kind, "asm | asc | c | xls-int | xls-byte")
        ->required()
        ->check(CLI::IsMember({"asm", "asc", "c", "xls-int", "xls-byte"}));
    cmd->add_option("file", args->input, "Input file (.hex or .rec)")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("-o,--output", args->output,
                    "Output file (default: FILE followed by [%y%m%d_%H%M%S] and the extension)");
    cmd->callback([args, exitCode] { *exitCode = runConvert(*args); });
}
RegisterCommand reg{"convert",
                    "Convert a .rec recording to .xls or a HEX file to .asm, .asc or a C array",
                    setupConvert};

} // namespace
} // namespace orvix::cli
