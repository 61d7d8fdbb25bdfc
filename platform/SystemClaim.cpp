// The parts of the system-wide claim that do not depend on the platform.
#include "platform/SystemClaim.h"

#include <utility>

namespace platform {

void SystemClaim::Release()
{
    if (held) Close(held);
    held = nullptr;
}

SystemClaim::SystemClaim(SystemClaim&& other) noexcept : held(std::exchange(other.held, nullptr)) {}

SystemClaim& SystemClaim::operator=(SystemClaim&& other) noexcept
{
    if (this != &other) {
        Release();
        held = std::exchange(other.held, nullptr);
    }
    return *this;
}

SystemClaim::~SystemClaim() { Release(); }

}  // namespace platform
