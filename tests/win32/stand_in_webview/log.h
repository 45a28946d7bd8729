// Text between the runtime's UTF-16 and the log's UTF-8, the environment the
// test sets, and the log every call of the stand-in is written to.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

std::string utf8(const wchar_t* text);  // "(null)" for no text
std::wstring wide(const std::string& text);
// A variable of the environment; empty when unset.
std::wstring env(const wchar_t* name);
// Line breaks would split one record over several lines.
std::string escape(const std::string& text);
// One record a line in the file VONTREL_STANDIN_LOG names; nothing without it.
void log(const std::string& line);
// A copy the caller frees with CoTaskMemFree, as the runtime's strings are.
wchar_t* co_string(const std::wstring& text);

}  // namespace standin
