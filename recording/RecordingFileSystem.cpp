/*
 * Passes file and folder requests on to the platform functions and wraps each opened file or taken
 * claim in an object that owns it. Create and ClaimFolder hand out such an object, or null when
 * the platform gives none. EnsureFolder builds on the interface alone: it asks what is at a path,
 * creates one level if nothing is there, and asks again. FolderTree calls it level by level and
 * records what was made, so that its destructor can undo a tree nobody kept.
 */
#include "recording/RecordingFileSystem.h"

#include "platform/SystemClaim.h"

namespace {

class PlatformFile final : public RecordingFile {
public:
    explicit PlatformFile(platform::OutputFile file) : file(std::move(file)) {}
    std::size_t WritePart(const void* data, std::size_t size) override
    {
        // Starts at zero, so a write that fails before setting the count reports no bytes rather
        // than garbage.
        std::size_t written = 0;
        // The count says all: how much went, also when the write failed part way.
        (void)file.Write(data, size, &written);
        return written;
    }
    bool Truncate(std::uint64_t size) override { return file.Truncate(size); }
    bool FlushToDisk() override { return file.FlushToDisk(); }
    bool Close() override { return file.Close(); }

private:
    platform::OutputFile file;
};

// Has nothing to call: owning the claim is its whole job, and destroying this object destroys the
// claim with it.
class PlatformClaim final : public HeldFolderClaim {
public:
    explicit PlatformClaim(platform::SystemClaim claim) : claim(std::move(claim)) {}

private:
    platform::SystemClaim claim;
};

class PlatformFiles final : public RecordingFileSystem {
public:
    std::unique_ptr<RecordingFile> Create(const std::u16string& path, CreateMode mode) override
    {
        platform::OutputFile file = platform::OutputFile::Create(path, mode);
        if (!file.IsOpen()) return nullptr;
        return std::make_unique<PlatformFile>(std::move(file));
    }
    platform::FolderState QueryFolder(const std::u16string& path) override { return platform::QueryFolder(path); }
    bool CreateFolder(const std::u16string& path) override { return platform::CreateFolder(path); }
    bool RemoveEmptyFolder(const std::u16string& path) override { return platform::RemoveEmptyFolder(path); }
    std::optional<std::uint64_t> FreeBytes(const std::u16string& path) override { return platform::FreeBytes(path); }
    bool MoveFile(const std::u16string& from, const std::u16string& to, bool replace) override
    {
        return platform::MoveFileInPlace(from, to, replace);
    }
    bool RemoveFile(const std::u16string& path) override { return platform::RemoveFile(path); }
    std::unique_ptr<HeldFolderClaim> ClaimFolder(const std::string& key) override
    {
        std::optional<platform::SystemClaim> claim = platform::SystemClaim::Take(key);
        if (!claim) return nullptr;
        return std::make_unique<PlatformClaim>(std::move(*claim));
    }
    std::u16string ComparablePath(const std::u16string& path) override { return platform::ComparablePath(path); }
};

}  // namespace

RecordingFileSystem& PlatformRecordingFileSystem()
{
    // Built on the first call and shared by all callers. C++ makes this initialisation happen once
    // even when two threads arrive together.
    static PlatformFiles files;
    return files;
}

bool EnsureFolder(RecordingFileSystem& files, const std::u16string& path, bool* created)
{
    // Set before the query, so the early returns for an existing folder or a file of that name
    // also leave a defined answer.
    if (created) *created = false;
    switch (files.QueryFolder(path)) {
    case platform::FolderState::Folder: return true;
    case platform::FolderState::NotAFolder: return false;
    case platform::FolderState::Missing: break;
    }
    // Another program may create it at the same moment; what counts is that it is a folder now.
    const bool made = files.CreateFolder(path);
    if (created) *created = made;
    return files.QueryFolder(path) == platform::FolderState::Folder;
}

// Newest first matters because a parent is empty only after its children are gone: if A and then
// A\Color were made, A\Color goes first. After Keep the list is empty and nothing is removed.
FolderTree::~FolderTree()
{
    // Only empty folders go: whatever another program put there meanwhile stays, with the folders above it.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) files.RemoveEmptyFolder(*folder);
}

bool FolderTree::Ensure(const std::u16string& path)
{
    bool created = false;
    const bool ok = EnsureFolder(files, path, &created);
    // Depends on `created`, not on `ok`: a folder that was already there is never recorded, so the
    // destructor cannot remove it.
    if (created) made.push_back(path);
    return ok;
}
