// Thread: any.
#include "recording/FolderClaim.h"

#include <cstdint>

namespace {

// 64-bit FNV-1a over the path's UTF-16 code units, from `basis`.
std::uint64_t Hash(const std::u16string& text, std::uint64_t basis)
{
    std::uint64_t hash = basis;
    for (char16_t c : text) {
        for (int shift : {0, 8}) {
            hash ^= static_cast<std::uint8_t>(c >> shift);
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

void AppendHex(std::uint64_t value, std::string* out)
{
    static const char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) *out += digits[(value >> shift) & 0xF];
}

}  // namespace

std::string FolderClaim::KeyOf(RecordingFileSystem& files, const std::u16string& folder)
{
    // A path is longer than a kernel object's name may be, and holds characters no name may: its hash stands for it,
    // 128 bits of it, so that two folders never share a name by chance.
    const std::u16string path = files.ComparablePath(folder);
    std::string key = "pavoret-run-folder-";
    AppendHex(Hash(path, 0xCBF29CE484222325ull), &key);
    AppendHex(Hash(path, 0x84222325CBF29CE4ull), &key);
    return key;
}

std::optional<FolderClaim> FolderClaim::Take(RecordingFileSystem& files, const std::u16string& folder)
{
    std::unique_ptr<HeldFolderClaim> held = files.ClaimFolder(KeyOf(files, folder));
    if (!held) return std::nullopt;
    return FolderClaim(std::move(held));
}
