/*
 * Queues reports from sensor threads under one mutex until a consumer collects them. Posting wakes
 * the consumer, which calls Wait and then Take; Close discards what is queued and turns later
 * posts away.
 */
#include "runtime/simulated/Reports.h"

#include "formats/Text.h"

#include <iostream>
#include <utility>

namespace simulated {

void SensorReports::PostStatus(const std::u16string& id, runtime::SensorStatus status)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        reports.push_back({id, false, status, {}});
    }
    arrived.notify_all();
}

void SensorReports::PostNotice(const std::u16string& id, const std::string& text)
{
    // Written ahead of the closed check, so a notice still reaches standard error after Close.
    std::cerr << "Simulated sensor runtime: " << Utf8FromUtf16(id) << ": " << text << std::endl;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        reports.push_back({id, true, runtime::kStatusReady, text});
    }
    arrived.notify_all();
}

bool SensorReports::Wait(const std::chrono::duration<double, std::milli>* timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Tested under the lock, so a Wake or post made before the wait began is not missed.
    auto ready = [&] { return closed || woken || !reports.empty(); };
    if (timeout) {
        arrived.wait_for(lock, *timeout, ready);
    } else {
        arrived.wait(lock, ready);
    }
    // Only the wake is used up here; queued reports keep Wait returning at once until Take empties
    // them.
    woken = false;
    return !closed;
}

void SensorReports::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
    }
    arrived.notify_all();
}

void SensorReports::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        reports.clear();
    }
    arrived.notify_all();
}

std::vector<SensorReport> SensorReports::Take()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SensorReport> taken;
    taken.swap(reports);
    return taken;
}

SensorNotes::SensorNotes(std::u16string sensorId, std::shared_ptr<SensorReports> sharedReports)
    : id(std::move(sensorId)), reports(std::move(sharedReports))
{
}

void SensorNotes::Once(unsigned topic, const std::string& text)
{
    const std::uint32_t bit = 1u << topic;
    // fetch_or returns the earlier bits, so of several racing threads one posts: topic 3 tests
    // mask 8.
    if (said.fetch_or(bit) & bit) return;
    reports->PostNotice(id, text);
}

}  // namespace simulated
