// The exporter's files: folders listed, files read whole or in part, files written, by paths in UTF-8 (wide paths
// on Windows). Failures come back with the operating system's reason.
//
// Portable; any thread. One OutputStream is used by one thread at a time.
#pragma once

#include "formats/RunFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exporting {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);

// The regular files directly inside `folder`, by name; empty when there is no such folder.
std::vector<FolderFile> ListFiles(const std::filesystem::path& folder);
// The entry of `folder` named `name` regardless of case (an exact match first); nullopt when there is none.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder, std::string_view name);
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path);

// `size` bytes from `offset` into `out`; false with the reason in `error` when the file cannot be read or ends
// before.
bool ReadBytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t size,
               std::vector<std::uint8_t>& out, std::string* error);
bool ReadText(const std::filesystem::path& path, std::string& out, std::string* error);

// The file opened with an fopen mode in binary ("rb", "wb", "w+b"); null, with errno set, when it cannot be.
std::FILE* OpenBinaryFile(const std::filesystem::path& path, const char* mode);
// To `offset` bytes from the start, also past 2 GiB.
bool SeekFile(std::FILE* file, std::uint64_t offset);

// A file written from the start, replacing an older one.
class OutputStream {
public:
    OutputStream() = default;
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    [[nodiscard]] bool Create(const std::filesystem::path& path, std::string* error);
    [[nodiscard]] bool Write(const void* data, std::size_t size, std::string* error);
    // True when everything written reached the file.
    [[nodiscard]] bool Close(std::string* error);

private:
    std::FILE* file = nullptr;
};

// A whole file at once.
[[nodiscard]] bool WriteFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error);

}  // namespace exporting
