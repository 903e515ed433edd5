#include "platform/archive_library.h"

#include <dlfcn.h>

namespace {

bool Resolve(void* handle, const char* name, void*& where, std::string& error) {
    where = ::dlsym(handle, name);
    if (where == nullptr) error = std::string("libarchive has no ") + name;
    return where != nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& error) {
    // The one library of the run, loaded once and kept until the process ends.
    static ArchiveLibrary library;
    static bool loaded = false;
    if (loaded) return &library;
    void* handle = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = std::string("cannot load libarchive: ") + (why != nullptr ? why : "not found");
        return nullptr;
    }
    bool all = true;
#define KAV_ARCHIVE_RESOLVE(name)                                       \
    {                                                                   \
        void* where = nullptr;                                          \
        all = all && Resolve(handle, #name, where, error);              \
        library.name = reinterpret_cast<decltype(library.name)>(where); \
    }
    KAV_ARCHIVE_FUNCTIONS(KAV_ARCHIVE_RESOLVE)
#undef KAV_ARCHIVE_RESOLVE
    if (!all) return nullptr;
    loaded = true;
    return &library;
}
