/*
 * Turns the text of the drive and folder boxes into checked parts of a path, and formats whole
 * paths within the length limit. The parsers answer with a drive letter or a list of names; a
 * refusal is an empty result, with its reason in `message` unless that is null. PrintPath joins
 * such parts, and LongestFileSuffix tells how much room a base folder must leave for its files.
 */
#include "recording/RecordingPaths.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <array>

std::optional<std::u16string> PrintPath(std::u16string_view format, std::initializer_list<PathArgument> arguments)
{
    std::u16string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        const std::u16string_view rest = format.substr(i + 1);
        // Inserted text is never scanned again, so a percent sign inside a folder name stays as it
        // is. A lone percent sign at the end leaves `rest` empty and ends in the refusal.
        if (rest.substr(0, 1) == u"%") {
            out += u'%';
            i += 1;
        } else if (rest.substr(0, 1) == u"s") {
            if (next == arguments.end() || next->isNumber) return std::nullopt;
            out += next->text;
            ++next;
            i += 1;
        } else if (rest.substr(0, 2) == u"ld") {
            if (next == arguments.end() || !next->isNumber) return std::nullopt;
            const std::string digits = std::to_string(next->number);
            out.append(digits.begin(), digits.end());
            ++next;
            i += 2;
        } else {
            return std::nullopt;
        }
        if (out.size() > kMaxPathLength) return std::nullopt;
    }
    // Literal characters skip the length test in the loop, so it is repeated here; an argument
    // left over is a mismatch too.
    if (next != arguments.end() || out.size() > kMaxPathLength) return std::nullopt;
    return out;
}

std::size_t LongestFileSuffix()
{
    // Numbers of frames and raw files are positive 32-bit values.
    static const std::array<std::u16string_view, 6> suffixes = {
        u"\\Skel\\Joint_Orientation.binary", u"\\Color\\Color_Raw_2147483647.binary",
        u"\\Depth\\Depth_Raw_2147483647.binary", u"\\Color\\2147483647_Color.bmp",
        u"\\Depth\\2147483647_depth.bmp", u"\\BackGround.csv",
    };
    // The raw image names win with 34 characters (7 for the folder, 10 for the prefix, 10 digits,
    // 7 for the extension), so a base folder of up to 225 characters stays within 259.
    std::size_t longest = 0;
    for (std::u16string_view suffix : suffixes) longest = std::max(longest, suffix.size());
    return longest;
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<char16_t> ParseDriveText(std::u16string_view text, std::u16string* message)
{
    const std::u16string_view drive = Trim(text);
    // Blanks alone count as empty too. A letter keeps the case it was typed in: "d:" gives d.
    if (drive.empty()) return u'C';
    const bool letter = !drive.empty() && ((drive[0] >= u'A' && drive[0] <= u'Z') || (drive[0] >= u'a' && drive[0] <= u'z'));
    if (letter && (drive.size() == 1 || (drive.size() == 2 && drive[1] == u':'))) return drive[0];
    if (message) {
        *message = u"Local Disk: one letter (D or D:), or empty for C.";
    }
    return std::nullopt;
}

std::optional<std::vector<std::u16string>> ParseFolderText(std::u16string_view text, std::u16string_view boxName,
                                                           std::u16string* message)
{
    auto refuse = [&](std::u16string_view reason) -> std::optional<std::vector<std::u16string>> {
        if (message) {
            *message = std::u16string(boxName) + u": " + std::u16string(reason);
        }
        return std::nullopt;
    };
    // An empty box is valid and gives an empty list, which callers must tell from the empty
    // optional of a refusal.
    if (text.empty()) return std::vector<std::u16string>{};
    if (text.front() == u'\\' || text.front() == u'/') {
        return refuse(u"give a folder name inside KinectData, not a path that starts with a backslash.");
    }
    if (text.find(u':') != std::u16string_view::npos) {
        return refuse(u"give a folder name inside KinectData, without a drive (no colon).");
    }
    std::vector<std::u16string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\\', start);
        const std::u16string_view name = text.substr(start, end == std::u16string_view::npos ? end : end - start);
        // Catches doubled and trailing backslashes ("Lab\" gives "Lab", then an empty name) and
        // keeps name.back() below valid.
        if (name.empty()) return refuse(u"a folder name between backslashes is empty.");
        if (name == u"." || name == u"..") return refuse(u"\".\" and \"..\" are not folder names.");
        if (std::any_of(name.begin(), name.end(), platform::IsRefusedNameCharacter)) {
            return refuse(u"folder names cannot hold < > : \" / | ? * or control characters.");
        }
        // Windows drops trailing dots and blanks, so the folder made would not bear the name
        // given.
        if (name.back() == u'.' || name.back() == u' ') {
            return refuse(u"a folder name cannot end with a dot or a blank.");
        }
        if (platform::IsReservedDeviceName(name)) return refuse(u"\"" + std::u16string(name) + u"\" is a name Windows reserves.");
        names.emplace_back(name);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return names;
}
