// Win32 files for the Windows build.
#include "platform/File.h"

#include <windows.h>

#include <limits>
#include <utility>

namespace platform {
namespace {

const wchar_t* WidePath(const std::u16string& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

}  // namespace

OutputFile OutputFile::Create(const std::u16string& path)
{
    OutputFile file;
    HANDLE created = ::CreateFileW(WidePath(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (created != INVALID_HANDLE_VALUE) file.handle = created;
    return file;
}

bool OutputFile::Write(const void* data, std::size_t size)
{
    if (!handle) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = size > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                          : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, chunk, &written, nullptr) || written != chunk) return false;
        bytes += written;
        size -= written;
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

}  // namespace platform
