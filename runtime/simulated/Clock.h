// The runtime's clock: real time for the program, a clock that tests move by hand.
#pragma once

#include <atomic>
#include <chrono>

namespace simulated {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the runtime started.
    virtual double NowMs() const = 0;
    virtual bool Manual() const = 0;
};

class RealClock final : public Clock {
public:
    double NowMs() const override
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    bool Manual() const override { return false; }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class ManualClock final : public Clock {
public:
    double NowMs() const override { return now.load(); }
    bool Manual() const override { return true; }
    void Set(double milliseconds) { now.store(milliseconds); }

private:
    std::atomic<double> now{0.0};
};

}  // namespace simulated
