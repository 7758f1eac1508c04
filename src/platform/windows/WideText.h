#pragma once

// Text between the window's narrow strings (the process code page, UTF-8
// by its manifest) and the system's UTF-16.

#include <string>

std::wstring WideFromCodePage(const std::string& text);
std::string CodePageFromWide(const wchar_t* text);
std::wstring CurrentFolder();
