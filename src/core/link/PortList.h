#pragma once
// Serial ports found through libudev, with the USB descriptions engineers recognise boxes by.
#include <string>
#include <vector>

namespace orvix {

struct PortInfo {
    std::string path;        // /dev/ttyUSB0
    std::string byIdPath;    // /dev/serial/by-id/... when present
    std::string description; // "vendor model (serial)" for USB devices, else the driver name
    std::string driver;      // kernel driver of the device behind the tty (ftdi_sio, cdc_acm)
    std::string vendorId;    // USB vendor and product id, four hex digits each; empty when
    std::string productId;   // the port is not on USB
    std::string serial;      // USB serial number, when the device has one
};

// Serial devices present now, sorted by path. Empty when libudev is unavailable.
std::vector<PortInfo> listSerialPorts();

// The text a port list shows for a port: path, then the description in brackets.
std::string portLabel(const PortInfo& p);

} // namespace orvix
