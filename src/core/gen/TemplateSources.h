#pragma once
// The built-in firmware source projects: which embedded resource becomes which file when the
// generators write a project out. Both lists are fixed; their order is the order of writing.
#include <array>

namespace orvix::gen {

struct TemplateEntry {
    int id;               // resource id under the project's resource type
    const char* fileName; // name of the file written into the project folder
};

// The touch-key firmware project (resource type "ZQ710").
inline constexpr const char* kZq710ResourceType = "ZQ710";
inline constexpr int kZq710ConfigurationC = 248; // written as an include of the generated header
inline constexpr int kZq710ConfigurationH = 249; // written from the configuration items
extern const std::array<TemplateEntry, 42> kZq710Templates;

// The programming-board project (resource type "ZQ52OGM").
inline constexpr const char* kOgmResourceType = "ZQ52OGM";
inline constexpr int kOgmHexC = 192;       // generated from a HEX file, never copied
inline constexpr int kOgmI2cMasterH = 195; // gets the slave-address definition in front
extern const std::array<TemplateEntry, 25> kOgmTemplates;

} // namespace orvix::gen
