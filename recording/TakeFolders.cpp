// Thread: any (the sensor window thread at "Capture").
#include "recording/TakeFolders.h"

#include "formats/FileLayouts.h"
#include "formats/RunManifest.h"

#include <string_view>

std::u16string TakeFolderName(const std::u16string& chosen, std::uint32_t take)
{
    if (take <= 1) return chosen;
    std::string digits = std::to_string(take);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return chosen + u" (" + std::u16string(digits.begin(), digits.end()) + u")";
}

bool HoldsARun(RecordingFileSystem& files, const std::u16string& folder)
{
    const std::u16string_view names[] = {kRunManifestFileName, kRunManifestTemporaryFileName, u"Skel", u"Color",
                                         u"Depth", kBackgroundFileName};
    for (std::u16string_view name : names) {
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
