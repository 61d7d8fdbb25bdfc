// How many processors this process may run on: the ones its affinity allows (taskset on Linux, the process's
// affinity mask on Windows), not every core of the machine, so that a program pinned to two cores starts two
// workers rather than one per core. Any thread.
#pragma once

namespace platform {

// At least 1.
unsigned UsableCores();

}  // namespace platform
