// Thread: any.
#include "platform/SystemClaim.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

int Descriptor(void* held) { return static_cast<int>(reinterpret_cast<std::intptr_t>(held)) - 1; }

void* Held(int descriptor) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor) + 1); }

}  // namespace

std::optional<SystemClaim> SystemClaim::Take(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "pavoret-claims";
    if (error) return std::nullopt;
    std::filesystem::create_directories(folder, error);
    // Shared by every user of the computer, as the temporary folder is; each lock file stays where it was made.
    ::chmod(folder.c_str(), 01777);
    const std::string path = (folder / (name + ".lock")).string();
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor < 0) return std::nullopt;
    // A lock of an open file description: a second open of the same file, in this process too, does not get it, and
    // the system lets it go with the last descriptor of its holder.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    return SystemClaim(Held(descriptor));
}

void SystemClaim::Close(void* held)
{
    if (held) ::close(Descriptor(held));
}

}  // namespace platform
