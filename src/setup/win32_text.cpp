/*
 * Converts text between UTF-8 and UTF-16 with two calls per conversion: the first measures the
 * converted length, and the second fills a buffer of exactly that size.
 */
#include "win32_text.h"

#include <windows.h>

namespace setup {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // A count of zero or less, which is what a failed measurement returns, gives an empty string
    // and skips the second call.
    std::wstring r(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &r[0], n);
    return r;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    std::string r(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &r[0], n, nullptr, nullptr);
    return r;
}

}  // namespace setup
