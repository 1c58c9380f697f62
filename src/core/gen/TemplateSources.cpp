/*
 * Defines two constant tables pairing resource ids with output file names; the header must be
 * included first, because without its extern declarations these const arrays would have internal
 * linkage.
 */
#include "core/gen/TemplateSources.h"

namespace orvix::gen {

// Ids 248 and 249 must stay equal to kZq710ConfigurationC and kZq710ConfigurationH. A declared
// size above the entry count would leave trailing entries with id 0 and a null name; one below it
// does not compile.
const std::array<TemplateEntry, 42> kZq710Templates = {{
    {158, "main.c"},        {159, "main.h"},          {160, "sfr.h"},
    {161, "system.c"},      {162, "system.h"},        {163, "clock.c"},
    {164, "clock.h"},       {165, "timer.c"},         {166, "timer.h"},
    {167, "touch.c"},       {168, "touch.h"},         {169, "sensing.c"},
    {170, "sensing.h"},     {171, "baseline.c"},      {172, "baseline.h"},
    {173, "filter.c"},      {174, "filter.h"},        {175, "threshold.c"},
    {176, "threshold.h"},   {177, "keys.c"},          {178, "keys.h"},
    {179, "led.c"},         {180, "led.h"},           {181, "i2c_slave.c"},
    {182, "i2c_slave.h"},   {183, "registers.c"},     {184, "registers.h"},
    {185, "flash.c"},       {186, "flash.h"},         {187, "watchdog.c"},
    {188, "watchdog.h"},    {248, "configuration.c"}, {249, "Configuration.h"},
    {250, "config_area.c"}, {251, "config_types.h"},  {252, "ports.c"},
    {253, "ports.h"},       {254, "delay.c"},         {255, "delay.h"},
    {256, "comp.sh"},       {257, "link.sh"},         {258, "README.txt"},
}};

// Ids 192 and 195 must agree with kOgmHexC and kOgmI2cMasterH. Position sets the writing order, so
// ids need not ascend.
const std::array<TemplateEntry, 25> kOgmTemplates = {{
    {270, "main.c"},      {192, "hex.c"},   {193, "hex.h"},    {194, "i2cmaster.c"},
    {195, "i2cmaster.h"}, {196, "sfr.h"},   {197, "system.c"}, {198, "system.h"},
    {199, "timer.c"},     {200, "timer.h"}, {201, "delay.c"},  {202, "delay.h"},
    {203, "boot.c"},      {204, "boot.h"},  {205, "record.c"}, {206, "record.h"},
    {271, "led.c"},       {272, "led.h"},   {273, "key.c"},    {274, "key.h"},
    {275, "uart.c"},      {276, "uart.h"},  {277, "comp.sh"},  {278, "link.sh"},
    {279, "README.txt"},
}};

} // namespace orvix::gen
