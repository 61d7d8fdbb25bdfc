// The base folders that the sensor windows of this program are recording into, process-wide, so that two windows
// never write one run over the other. A window holds a claim on its run's base folder from "Capture" until every
// file of the run is written and closed; another window's "Capture" into that folder is refused meanwhile.
//
// Portable; any thread.
#pragma once

#include <optional>
#include <string>

class FolderClaim {
public:
    // A claim on `folder` for `owner` (one sensor window's recording state); nothing when another owner holds one.
    // Folders compare as Windows compares them: letters in any case, without trailing backslashes.
    static std::optional<FolderClaim> Take(const std::u16string& folder, const void* owner);

    FolderClaim(FolderClaim&& other) noexcept;
    FolderClaim& operator=(FolderClaim&& other) noexcept;
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;
    ~FolderClaim();

private:
    FolderClaim(std::u16string key, const void* owner) : key(std::move(key)), owner(owner) {}
    void Release();

    std::u16string key;
    const void* owner = nullptr;
};
