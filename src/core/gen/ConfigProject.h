#pragma once
// Writing a project folder of template files, shared by the two source generators: the folder,
// the lookup of each template, and each file as a generated head followed by template bytes.
#include "core/gen/ConfigSources.h"
#include "core/gen/TemplateSources.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvix::gen {

class ProjectWriter {
public:
    ProjectWriter(const std::filesystem::path& parent, const std::string& folderName,
                  const ResourceLookup& lookup, const char* resourceType);

    // Creates the project folder; false (with the error in the result) when it cannot.
    bool begin();
    // The entry's template bytes; empty (and the run's error set) when it is missing.
    std::span<const unsigned char> find(const TemplateEntry& entry);
    // Creates `name` in the folder holding `head` then `bytes`.
    bool write(const std::string& name, std::string_view head,
               std::span<const unsigned char> bytes);
    // The run finished: ok.
    const ProjectWriteResult& finish();
    const ProjectWriteResult& result() const { return result_; }

private:
    std::filesystem::path parent_;
    std::string folderName_;
    const ResourceLookup& lookup_;
    const char* type_;
    ProjectWriteResult result_;
};

} // namespace orvix::gen
