// Win32 files for the Windows build.
#include "platform/File.h"

#include <windows.h>

#include <limits>
#include <utility>

namespace platform {
namespace {

// Implements the output file and folder functions directly on the Win32 API. Create stores a
// handle only when the open succeeded, so null means "not open", which Write and Close test first.
// Paths pass through WidePath, which reuses the string's own buffer because wchar_t has 16 bits on
// Windows; the pointer is good only while that string lives unchanged.
const wchar_t* WidePath(const std::u16string& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

}  // namespace

OutputFile OutputFile::Create(const std::u16string& path)
{
    OutputFile file;
    HANDLE created = ::CreateFileW(WidePath(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; storing it would make IsOpen
    // true.
    if (created != INVALID_HANDLE_VALUE) file.handle = created;
    return file;
}

bool OutputFile::Write(const void* data, std::size_t size, std::size_t* written)
{
    if (written) *written = 0;
    if (!handle) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit length, so large data goes in pieces: 5,000,000,000 bytes
        // become two of 2,147,483,647 and one of 705,032,706.
        const DWORD chunk = size > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                          : static_cast<DWORD>(size);
        DWORD done = 0;
        const BOOL ok = ::WriteFile(handle, bytes, chunk, &done, nullptr);
        // Added before the failure test, so the bytes of a failing call count too.
        if (written) *written += done;
        // A short write without an error is the start of a full disk: the next call tells.
        if (!ok || done == 0) return false;
        bytes += done;
        size -= done;
    }
    return true;
}

bool OutputFile::Close()
{
    if (!handle) return false;
    const bool closed = ::CloseHandle(handle) != FALSE;
    handle = nullptr;
    return closed;
}

FolderState QueryFolder(const std::u16string& path)
{
    const DWORD attributes = ::GetFileAttributesW(WidePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderState::Folder : FolderState::NotAFolder;
}

bool CreateFolder(const std::u16string& path) { return ::CreateDirectoryW(WidePath(path), nullptr) != FALSE; }

bool RemoveEmptyFolder(const std::u16string& path) { return ::RemoveDirectoryW(WidePath(path)) != FALSE; }

std::optional<std::uint64_t> FreeBytes(const std::u16string& path)
{
    ULARGE_INTEGER available{};
    // The first result is what the calling user may use, disk quotas included.
    if (!::GetDiskFreeSpaceExW(WidePath(path), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

}  // namespace platform
