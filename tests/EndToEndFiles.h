// Files and folders as the end-to-end tests look at them (through the Windows API, under Wine): whole files read,
// sizes, trees listed and removed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The file's bytes; empty when it cannot be read. Another program may still have it open.
std::vector<std::uint8_t> ReadAll(const std::wstring& path);
// 0 when there is no such file.
std::uint64_t FileSize(const std::wstring& path);
bool Exists(const std::wstring& path);
// Every file under `folder`, by its path relative to it with '/' between folders, with its bytes.
std::map<std::wstring, std::vector<std::uint8_t>> ReadTree(const std::wstring& folder);
// Removes the folder and everything in it; nothing happens when it does not exist.
void DeleteTree(const std::wstring& folder);

}  // namespace e2e
