// Takes: every run that "Capture" starts goes into a folder of its own, so that no run ever changes a byte of an
// earlier one. The first take of the folder that the boxes name is that folder itself; each later take goes beside
// it, named after it with the take's number in brackets, three digits at least:
//
//     D:\KinectData\study\day1            take 1
//     D:\KinectData\study\day1 (002)      take 2
//     D:\KinectData\study\day1 (003)      take 3
//
// so that the takes of a folder sort in the order they were taken, by name, in any program (up to the 999th; from
// the 1000th on the number has four digits). When the boxes name no folder, the chosen folder is the drive's
// KinectData itself, and its later takes go inside it rather than beside it, so that every run stays in the tree:
//
//     D:\KinectData                       take 1
//     D:\KinectData\Take (002)            take 2
//
// A take's number is the first that is free: its folder is not claimed by a run still being recorded (by this
// program or another, FolderClaim.h), does not hold an earlier run, and is not a file.
//
// Portable: the pieces another caller (a session of several sensors) uses to place its runs too. Any thread.
#pragma once

#include "recording/FolderClaim.h"
#include "recording/RecordingFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint32_t kMaxTake = 9999;
// The most characters a take's number adds to the chosen folder's path: " (9999)", or "\\Take (9999)" inside a
// drive's KinectData.
inline constexpr std::size_t kTakeSuffixLength = 7;
inline constexpr std::size_t kRootTakeSuffixLength = 12;

// The folder of take `take` (1 and up) of `chosen`.
std::u16string TakeFolderName(const std::u16string& chosen, std::uint32_t take);
// True when `folder` is a drive's recording tree itself ("D:\KinectData", letters in any case).
bool IsRecordingRoot(const std::u16string& folder);

// True when `folder` holds something a run writes there (its manifest, a kind's folder, the background table): an
// earlier run, whole or cut short, or one of an older program version that wrote no manifest.
bool HoldsARun(RecordingFileSystem& files, const std::u16string& folder);

struct ClaimedTake {
    std::u16string folder;
    std::uint32_t take = 1;
    FolderClaim claim;
};

// The first free take of `chosen`, its folder claimed (and not yet made). Nothing, with `error` set, when every take
// number up to kMaxTake is taken.
std::optional<ClaimedTake> ClaimFreeTake(RecordingFileSystem& files, const std::u16string& chosen,
                                         std::u16string* error);
