#include "Libarchive.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace {

LibarchiveApi Load() {
    void* library = dlopen(LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        Fail(LIBARCHIVE_SONAME, "cannot be loaded");
    }
    LibarchiveApi api;
#define VARNEL_LIBARCHIVE_RESOLVE(name)                                                            \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                         \
    if (api.name == nullptr) {                                                                     \
        Fail(LIBARCHIVE_SONAME, "has no " #name);                                                  \
    }
    VARNEL_LIBARCHIVE_FUNCTIONS(VARNEL_LIBARCHIVE_RESOLVE)
#undef VARNEL_LIBARCHIVE_RESOLVE
    return api;
}

} // namespace

const LibarchiveApi& Libarchive() {
    static const LibarchiveApi api = Load();
    return api;
}

void FailFromLibarchive(struct archive* handle, const std::string& file) {
    const int error = Libarchive().archive_errno(handle);
    const char* text = Libarchive().archive_error_string(handle);
    Fail(file, text ? text : std::strerror(error),
         error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}
