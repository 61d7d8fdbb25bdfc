// The parts of the output file that do not depend on the platform.
#include "platform/File.h"

#include <utility>

namespace platform {

// A file still open here has no caller left to hear how its close went; callers that care close it themselves.
OutputFile::~OutputFile() { (void)Close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        // Replaced unclosed: as when it goes out of scope.
        (void)Close();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

}  // namespace platform
