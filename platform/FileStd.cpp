// Standard-library files for builds without the Win32 API (the native test tree).
#include "platform/File.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

// UTF-16 to UTF-8, with the backslash as the folder separator.
std::string NativePath(const std::u16string& path)
{
    std::string out;
    // One byte per unit is exact for plain ASCII; other text makes the string grow.
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        char32_t c = path[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The length test comes before the look at the next unit, so a high
        // surrogate at the end is not paired.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        }
        if (c == u'\\') {
            out += '/';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes, for example U+00E9: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::FILE* AsFile(void* handle) { return static_cast<std::FILE*>(handle); }

}  // namespace

OutputFile OutputFile::Create(const std::u16string& path, CreateMode mode)
{
    OutputFile file;
    // "x": the C library's exclusive creation, which fails when the name exists.
    std::FILE* stream = std::fopen(NativePath(path).c_str(), mode == CreateMode::New ? "wbx" : "wb");
    if (!stream) return file;
    // Unbuffered, so that a full disk shows in the Write that hit it, as with the Win32 file.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    file.handle = stream;
    return file;
}

bool OutputFile::Write(const void* data, std::size_t size, std::size_t* written)
{
    // Set before the early returns, so a write to a file that is not open still reports zero
    // bytes.
    if (written) *written = 0;
    if (!handle) return false;
    if (size == 0) return true;
    // With an element size of 1 the result counts bytes, so a write cut short reports how far it
    // got.
    const std::size_t done = std::fwrite(data, 1, size, AsFile(handle));
    if (written) *written = done;
    return done == size;
}

bool OutputFile::Truncate(std::uint64_t size)
{
    if (!handle) return false;
    std::FILE* stream = AsFile(handle);
    if (std::fflush(stream) != 0) return false;
    if (::ftruncate(::fileno(stream), static_cast<off_t>(size)) != 0) return false;
    return ::fseeko(stream, static_cast<off_t>(size), SEEK_SET) == 0;
}

bool OutputFile::FlushToDisk()
{
    if (!handle) return false;
    std::FILE* stream = AsFile(handle);
    return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
}

bool OutputFile::Close()
{
    if (!handle) return false;
    // fclose gives the stream up even when it fails, so the handle is cleared either way and the
    // destructor cannot close it twice.
    const bool closed = std::fclose(AsFile(handle)) == 0;
    handle = nullptr;
    return closed;
}

FolderState QueryFolder(const std::u16string& path)
{
    std::error_code error;
    // The error_code form does not throw. Links are followed, so a link to a folder counts as a
    // folder; a status that cannot be read counts as missing.
    const std::filesystem::file_status status = std::filesystem::status(NativePath(path), error);
    if (error || !std::filesystem::exists(status)) return FolderState::Missing;
    return std::filesystem::is_directory(status) ? FolderState::Folder : FolderState::NotAFolder;
}

bool CreateFolder(const std::u16string& path)
{
    std::error_code error;
    // An existing folder gives false without an error, so true means that this call made it.
    return std::filesystem::create_directory(NativePath(path), error) && !error;
}

bool RemoveEmptyFolder(const std::u16string& path)
{
    const std::string native = NativePath(path);
    std::error_code error;
    // remove would also delete a plain file, so the path must prove to be a folder first. A folder
    // with contents makes remove fail.
    if (!std::filesystem::is_directory(native, error) || error) return false;
    return std::filesystem::remove(native, error) && !error;
}

std::optional<std::uint64_t> FreeBytes(const std::u16string& path)
{
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(NativePath(path), error);
    if (error) return std::nullopt;
    // The space open to an unprivileged process, which can be less than the total free space.
    return static_cast<std::uint64_t>(space.available);
}

bool MoveFileInPlace(const std::u16string& from, const std::u16string& to, bool replace)
{
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    if (!replace) {
        // A hard link is made only where no name is: the exclusive form of a rename.
        if (::link(source.c_str(), target.c_str()) != 0) return false;
        return ::unlink(source.c_str()) == 0;
    }
    return std::rename(source.c_str(), target.c_str()) == 0;
}

bool RemoveFile(const std::u16string& path)
{
    std::error_code error;
    return std::filesystem::remove(NativePath(path), error) && !error;
}

std::u16string ComparablePath(const std::u16string& path)
{
    // The recorder's paths are absolute Windows paths already; letters compare as Windows compares them.
    std::u16string key = path;
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c == u'/') c = u'\\';
    }
    while (key.size() > 1 && key.back() == u'\\') key.pop_back();
    return key;
}

}  // namespace platform
