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
// The same as text.
std::string ReadText(const std::wstring& path);
// 0 when there is no such file.
std::uint64_t FileSize(const std::wstring& path);
bool Exists(const std::wstring& path);
// Every file under `folder`, by its path relative to it with '/' between folders, with its bytes.
std::map<std::wstring, std::vector<std::uint8_t>> ReadTree(const std::wstring& folder);
// Removes the folder and everything in it; nothing happens when it does not exist.
void DeleteTree(const std::wstring& folder);

// The Unix path of a Windows path, as Wine maps it; empty when Wine cannot say.
std::string UnixPath(const std::wstring& windowsPath);

// Runs a Unix shell command (/bin/sh -c) from under Wine, its output in `folder`/`name`.log (a Unix folder). Wine
// gives no process handle for a Unix program, so the command leaves its exit status in a marker file when it is
// done and this side waits for the marker, up to `deadlineMs`. The status, or -1 when no marker came; `log` gets the
// output.
int RunUnixCommand(const std::string& command, const std::string& folder, const std::string& name, DWORD deadlineMs,
                   std::string* log);

}  // namespace e2e
