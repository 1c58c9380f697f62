/*
 * Lists the serial ports by walking udev's "tty" subsystem and keeping devices that have both a
 * parent device and a device node. Udev properties supply the USB ids and a readable description,
 * and a search of /dev/serial/by-id adds the stable link name. The result is sorted by path, and
 * is empty if no udev context can be created.
 */
#include "core/link/PortList.h"

#include <algorithm>
#include <filesystem>
#include <libudev.h>

namespace orvix {

namespace {
// udev returns null for a property that is not set; that becomes an empty string, which the
// fallbacks below test for.
std::string prop(udev_device* d, const char* name) {
    const char* v = udev_device_get_property_value(d, name);
    return v ? v : "";
}

std::string byIdLink(const std::string& devPath) {
    std::error_code ec;
    const std::filesystem::path dir = "/dev/serial/by-id";
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code ec2;
        // The links are resolved and compared with the device node. A broken link resolves to an
        // empty path and so does not match; a missing directory gives no entries and an empty
        // result.
        if (std::filesystem::canonical(e.path(), ec2) == devPath) {
            return e.path().string();
        }
    }
    return {};
}
} // namespace

std::vector<PortInfo> listSerialPorts() {
    std::vector<PortInfo> out;
    udev* u = udev_new();
    if (u == nullptr) {
        return out;
    }
    udev_enumerate* en = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(en, "tty");
    udev_enumerate_scan_devices(en);
    for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e != nullptr;
         e = udev_list_entry_get_next(e)) {
        // This reference belongs to the loop and is released at its end. The parent fetched from
        // it is borrowed: it lives as long as the child and must not be released separately.
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(e));
        if (d == nullptr) {
            continue;
        }
        // Only ttys with a real device behind them: virtual consoles have no parent device.
        udev_device* parent = udev_device_get_parent(d);
        const char* node = udev_device_get_devnode(d);
        if (parent != nullptr && node != nullptr) {
            PortInfo p;
            p.path = node;
            // The hardware database name is preferred, and the device's own string is the
            // fallback.
            const std::string vendor = prop(d, "ID_VENDOR_FROM_DATABASE").empty()
                                           ? prop(d, "ID_VENDOR")
                                           : prop(d, "ID_VENDOR_FROM_DATABASE");
            const std::string model = prop(d, "ID_MODEL_FROM_DATABASE").empty()
                                          ? prop(d, "ID_MODEL")
                                          : prop(d, "ID_MODEL_FROM_DATABASE");
            const std::string serial = prop(d, "ID_SERIAL_SHORT");
            const char* driver = udev_device_get_driver(parent);
            p.driver = driver ? driver : prop(d, "ID_USB_DRIVER");
            p.vendorId = prop(d, "ID_VENDOR_ID");
            p.productId = prop(d, "ID_MODEL_ID");
            p.serial = serial;
            if (!vendor.empty() || !model.empty()) {
                // The space appears just when both parts exist: vendor "Acme", model "Bridge" and
                // serial "A1" give "Acme Bridge (A1)".
                p.description = vendor + (vendor.empty() || model.empty() ? "" : " ") + model;
                if (!serial.empty()) {
                    p.description += " (" + serial + ")";
                }
            } else {
                p.description = driver ? driver : prop(d, "ID_PATH");
            }
            // Platform UARTs that are not wired up (serial8250 placeholders) are left out.
            if (p.description != "serial8250") {
                // Looked up after the filter, since every call scans the by-id directory.
                p.byIdPath = byIdLink(p.path);
                out.push_back(std::move(p));
            }
        }
        udev_device_unref(d);
    }
    udev_enumerate_unref(en);
    udev_unref(u);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
}

std::string portLabel(const PortInfo& p) {
    // Gives "/dev/ttyUSB0 [Acme Bridge (A1)]", or the bare path when there is no description.
    return p.description.empty() ? p.path : p.path + " [" + p.description + "]";
}

} // namespace orvix
