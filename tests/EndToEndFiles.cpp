/*
 * Reads, measures and deletes files and folder trees through the Win32 API, and runs Unix commands
 * from a Windows program under Wine. Reading and deleting a tree share one folder walk and recurse
 * through it. A command answers through files: the shell writes a log and a status file, and the
 * caller polls for the second and then reads both. A file that cannot be opened reads as empty, so
 * whoever needs the difference must ask Exists.
 */
#include "tests/EndToEndFiles.h"

#include "tests/EndToEnd.h"
#include "tools/Driver.h"

#include <cstdlib>

#include <functional>

namespace e2e {
namespace {

// Calls `visit` for each entry of the folder but "." and "..".
void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    // FindFirstFileW has already delivered the first entry, so it is visited before the next one
    // is fetched.
    do {
        const std::wstring name = entry.cFileName;
        // Following "." or ".." would make the recursive callers walk the same folders without
        // end.
        if (name != L"." && name != L"..") visit(entry);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Keys are relative to the starting folder and use "/", while the paths for reading use "\": the
// file sub\a.txt gets the key "sub/a.txt". A folder without files leaves no key.
void ReadTreeInto(const std::wstring& folder, const std::wstring& prefix,
                  std::map<std::wstring, std::vector<std::uint8_t>>& files)
{
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring name = entry.cFileName;
        if (IsFolder(entry)) {
            ReadTreeInto(folder + L"\\" + name, prefix + name + L"/", files);
        } else {
            files[prefix + name] = ReadAll(folder + L"\\" + name);
        }
    });
}

}  // namespace

std::vector<std::uint8_t> ReadAll(const std::wstring& path)
{
    std::vector<std::uint8_t> bytes;
    // Sharing for writing and deleting lets a file be read while another process still has it open
    // for writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file, &size);
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    // Cuts the buffer to what really arrived; after a failed read that is nothing.
    bytes.resize(read);
    ::CloseHandle(file);
    return bytes;
}

std::uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // The high half must be widened before the shift: high 1 and low 5 make 4294967301.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::map<std::wstring, std::vector<std::uint8_t>> ReadTree(const std::wstring& folder)
{
    std::map<std::wstring, std::vector<std::uint8_t>> files;
    ReadTreeInto(folder, L"", files);
    return files;
}

// The contents go first, since RemoveDirectoryW takes only empty folders.
void DeleteTree(const std::wstring& folder)
{
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring path = folder + L"\\" + entry.cFileName;
        if (IsFolder(entry)) {
            DeleteTree(path);
        } else {
            ::DeleteFileW(path.c_str());
        }
    });
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace e2e

namespace e2e {

// Wine's kernel32 exports this function and Windows' own does not, so it is looked up at run time;
// without it the result is empty. The returned string belongs to the process heap and is copied
// before it is freed.
std::string UnixPath(const std::wstring& windowsPath)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* unix = convert(windowsPath.c_str());
    if (!unix) return {};
    std::string path = unix;
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return path;
}

std::string ReadText(const std::wstring& path)
{
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

int RunUnixCommand(const std::string& command, const std::string& folder, const std::string& name, DWORD deadlineMs,
                   std::string* log)
{
    const auto text = [](const std::string& unixPath) { return ReadText(WindowsPath(unixPath)); };
    const std::string logPath = folder + "/" + name + ".log";
    // A status file left by an earlier run would end the wait at once with the old result, so it
    // is deleted before the start.
    const std::string marker = folder + "/" + name + ".status";
    ::DeleteFileW(WindowsPath(marker).c_str());
    // The status is written under another name and then renamed, so the marker never appears half
    // written.
    const std::string script = command + " >'" + logPath + "' 2>&1; echo $? >'" + marker + ".part' && mv '" + marker +
                               ".part' '" + marker + "'";
    // CreateProcessW may write to its command line, so this string must not be const.
    std::wstring line = L"Z:\\bin\\sh -c \"" + driver::Widen(script) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *log = "cannot start /bin/sh (error " + std::to_string(::GetLastError()) + ")";
        return -1;
    }
    if (process.hProcess) ::CloseHandle(process.hProcess);
    if (process.hThread) ::CloseHandle(process.hThread);
    const bool done = driver::WaitFor([&] { return Exists(WindowsPath(marker)); }, deadlineMs);
    *log = text(logPath);
    if (!done) {
        *log += "\n(waited " + std::to_string(deadlineMs / 1000) + " s for " + marker + ", which never came)";
        // The command is not stopped here and may still be running.
        return -1;
    }
    return std::atoi(text(marker).c_str());
}

}  // namespace e2e
