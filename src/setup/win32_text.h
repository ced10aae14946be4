// Kelvo setup: text between the program's UTF-8 strings and the UTF-16 of
// the Windows (W) functions.  Windows builds only.
#ifndef KELVO_SETUP_WIN32_TEXT_H
#define KELVO_SETUP_WIN32_TEXT_H

#include <string>

namespace setup {

std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* text, std::size_t length);
inline std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

}  // namespace setup

#endif
