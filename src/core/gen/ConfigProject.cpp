#include "core/gen/ConfigProject.h"

#include <fstream>
#include <system_error>

namespace orvix::gen {

ProjectWriter::ProjectWriter(const std::filesystem::path& parent, const std::string& folderName,
                             const ResourceLookup& lookup, const char* resourceType)
    : parent_(parent), folderName_(folderName), lookup_(lookup), type_(resourceType) {}

bool ProjectWriter::begin() {
    std::error_code ec;
    const std::filesystem::path folder = parent_ / folderName_;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        result_.error = folder.string() + ": cannot create the folder";
        return false;
    }
    result_.folder = folder;
    return true;
}

std::span<const unsigned char> ProjectWriter::find(const TemplateEntry& entry) {
    std::span<const unsigned char> bytes;
    if (lookup_) {
        bytes = lookup_(type_, entry.id);
    }
    if (bytes.empty()) {
        result_.error = std::string("template ") + type_ + " " + std::to_string(entry.id) + " (" +
                        entry.fileName + ") is missing";
    }
    return bytes;
}

bool ProjectWriter::write(const std::string& name, std::string_view head,
                          std::span<const unsigned char> bytes) {
    const std::filesystem::path file = result_.folder / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    if (!out) {
        result_.error = file.string() + ": cannot write the file";
        return false;
    }
    ++result_.filesWritten;
    return true;
}

const ProjectWriteResult& ProjectWriter::finish() {
    result_.ok = true;
    return result_;
}

} // namespace orvix::gen
