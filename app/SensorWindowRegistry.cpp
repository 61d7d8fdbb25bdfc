// Thread: the console thread (see SensorWindowRegistry.h).
#include "app/SensorWindowRegistry.h"

#include <algorithm>

SensorWindowRegistry::SensorWindowRegistry(runtime::SensorRuntime& runtime, SensorWindowControl& windows)
    : runtime(runtime), windows(windows)
{
}

SensorWindowRegistry::~SensorWindowRegistry() = default;

const SensorEntry* SensorWindowRegistry::Find(const std::u16string& connectionId) const
{
    const auto found = sensors.find(connectionId);
    return found == sensors.end() ? nullptr : &found->second;
}

std::vector<std::u16string> SensorWindowRegistry::ConnectionIds() const
{
    std::vector<std::u16string> ids;
    ids.reserve(sensors.size());
    for (const auto& item : sensors) ids.push_back(item.first);
    return ids;
}

KinectWindow* SensorWindowRegistry::TakeWindow(const std::u16string& connectionId)
{
    const auto found = sensors.find(connectionId);
    if (found == sensors.end()) return nullptr;
    return std::exchange(found->second.window, nullptr);
}

void SensorWindowRegistry::OnSensorStatus(const char16_t* connectionId, runtime::SensorStatus status)
{
    if (!connectionId) return;
    const std::u16string id(connectionId);
    auto found = sensors.find(id);
    if (found == sensors.end()) {
        runtime::SensorReference sensor;
        if (runtime::Failed(runtime.OpenSensorById(connectionId, sensor.Put())) || !sensor) return;
        SensorEntry entry;
        entry.sensor = std::move(sensor);
        entry.serial = ++nextSerial;
        found = sensors.emplace(id, std::move(entry)).first;
    }

    SensorEntry& entry = found->second;
    if (status == runtime::kStatusReady) {
        ++entry.readyReports;
        // A second window for the same sensor would replace the first in the entry, and the registry could then
        // never close that first one; the running (or starting) window stays instead.
        if (!entry.wantsWindow && !entry.window) {
            entry.wantsWindow = true;
            wantedStarts.push_back(id);
        }
        StartWantedWindows();
        return;
    }

    entry.wantsWindow = false;
    if (KinectWindow* window = TakeWindow(id)) windows.CloseWithoutReport(window);
}

void SensorWindowRegistry::OnSensorDisconnected(const char16_t* connectionId)
{
    if (!connectionId) return;
    const auto found = sensors.find(connectionId);
    if (found == sensors.end()) return;
    // The entry leaves the map before the close, which lets other reports in; its sensor goes after the close.
    SensorEntry entry = std::move(found->second);
    sensors.erase(found);
    if (entry.window) windows.CloseWithoutReport(entry.window);
}

void SensorWindowRegistry::OnWindowClosed(const char16_t* connectionId, KinectWindow* window)
{
    if (!connectionId || !window) return;
    const auto found = sensors.find(connectionId);
    if (found != sensors.end() && found->second.window == window) {
        found->second.window = nullptr;
        // Nothing reopens a window that its user closed until the sensor reports ready again.
        found->second.wantsWindow = false;
        return;
    }
    // The window being started may end before its start is over; it is then never recorded.
    if (starting) endedDuringStart.push_back(window);
}

void SensorWindowRegistry::ShowAllWindows()
{
    std::vector<KinectWindow*> shown;
    for (const auto& item : sensors) {
        if (item.second.window) shown.push_back(item.second.window);
    }
    for (KinectWindow* window : shown) windows.Show(window, true);
}

void SensorWindowRegistry::HoldWindowStarts() { startsHeld = true; }

void SensorWindowRegistry::ResumeWindowStarts()
{
    startsHeld = false;
    StartWantedWindows();
}

void SensorWindowRegistry::StartWantedWindows()
{
    // A report handled while a window starts only records what it wants; the loop below follows it.
    if (starting || startsHeld || closing) return;
    starting = true;
    while (!wantedStarts.empty() && !closeRequested) {
        const std::u16string id = std::move(wantedStarts.front());
        wantedStarts.pop_front();
        StartSensorWindow(id);
    }
    starting = false;
    if (closeRequested) CloseAllNow();
}

void SensorWindowRegistry::StartSensorWindow(const std::u16string& id)
{
    const auto found = sensors.find(id);
    if (found == sensors.end() || !found->second.wantsWindow || found->second.window) return;
    const std::uint64_t serial = found->second.serial;
    const std::uint64_t readyBefore = found->second.readyReports;
    // A reference of the start's own: a report handled meanwhile may forget the sensor.
    const runtime::SensorReference sensor = found->second.sensor.Share();

    endedDuringStart.clear();
    const SensorWindowControl::Started started = windows.Start(sensor.Get());
    const bool endedAlready =
        started.window &&
        std::find(endedDuringStart.begin(), endedDuringStart.end(), started.window) != endedDuringStart.end();
    endedDuringStart.clear();

    const auto again = sensors.find(id);
    SensorEntry* entry = again != sensors.end() && again->second.serial == serial ? &again->second : nullptr;
    if (!started.running) {
        // A report that came meanwhile says why: not ready any more (nothing to do), or ready again, when the sensor
        // may well start now (the start-up saw the status in between).
        if (!entry || !entry->wantsWindow) return;
        if (entry->readyReports != readyBefore) {
            wantedStarts.push_back(id);
            return;
        }
        entry->wantsWindow = false;
        if (onWindowStartFailed) onWindowStartFailed(id.c_str());
        return;
    }
    if (endedAlready) {
        if (entry) entry->wantsWindow = false;
        return;
    }
    if (closeRequested || !entry || !entry->wantsWindow || entry->window) {
        // The window is no longer wanted: a report while it started said so, or the console is closing.
        windows.CloseWithoutReport(started.window);
        return;
    }
    entry->window = started.window;
    windows.Show(started.window, showNewWindows);
}

bool SensorWindowRegistry::CloseAllWindows()
{
    if (closing) return closed;
    if (starting) {
        closeRequested = true;
        return false;
    }
    CloseAllNow();
    return true;
}

void SensorWindowRegistry::CloseAllNow()
{
    closing = true;
    wantedStarts.clear();
    std::vector<KinectWindow*> closedWindows;
    for (auto& item : sensors) {
        // The windows are gone once this returns; nothing may reach them through the entries any more.
        if (KinectWindow* window = std::exchange(item.second.window, nullptr)) closedWindows.push_back(window);
        item.second.wantsWindow = false;
    }
    windows.CloseAllAndWait(closedWindows);
    closed = true;
}
