#pragma once
// A shared library loaded on first use instead of at program start.
//
// Libraries only some commands need (the PostgreSQL client, the crypto library) are not linked:
// the dynamic loader would otherwise map and relocate them, and everything they pull in, before
// main() for every command. The first caller loads the library by its SONAME (RTLD_NOW, so a
// missing symbol shows here and not at a later call; RTLD_LOCAL, so its symbols stay out of the
// global scope) and it stays loaded for the rest of the process: its own exit handlers may run
// after ours.
//
// The function types come from the library's own header (decltype(&::fn)), so a pointer always
// has the signature the header declares.
#include <mutex>
#include <string>

namespace orvix {

class SharedLibrary {
public:
    explicit SharedLibrary(std::string soname) : soname_(std::move(soname)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const std::string& soname() const { return soname_; }

    // Any thread. False with "<soname> could not be loaded: <reason>" when the library is
    // missing; the attempt is made once, later calls give the same answer.
    bool load(std::string& error);

    // The function `name`, loading the library first. False with the reason in `error` when the
    // library or the symbol is missing; `fn` is then left unchanged.
    template <typename Fn> bool resolve(Fn*& fn, const char* name, std::string& error) {
        void* address = symbol(name, error);
        if (!address) {
            return false;
        }
        fn = reinterpret_cast<Fn*>(address);
        return true;
    }

private:
    void* symbol(const char* name, std::string& error);

    std::string soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string loadError_;
};

} // namespace orvix

// A library's functions as a table, one member per function with the header's type:
//     #define ORVIX_LIBPQ_FUNCTIONS(X) X(PQstatus) X(PQfinish)
//     struct LibPq { ORVIX_LIBPQ_FUNCTIONS(ORVIX_LIBRARY_FUNCTION) };
//     ORVIX_DEFINE_LIBRARY_LOADER(libPq, LibPq, "libpq.so.5", ORVIX_LIBPQ_FUNCTIONS)
// defines `const LoadedLibrary<LibPq>& libPq()`, which loads and resolves the whole table on its
// first call (any thread) and stops at the first function that is missing.
namespace orvix {
template <typename Table> struct LoadedLibrary {
    Table fn;
    bool ok = false;
    std::string error; // why not ok
};
} // namespace orvix

#define ORVIX_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
#define ORVIX_RESOLVE_FUNCTION(name) &&library.resolve(loaded.fn.name, #name, loaded.error)
#define ORVIX_DEFINE_LIBRARY_LOADER(getter, Table, soname, FUNCTIONS)                              \
    const ::orvix::LoadedLibrary<Table>& getter() {                                                \
        static const ::orvix::LoadedLibrary<Table> result = [] {                                   \
            static ::orvix::SharedLibrary library(soname);                                         \
            ::orvix::LoadedLibrary<Table> loaded;                                                  \
            loaded.ok = true FUNCTIONS(ORVIX_RESOLVE_FUNCTION);                                    \
            return loaded;                                                                         \
        }();                                                                                       \
        return result;                                                                             \
    }
