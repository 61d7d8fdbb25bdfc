/*
 * Gives each sensor id a folder name, in the order of the ids. Safe first makes the id usable as a
 * name, then a number is added while the name, compared without regard to ASCII case, is already
 * taken.
 */
#include "session/RunFolderNames.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <set>
#include <string>

namespace session {

namespace {

bool IsEndCharacter(char16_t c) { return c == u' ' || c == u'.' || c == u'\t'; }

// At most `length` characters, never ending inside a surrogate pair.
std::u16string Cut(std::u16string name, std::size_t length)
{
    if (name.size() <= length) return name;
    name.resize(length);
    // A leading surrogate left at the end has lost its partner to the cut.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
    return name;
}

std::u16string Safe(const std::u16string& id)
{
    std::u16string name = id;
    for (char16_t& c : name) {
        if (platform::IsRefusedNameCharacter(c) || c == u'\\') c = u'_';
    }
    name = Cut(name, kMaxRunFolderName);
    // Done after the cut, which can bring a space or dot to the end. " a. " becomes "_a__".
    for (std::size_t i = 0; i < name.size() && IsEndCharacter(name[i]); ++i) name[i] = u'_';
    for (std::size_t i = name.size(); i > 0 && IsEndCharacter(name[i - 1]); --i) name[i - 1] = u'_';
    if (name.empty()) name = u"sensor";
    if (platform::IsReservedDeviceName(name)) name = Cut(u"_" + name, kMaxRunFolderName);
    return name;
}

// Used only for comparing; the names returned keep their case.
std::u16string Folded(const std::u16string& name)
{
    std::u16string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), platform::AsciiUpper);
    return folded;
}

}  // namespace

std::vector<std::u16string> RunFolderNames(const std::vector<std::u16string>& sensorIds)
{
    std::vector<std::u16string> names;
    std::set<std::u16string> taken;
    for (const std::u16string& id : sensorIds) {
        const std::u16string base = Safe(id);
        std::u16string name = base;
        // "Cam", "cam" and "CAM" become "Cam", "cam-2" and "CAM-3".
        for (std::size_t n = 2; taken.count(Folded(name)); ++n) {
            const std::string digits = "-" + std::to_string(n);
            const std::u16string suffix(digits.begin(), digits.end());
            // Cut from the base each time, so suffixes do not pile up and the length limit holds.
            name = Cut(base, kMaxRunFolderName - suffix.size());
            name += suffix;
        }
        taken.insert(Folded(name));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace session
