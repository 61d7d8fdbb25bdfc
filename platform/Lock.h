// A lock for the portable code: a critical section that spins 1024 times before it blocks on Windows, a std::mutex
// elsewhere. It meets the standard's Lockable rules, so std::lock_guard and std::unique_lock take it.
//
// Any thread may lock it; it is not recursive.
#pragma once

#include <memory>

namespace platform {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace platform
