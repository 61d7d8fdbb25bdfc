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

OutputFile OutputFile::Create(const std::u16string& path, CreateMode mode)
{
    OutputFile file;
    const DWORD disposition = mode == CreateMode::New ? CREATE_NEW : CREATE_ALWAYS;
    HANDLE created =
        ::CreateFileW(WidePath(path), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool OutputFile::Truncate(std::uint64_t size)
{
    if (!handle) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

bool OutputFile::FlushToDisk() { return handle && ::FlushFileBuffers(handle); }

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

bool MoveFileInPlace(const std::u16string& from, const std::u16string& to, bool replace)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(WidePath(from), WidePath(to), flags) != FALSE;
}

bool RemoveFile(const std::u16string& path) { return ::DeleteFileW(WidePath(path)) != FALSE; }

std::u16string ComparablePath(const std::u16string& path)
{
    std::u16string full = path;
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameW(WidePath(path), MAX_PATH * 2, buffer, nullptr);
    if (length > 0 && length < MAX_PATH * 2) full.assign(reinterpret_cast<const char16_t*>(buffer), length);
    // File names compare without regard to case, by the system's own upper-case table.
    if (!full.empty()) {
        std::u16string upper(full.size() * 2, u'\0');
        const int made = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE,
                                         reinterpret_cast<const wchar_t*>(full.c_str()), static_cast<int>(full.size()),
                                         reinterpret_cast<wchar_t*>(upper.data()), static_cast<int>(upper.size()),
                                         nullptr, nullptr, 0);
        if (made > 0) full.assign(upper, 0, static_cast<std::size_t>(made));
    }
    while (full.size() > 3 && full.back() == u'\\') full.pop_back();
    return full;
}

}  // namespace platform
