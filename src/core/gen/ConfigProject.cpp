/*
 * Writes one project folder in a fixed sequence: begin makes the folder, find and write are then
 * called for each file, and finish marks success. All steps share result_, which gathers the
 * folder, the file count and the error, so a caller can stop at any failure and return result() as
 * it stands.
 */
#include "core/gen/ConfigProject.h"

#include "core/util/OutputFile.h"

#include <system_error>

namespace orvix::gen {

// lookup_ is a reference, so the caller's lookup must outlive the writer.
ProjectWriter::ProjectWriter(const std::filesystem::path& parent, const std::string& folderName,
                             const ResourceLookup& lookup, const char* resourceType)
    : parent_(parent), folderName_(folderName), lookup_(lookup), type_(resourceType) {}

bool ProjectWriter::begin() {
    std::error_code ec;
    // ec is not examined; success is judged by the folder that makeFreshFolder returns.
    std::filesystem::create_directories(parent_, ec);
    // The dated project folder is always a new one, so no file planted in an older folder of
    // that name is written through or mixed into this project.
    const std::filesystem::path folder = makeFreshFolder(parent_ / folderName_, &result_.error);
    if (folder.empty()) {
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
    std::string text;
    text.reserve(head.size() + bytes.size());
    text.append(head);
    // The explicit length keeps any NUL bytes in a template.
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!writeFileContent(file, text, &result_.error)) {
        return false;
    }
    ++result_.filesWritten;
    return true;
}

// ok is set nowhere else, so a run left early still reports false.
const ProjectWriteResult& ProjectWriter::finish() {
    result_.ok = true;
    return result_;
}

} // namespace orvix::gen
