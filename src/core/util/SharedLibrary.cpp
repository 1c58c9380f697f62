/*
 * Opens a library once and looks up its symbols, with each lookup going through load first. The
 * handle and any load error are stored for later callers.
 */
#include "core/util/SharedLibrary.h"

#include <dlfcn.h>

namespace orvix {
namespace {

std::string lastDlError() {
    const char* why = dlerror();
    // dlerror may return null, from which a std::string must not be built.
    return why ? why : "unknown reason";
}

} // namespace

bool SharedLibrary::load(std::string& error) {
    std::call_once(once_, [this] {
        // dlerror() is per thread, and call_once runs this on one thread only.
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            loadError_ = soname_ + " could not be loaded: " + lastDlError();
        }
    });
    if (!handle_) {
        error = loadError_;
        return false;
    }
    return true;
}

void* SharedLibrary::symbol(const char* name, std::string& error) {
    if (!load(error)) {
        return nullptr;
    }
    // Clears any older error, so that the message below belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        error = soname_ + " has no " + name + ": " + lastDlError();
    }
    return address;
}

} // namespace orvix
