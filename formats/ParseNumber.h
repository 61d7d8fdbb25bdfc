// A whole number that fills a field of a text file exactly (no sign for unsigned types, no blanks, nothing after
// it), for the readers of this folder.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

template <typename T>
bool ParseNumber(std::string_view text, T* value)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && stop == end;
}
