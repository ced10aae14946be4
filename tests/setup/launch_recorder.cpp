// Stands in for the emulator in the wizard test: started through a file
// association, it writes its own path and the command line it got, in
// UTF-8, to launch.txt beside itself, and ends.
#include "win32_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH - 1);
    std::wstring record = self;
    const std::size_t cut = record.find_last_of(L'\\');
    const std::wstring file =
        (cut == std::wstring::npos ? std::wstring() : record.substr(0, cut + 1)) + L"launch.txt";
    const std::string text = "program: " + setup::narrow(self) +
                             "\ncommand line: " + setup::narrow(GetCommandLineW()) + "\n";
    FILE* f = _wfopen(file.c_str(), L"wb");
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
