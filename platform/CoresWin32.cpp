/*
 * Counts the set bits of the process's affinity mask, with the standard library's count as
 * fallback and 1 as the least answer.
 */
#include "platform/Cores.h"

#include <windows.h>

#include <thread>

namespace platform {

unsigned UsableCores()
{
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each round clears the lowest set bit: 0b1100 becomes 0b1000, then 0, which makes 2.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

}  // namespace platform
