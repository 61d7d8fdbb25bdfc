// What Windows allows in the name of one file or folder, for the code that checks names the user types and the
// code that makes names from other text. Portable and stateless; any thread.
#pragma once

#include <string_view>

namespace platform {

// Device names that Windows reserves in every folder, also with an extension ("nul.txt") or blanks before it.
bool IsReservedDeviceName(std::u16string_view name);
// Characters no file name may hold (control characters and < > : " / | ? *); the backslash separates names.
bool IsRefusedNameCharacter(char16_t c);
char16_t AsciiUpper(char16_t c);

}  // namespace platform
