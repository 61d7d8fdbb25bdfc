// What sensors report of their own accord, for the runtime to hand to the program: a replayed run that has ended
// (its status change) and notes for the user (a recording's damage, a format it does not hold).
//
// Threads: sensors post from any thread (the producer thread, the program's window thread); the runtime's event
// thread (or AdvanceTo's caller with a manual clock) takes the reports and calls the program's callbacks. Shared
// by the runtime and its sensors, which may outlive it: once closed, posts are dropped.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simulated {

struct SensorReport {
    std::u16string id;
    // A status change, or (when `notice` is set) one line for the user, UTF-8.
    bool notice = false;
    runtime::SensorStatus status = runtime::kStatusReady;
    std::string text;
};

class SensorReports {
public:
    void PostStatus(const std::u16string& id, runtime::SensorStatus status);
    // Also written to standard error, where a program without a console shows it.
    void PostNotice(const std::u16string& id, const std::string& text);

    // The runtime's side. Wait returns when a report arrives, Wake or Close is called, or `timeout` has passed
    // (no timeout: until one of the others); false once closed.
    bool Wait(const std::chrono::duration<double, std::milli>* timeout);
    void Wake();
    void Close();
    std::vector<SensorReport> Take();

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SensorReport> reports;
    bool woken = false;
    bool closed = false;
};

// One sensor's notes for the user, each topic (0 to 31, the poster's own numbering) said at most once.
// Threads: any.
class SensorNotes {
public:
    SensorNotes(std::u16string id, std::shared_ptr<SensorReports> reports);
    void Once(unsigned topic, const std::string& text);

private:
    const std::u16string id;
    const std::shared_ptr<SensorReports> reports;
    std::atomic<std::uint32_t> said{0};
};

}  // namespace simulated
