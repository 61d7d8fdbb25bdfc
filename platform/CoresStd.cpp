/*
 * Counts the processors the calling thread may run on, else takes the standard library's count,
 * and answers 1 when neither is known.
 */
#include "platform/Cores.h"

#include <sched.h>

#include <thread>

namespace platform {

unsigned UsableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

}  // namespace platform
