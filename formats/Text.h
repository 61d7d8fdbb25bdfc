// Conversions between the program's UTF-16 text and the UTF-8 of the JSON and CSV files. Invalid sequences become
// U+FFFD. Portable and stateless.
#pragma once

#include <string>
#include <string_view>

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);
