// Thread: the console thread (see SensorWindowRegistry.h).
#include "app/SensorWindowRegistry.h"

SensorWindowRegistry::SensorWindowRegistry(runtime::SensorRuntime& runtime, SensorWindowControl& windows)
    : runtime(runtime), windows(windows)
{
}

SensorWindowRegistry::~SensorWindowRegistry()
{
    for (auto& [id, entry] : sensors) {
        if (entry.sensor) entry.sensor->Release();
        entry.sensor = nullptr;
        entry.window = nullptr;
    }
    sensors.clear();
}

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
    KinectWindow* window = found->second.window;
    found->second.window = nullptr;
    return window;
}

void SensorWindowRegistry::OnSensorStatus(const char16_t* connectionId, runtime::SensorStatus status)
{
    if (!connectionId) return;
    const std::u16string id(connectionId);
    auto found = sensors.find(id);
    if (found == sensors.end()) {
        runtime::Sensor* sensor = nullptr;
        if (runtime::Failed(runtime.OpenSensorById(connectionId, &sensor)) || !sensor) return;
        found = sensors.emplace(id, SensorEntry{sensor, nullptr}).first;
    }

    if (status == runtime::kStatusReady) {
        // A second window for the same sensor would replace the first in the entry, and the registry could then
        // never close that first one; the running window stays instead.
        if (found->second.window || closing) return;
        // The entry's reference is held for the start, so the sensor cannot go (and its address be reused) even
        // if a report handled meanwhile forgets the sensor.
        runtime::Sensor* sensor = found->second.sensor;
        sensor->AddRef();
        KinectWindow* window = StartSensorWindow(sensor);
        const auto again = sensors.find(id);
        const bool stillWanted =
            !closing && again != sensors.end() && again->second.sensor == sensor && !again->second.window;
        sensor->Release();
        if (!stillWanted) {
            if (window) windows.CloseWithoutReport(window);
            return;
        }
        again->second.window = window;
        return;
    }

    if (KinectWindow* window = TakeWindow(id)) windows.CloseWithoutReport(window);
}

void SensorWindowRegistry::OnSensorDisconnected(const char16_t* connectionId)
{
    if (!connectionId) return;
    const auto found = sensors.find(connectionId);
    if (found == sensors.end()) return;
    const SensorEntry entry = found->second;
    sensors.erase(found);
    if (entry.window) windows.CloseWithoutReport(entry.window);
    if (entry.sensor) entry.sensor->Release();
}

void SensorWindowRegistry::OnWindowClosed(const char16_t* connectionId)
{
    if (!connectionId) return;
    TakeWindow(connectionId);
}

void SensorWindowRegistry::ShowAllWindows()
{
    std::vector<KinectWindow*> shown;
    for (const auto& item : sensors) {
        if (item.second.window) shown.push_back(item.second.window);
    }
    for (KinectWindow* window : shown) windows.Show(window, true);
}

void SensorWindowRegistry::CloseAllWindows()
{
    closing = true;
    std::vector<KinectWindow*> closed;
    for (auto& item : sensors) {
        if (item.second.window) closed.push_back(item.second.window);
        // The windows are gone once this returns; nothing may reach them through the entries any more.
        item.second.window = nullptr;
    }
    windows.CloseAllAndWait(closed);
}

KinectWindow* SensorWindowRegistry::StartSensorWindow(runtime::Sensor* sensor)
{
    KinectWindow* window = windows.Start(sensor);
    if (window) windows.Show(window, showNewWindows);
    return window;
}
