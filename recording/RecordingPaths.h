// Building and checking the recording folders and file names. Portable; called on the sensor window thread
// (the panel) and the writer thread(s) (file names).
//
// Every path is held to 259 characters, the longest path that the platform's plain file functions take; a path that
// would be longer is refused, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxPathLength = 259;

// One argument of PrintPath: text for %s, a signed 32-bit number for %ld.
class PathArgument {
public:
    PathArgument(std::u16string_view text) : text(text) {}
    PathArgument(const std::u16string& text) : text(text) {}
    PathArgument(const char16_t* text) : text(text) {}
    PathArgument(std::int32_t number) : number(number), isNumber(true) {}

    std::u16string_view text;
    std::int32_t number = 0;
    bool isNumber = false;
};

// Formats a path: "%s" takes the next text, "%ld" the next number (decimal, no padding), "%%" is a percent sign.
// Empty when the result would be longer than kMaxPathLength characters, or when the arguments do not match.
std::optional<std::u16string> PrintPath(std::u16string_view format, std::initializer_list<PathArgument> arguments);

// The longest file path that a run creates under its base folder, less the base folder itself: the recorder's
// file names with the largest numbers they can carry.
std::size_t LongestFileSuffix();

// The drive box: empty means C; otherwise one letter, with or without a colon, blanks around it ignored. Empty
// result and `message` set when the text is not that.
std::optional<char16_t> ParseDriveText(std::u16string_view text, std::u16string* message);

// The folder and subfolder boxes: one or more names separated by backslashes, each a plain folder name inside the
// recording tree. Returns the names in order, or nothing with `message` set (naming the box by `boxName`).
std::optional<std::vector<std::u16string>> ParseFolderText(std::u16string_view text, std::u16string_view boxName,
                                                           std::u16string* message);
