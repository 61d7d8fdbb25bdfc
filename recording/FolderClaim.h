// A claim on a run's folder for the life of the run, seen by every recorder that writes onto the same file system:
// the other sensor windows of this program and, on the real file system, every other Pavoret program of this
// computer (platform/SystemClaim.h). A run takes the claim before it makes or looks at anything in its folder, and
// holds it until every file of the run is written and closed; a second claim of the folder fails meanwhile. The
// claim ends with its holder, also when the program crashes or is killed.
//
// Folders compare as the file system compares them: absolute, letters in any case, without trailing backslashes.
//
// Portable; any thread.
#pragma once

#include "recording/RecordingFileSystem.h"

#include <memory>
#include <optional>
#include <string>

class FolderClaim {
public:
    // A claim on `folder`; nothing when it is held already (or cannot be made).
    [[nodiscard]] static std::optional<FolderClaim> Take(RecordingFileSystem& files, const std::u16string& folder);
    // The name claimed for `folder`: "pavoret-run-folder-" and 32 hexadecimal digits of its comparable path.
    static std::string KeyOf(RecordingFileSystem& files, const std::u16string& folder);

    FolderClaim(FolderClaim&&) noexcept = default;
    FolderClaim& operator=(FolderClaim&&) noexcept = default;
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;
    ~FolderClaim() = default;

private:
    explicit FolderClaim(std::unique_ptr<HeldFolderClaim> held) : held(std::move(held)) {}

    std::unique_ptr<HeldFolderClaim> held;
};
