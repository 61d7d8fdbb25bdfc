// The files and folders that the recorder and the recording panel create, behind an interface so that the tests can
// fill a disk or refuse a folder. PlatformRecordingFileSystem() is the real one (platform/File.h), whose folder
// claims every program of the computer sees (platform/SystemClaim.h).
//
// Implementations are called from the sensor window thread (folders, the background table) and from the writer
// thread(s) (frame files) at the same time; one RecordingFile is used by one thread at a time.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // The number of bytes that went to the file: all of them, or fewer when the write failed part way (a full disk).
    [[nodiscard]] virtual std::size_t WritePart(const void* data, std::size_t size) = 0;
    // True when every byte was written.
    [[nodiscard]] bool Write(const void* data, std::size_t size) { return WritePart(data, size) == size; }
    // Cuts the file to `size` bytes, no more than it holds; later writes go there. True when it was cut.
    [[nodiscard]] virtual bool Truncate(std::uint64_t size) = 0;
    // True once everything written is on the disk itself.
    [[nodiscard]] virtual bool FlushToDisk() { return true; }
    // True when the file is closed with everything written.
    [[nodiscard]] virtual bool Close() = 0;
};

// Held while a folder is claimed; the claim ends when it goes.
class HeldFolderClaim {
public:
    virtual ~HeldFolderClaim() = default;
};

using CreateMode = platform::CreateMode;

class RecordingFileSystem {
public:
    // Creates the file, or with CreateMode::Replace truncates an existing one; null when it cannot be created (with
    // CreateMode::New also when the name exists).
    [[nodiscard]] virtual std::unique_ptr<RecordingFile> Create(const std::u16string& path,
                                                                CreateMode mode = CreateMode::Replace) = 0;
    virtual platform::FolderState QueryFolder(const std::u16string& path) = 0;
    // Creates one folder level; true when it was created.
    [[nodiscard]] virtual bool CreateFolder(const std::u16string& path) = 0;
    // Removes one empty folder level; true when it was removed.
    virtual bool RemoveEmptyFolder(const std::u16string&) { return false; }
    // Bytes free on the disk that holds the folder `path`; nothing when it cannot be told.
    virtual std::optional<std::uint64_t> FreeBytes(const std::u16string&) { return std::nullopt; }
    // Renames the file `from` to `to` in one step, replacing `to` only with `replace` (platform::MoveFileInPlace).
    [[nodiscard]] virtual bool MoveFile(const std::u16string& from, const std::u16string& to, bool replace) = 0;
    virtual bool RemoveFile(const std::u16string&) { return false; }
    // Claims the name `key` (FolderClaim gives it: letters, digits and '-') for as long as the result is held, for
    // every user of this file system; null when another holds it.
    [[nodiscard]] virtual std::unique_ptr<HeldFolderClaim> ClaimFolder(const std::string& key) = 0;
    // The folder's path as the file system compares paths (platform::ComparablePath).
    virtual std::u16string ComparablePath(const std::u16string& path) { return path; }

protected:
    ~RecordingFileSystem() = default;
};

RecordingFileSystem& PlatformRecordingFileSystem();

// True when `path` is a folder afterwards: an existing folder is left alone, a missing one is created (its parent
// must exist). An existing file of that name is not a folder and gives false. `created`, when given, is set to
// whether this call created it.
[[nodiscard]] bool EnsureFolder(RecordingFileSystem& files, const std::u16string& path, bool* created = nullptr);

// Folders made one after another, parent first, that are removed again, newest first, unless Keep is called: a tree
// that could only partly be made, or whose run could not start, goes back to what existed before.
class FolderTree {
public:
    explicit FolderTree(RecordingFileSystem& files) : files(files) {}
    ~FolderTree();
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // EnsureFolder, remembering the folder when this call made it.
    [[nodiscard]] bool Ensure(const std::u16string& path);
    void Keep() { made.clear(); }

private:
    RecordingFileSystem& files;
    std::vector<std::u16string> made;
};
