// Thread: any (the sensor window thread at "Capture").
#include "recording/TakeFolders.h"

#include "formats/FileLayouts.h"
#include "formats/RunManifest.h"

#include <string_view>

// Finds a folder for a new run by trying take numbers upwards from 1. For each number
// ClaimFreeTake builds the name, claims it and then checks what is on disk, moving on if the claim
// fails or the place is used. The drive root test decides whether later takes are named inside the
// chosen folder or beside it.
bool IsRecordingRoot(const std::u16string& folder)
{
    const std::u16string_view tree = u":\\KINECTDATA";
    // The path must be exactly 13 characters, so a trailing backslash or a subfolder does not
    // match. This also keeps the indexing below in range.
    if (folder.size() != 1 + tree.size()) return false;
    const char16_t drive = folder[0];
    if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        char16_t c = folder[i + 1];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != tree[i]) return false;
    }
    return true;
}

std::u16string TakeFolderName(const std::u16string& chosen, std::uint32_t take)
{
    if (take <= 1) return chosen;
    std::string digits = std::to_string(take);
    // Take 2 becomes 002, while 1000 stays as it is; the test keeps the unsigned subtraction from
    // wrapping.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    const std::u16string number = u"(" + std::u16string(digits.begin(), digits.end()) + u")";
    // Beside a drive's KinectData would be outside the recording tree.
    return IsRecordingRoot(chosen) ? chosen + u"\\Take " + number : chosen + u" " + number;
}

bool HoldsARun(RecordingFileSystem& files, const std::u16string& folder)
{
    const std::u16string_view names[] = {kRunManifestFileName, kRunManifestTemporaryFileName, u"Skel", u"Color",
                                         u"Depth", kBackgroundFileName};
    for (std::u16string_view name : names) {
        // Any state but Missing counts, so even a plain file named Color marks the folder as used.
        if (files.QueryFolder(folder + u"\\" + std::u16string(name)) != platform::FolderState::Missing) return true;
    }
    return false;
}

std::optional<ClaimedTake> ClaimFreeTake(RecordingFileSystem& files, const std::u16string& chosen,
                                         std::u16string* error)
{
    for (std::uint32_t take = 1; take <= kMaxTake; ++take) {
        const std::u16string folder = TakeFolderName(chosen, take);
        // Claimed first, looked at after: a program that claims it a moment later finds it claimed.
        std::optional<FolderClaim> claim = FolderClaim::Take(files, folder);
        if (!claim) continue;
        // Each `continue` in this switch goes on to the next take number, and the claim just made
        // goes out of scope with it.
        switch (files.QueryFolder(folder)) {
        case platform::FolderState::NotAFolder: continue;
        case platform::FolderState::Folder:
            if (HoldsARun(files, folder)) continue;
            break;
        case platform::FolderState::Missing: break;
        }
        return ClaimedTake{folder, take, std::move(*claim)};
    }
    if (error) {
        *error = u"Every take of " + chosen + u" up to " + TakeFolderName(u"", kMaxTake).substr(1) +
                 u" is in use: choose another folder.";
    }
    return std::nullopt;
}
