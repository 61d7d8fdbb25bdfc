/*
 * Thin layer over C stdio and std::filesystem that gives the exporter whole-file and ranged access
 * with failures as text. The functions that take an error string fill it with a phrase that reads
 * on after a file name, such as "cannot be opened: ...", and return false, so callers add the name
 * themselves. The reasons come from errno, which is cleared before the stdio calls so that an
 * older failure is not reported. OutputStream owns its FILE and expects Create, then Write as
 * often as needed, then Close; WriteFile runs that sequence once.
 */
#include "export/ExportFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace exporting {
namespace {

namespace fs = std::filesystem;

std::FILE* Open(const fs::path& path, bool write) { return OpenBinaryFile(path, write ? "wb" : "rb"); }

bool Seek(std::FILE* file, std::uint64_t offset) { return SeekFile(file, offset); }

// Must run before another library call can change errno. Zero, as left by the callers' reset,
// means the failure set no reason.
std::string Reason() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

bool Fail(std::string* error, std::string text)
{
    // A null error drops the text. The fixed false lets callers write "return Fail(...)".
    if (error) *error = std::move(text);
    return false;
}

// Folds the ASCII letters A to Z alone and compares other UTF-8 bytes as they are, so the result
// does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::FILE* OpenBinaryFile(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    const std::wstring wide(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool SeekFile(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

fs::path PathFromUtf8(const std::string& text) { return fs::u8path(text); }

std::string Utf8Of(const fs::path& path)
{
    const auto text = path.u8string();
    // Copying by iterators compiles both where u8string gives a std::string (C++17) and where it
    // gives char8_t text (C++20).
    return std::string(text.begin(), text.end());
}

std::vector<FolderFile> ListFiles(const fs::path& folder)
{
    std::vector<FolderFile> files;
    std::error_code failure;
    // The error_code forms keep a failing listing from throwing; the loop then ends and the files
    // found so far are returned.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        std::error_code sizeFailure;
        if (!it->is_regular_file(sizeFailure)) continue;
        const std::uintmax_t size = it->file_size(sizeFailure);
        // A file that goes away between the listing and the size query is skipped.
        if (sizeFailure) continue;
        files.push_back({Utf8Of(it->path().filename()), static_cast<std::uint64_t>(size)});
    }
    return files;
}

std::optional<fs::path> FindEntry(const fs::path& folder, std::string_view name)
{
    std::error_code failure;
    const fs::path exact = folder / PathFromUtf8(std::string(name));
    if (fs::exists(exact, failure)) return exact;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        if (SameIgnoringCase(Utf8Of(it->path().filename()), name)) return it->path();
    }
    return std::nullopt;
}

std::optional<std::uint64_t> FileSize(const fs::path& path)
{
    std::error_code failure;
    const std::uintmax_t size = fs::file_size(path, failure);
    if (failure) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

bool ReadBytes(const fs::path& path, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
               std::string* error)
{
    errno = 0;
    std::FILE* file = Open(path, false);
    if (!file) return Fail(error, "cannot be opened: " + Reason());
    out.resize(size);
    const bool placed = Seek(file, offset);
    const std::size_t read = placed && size > 0 ? std::fread(out.data(), 1, size, file) : 0;
    std::fclose(file);
    // With offset 100, size 50 and 20 bytes read, the message is "ends before byte 150 (read
    // 120)". On failure out keeps its new size, so its contents must not be used.
    if (!placed || read != size) {
        return Fail(error, "ends before byte " + std::to_string(offset + size) + " (read " +
                               std::to_string(offset + read) + ")");
    }
    return true;
}

bool ReadText(const fs::path& path, std::string& out, std::string* error)
{
    const std::optional<std::uint64_t> size = FileSize(path);
    if (!size) return Fail(error, "cannot be read");
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(path, 0, static_cast<std::size_t>(*size), bytes, error)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

OutputStream::~OutputStream()
{
    // Closes a file left open by an early return. The result is lost here, so a writer that needs
    // to know calls Close.
    if (file) std::fclose(file);
}

bool OutputStream::Create(const fs::path& path, std::string* error)
{
    errno = 0;
    file = Open(path, true);
    return file ? true : Fail(error, "cannot be created: " + Reason());
}

bool OutputStream::Write(const void* data, std::size_t size, std::string* error)
{
    errno = 0;
    if (!file) return Fail(error, "is not open");
    if (size > 0 && std::fwrite(data, 1, size, file) != size) return Fail(error, "cannot be written: " + Reason());
    return true;
}

bool OutputStream::Close(std::string* error)
{
    errno = 0;
    if (!file) return Fail(error, "is not open");
    const bool flushed = std::fflush(file) == 0;
    // Kept now because fclose may overwrite errno. The file is closed even after a failed flush,
    // and the pointer is cleared so the destructor does not close it again.
    const std::string reason = flushed ? std::string() : Reason();
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) return Fail(error, "cannot be written: " + (flushed ? Reason() : reason));
    return true;
}

bool WriteFile(const fs::path& path, const void* data, std::size_t size, std::string* error)
{
    OutputStream stream;
    // The first failure ends the chain and leaves its reason in error; a partly written file stays
    // on disk.
    return stream.Create(path, error) && stream.Write(data, size, error) && stream.Close(error);
}

}  // namespace exporting
