// Output files and folders for the portable code, with UTF-16 paths.
//
// On Windows a path is handed to the wide file API as it is. Elsewhere (the native test tree) it is converted to
// UTF-8 and a backslash is taken as the folder separator, so the recorder's Windows-style paths ("...\Skel\x")
// name real folders there too.
//
// Every function may be called from any thread; one OutputFile is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How a file is created: an existing file of that name replaced (truncated), or never touched (creation fails).
enum class CreateMode { Replace, New };

// A file opened for writing; each Write goes to the operating system at once (no buffering here). Move-only; the
// destructor closes an open file.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // Creates the file, or with CreateMode::Replace truncates an existing one: write access, no sharing. Not open
    // afterwards on failure, and with CreateMode::New when the name exists.
    [[nodiscard]] static OutputFile Create(const std::u16string& path, CreateMode mode = CreateMode::Replace);

    bool IsOpen() const { return handle != nullptr; }
    // True when every byte was written. `written`, when given, receives how many bytes went to the file, also when
    // the write failed part way (a full disk).
    [[nodiscard]] bool Write(const void* data, std::size_t size, std::size_t* written = nullptr);
    // Cuts the file to `size` bytes (no more than it holds); the next Write goes there. True when it was cut.
    [[nodiscard]] bool Truncate(std::uint64_t size);
    // Returns once everything written has reached the disk itself, not only the operating system's cache.
    [[nodiscard]] bool FlushToDisk();
    // True when the file was open and is now closed with everything written.
    [[nodiscard]] bool Close();

private:
    void* handle = nullptr;
};

enum class FolderState { Missing, Folder, NotAFolder };

FolderState QueryFolder(const std::u16string& path);
// Creates one folder level (its parent must exist). True when it was created.
[[nodiscard]] bool CreateFolder(const std::u16string& path);
// Removes one empty folder. True when it was removed.
bool RemoveEmptyFolder(const std::u16string& path);
// Bytes free for this program on the disk that holds `path` (an existing folder); nothing when it cannot be told.
std::optional<std::uint64_t> FreeBytes(const std::u16string& path);
// Gives the file `from` the name `to` in one step, so that a reader finds the old file or the new one, never a mix;
// with `replace` an existing `to` is replaced, otherwise the move fails when `to` exists. Returns once the move is
// on the disk. Both names lie on one disk.
[[nodiscard]] bool MoveFileInPlace(const std::u16string& from, const std::u16string& to, bool replace);
bool RemoveFile(const std::u16string& path);
// The path as the file system compares it: absolute, letters in one case. Two paths that name one folder the same
// way give the same text (a folder reached through another drive letter or a link does not).
std::u16string ComparablePath(const std::u16string& path);

}  // namespace platform
