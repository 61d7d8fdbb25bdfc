// The lock of builds without the Win32 API: a std::mutex, which ThreadSanitizer understands.
#include "platform/Lock.h"

#include <mutex>

namespace platform {

struct Lock::State {
    std::mutex mutex;
};

Lock::Lock() : state(new State) {}
Lock::~Lock() = default;
void Lock::lock() { state->mutex.lock(); }
void Lock::unlock() { state->mutex.unlock(); }
bool Lock::try_lock() { return state->mutex.try_lock(); }

}  // namespace platform
