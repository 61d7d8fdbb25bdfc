// The parts of the output file that do not depend on the platform.
#include "platform/File.h"

#include <utility>

namespace platform {

OutputFile::~OutputFile() { Close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

}  // namespace platform
