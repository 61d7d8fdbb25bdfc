// Thread: any.
#include "platform/SystemClaim.h"

#include <windows.h>


namespace platform {

std::optional<SystemClaim> SystemClaim::Take(const std::string& name)
{
    // Global: a program of another session (another user logged on) sees the claim too.
    const std::string full = "Global\\" + name;
    const std::wstring wide(full.begin(), full.end());
    HANDLE object = ::CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!object) return std::nullopt;  // held by a program whose object this one may not open, or no object at all
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(object);
        return std::nullopt;
    }
    return SystemClaim(object);
}

void SystemClaim::Close(void* held)
{
    if (held) ::CloseHandle(static_cast<HANDLE>(held));
}

}  // namespace platform
