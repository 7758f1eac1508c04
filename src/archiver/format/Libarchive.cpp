#include "Libarchive.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
// libarchive on Windows reads narrow names in the ANSI code page, and loses
// a name outside it (even when that page is UTF-8); its wide names are
// whole. Names here are UTF-8, so they go through the wide call.
void CopyPathnameFromUtf8(archive_entry* entry, const char* name) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), size);
    archive_entry_copy_pathname_w(entry, wide.c_str());
}

// Linked in: Windows has no libarchive of its own to load.
LibarchiveApi Load() {
    LibarchiveApi api;
#define VARNEL_LIBARCHIVE_LINKED(name) api.name = &::name;
    VARNEL_LIBARCHIVE_FUNCTIONS(VARNEL_LIBARCHIVE_LINKED)
#undef VARNEL_LIBARCHIVE_LINKED
    api.archive_entry_copy_pathname = CopyPathnameFromUtf8;
    return api;
}
#else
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
#endif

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
