// Stands in for 7z.exe and shutdown.exe in the Windows tests: appends the
// path it was started from, the raw command line it was given and the words
// the C runtime split it into, one a line in UTF-8, with an empty line after each run, to the file
// named by VARNEL_RECORD, writes VARNEL_RECORD_STDERR (if set) to its standard error and exits with
// VARNEL_RECORD_EXIT (0 by default). Run as the archiver ("a" and an archive name) and exiting 0,
// it leaves a file of the archive's name, as the real one would.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (const wchar_t* record = _wgetenv(L"VARNEL_RECORD")) {
        if (FILE* file = _wfopen(record, L"ab")) {
            wchar_t self[MAX_PATH] = {};
            GetModuleFileNameW(nullptr, self, MAX_PATH);
            std::fprintf(file, "%s\n", Utf8(self).c_str());
            std::fprintf(file, "%s\n", Utf8(GetCommandLineW()).c_str());
            for (int i = 0; i < argc; ++i) {
                std::fprintf(file, "%s\n", Utf8(argv[i]).c_str());
            }
            std::fputs("\n", file);
            std::fclose(file);
        }
    }
    if (const wchar_t* errors = _wgetenv(L"VARNEL_RECORD_STDERR")) {
        std::fputs(Utf8(errors).c_str(), stderr);
    }
    const wchar_t* code = _wgetenv(L"VARNEL_RECORD_EXIT");
    const int status = code ? _wtoi(code) : 0;
    if (status == 0 && argc >= 3 && std::wstring(argv[1]) == L"a") {
        bool zip = false;
        for (int i = 3; i < argc; ++i) {
            zip = zip || std::wstring(argv[i]) == L"-tzip";
        }
        if (FILE* archive =
                _wfopen((std::wstring(argv[2]) + (zip ? L".zip" : L".7z")).c_str(), L"wb")) {
            std::fputs("stand-in", archive);
            std::fclose(archive);
        }
    }
    return status;
}
