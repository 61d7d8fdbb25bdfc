// The sensor window registry: every sensor that the runtime has reported and that could be opened, with its
// running window if it has one, and the decisions that start, show and close those windows. Portable: the windows
// themselves are reached through SensorWindowControl (SensorWindowThreads.h on Windows).
//
// Thread: the console thread only, so nothing is locked. Closing a window waits for the window's thread, and the
// console thread handles messages sent to it meanwhile, so every operation may be re-entered from inside
// SensorWindowControl; none keeps a map iterator across such a call.
#pragma once

#include "runtime/SensorRuntime.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class KinectWindow;

// What the registry asks of the sensor windows. The registry never dereferences a window: the window's own thread
// owns it and deletes it when it ends.
class SensorWindowControl {
public:
    // Constructs a window for the sensor, starts its thread and returns when its start-up is over, whatever the
    // outcome; null when no thread could be started.
    virtual KinectWindow* Start(runtime::Sensor* sensor) = 0;
    // Asks the window to show itself (`show` true) or to do nothing (false).
    virtual void Show(KinectWindow* window, bool show) = 0;
    // Closes the window so that it reports nothing back; returns when its close path has run.
    virtual void CloseWithoutReport(KinectWindow* window) = 0;
    // Hides the windows at once and closes them without reports; returns when every window thread that was ever
    // started has ended.
    virtual void CloseAllAndWait(const std::vector<KinectWindow*>& windows) = 0;

protected:
    ~SensorWindowControl() = default;
};

struct SensorEntry {
    // One reference, opened by connection id and released when the entry goes.
    runtime::Sensor* sensor = nullptr;
    // The running window, or null; not owned.
    KinectWindow* window = nullptr;
};

class SensorWindowRegistry {
public:
    SensorWindowRegistry(runtime::SensorRuntime& runtime, SensorWindowControl& windows);
    // Releases every sensor reference.
    ~SensorWindowRegistry();
    SensorWindowRegistry(const SensorWindowRegistry&) = delete;
    SensorWindowRegistry& operator=(const SensorWindowRegistry&) = delete;

    // A status report other than "Disconnected". Status 0 starts a window unless the sensor has one running.
    void OnSensorStatus(const char16_t* connectionId, runtime::SensorStatus status);
    // A "Disconnected" report: the window closes and the sensor is forgotten.
    void OnSensorDisconnected(const char16_t* connectionId);
    // The sensor's window has ended on its own (closed by the user, or its start-up failed).
    void OnWindowClosed(const char16_t* connectionId);
    // The console has just been shown: every window started so far shows itself.
    void ShowAllWindows();
    // The console is closing: returns when every window thread has ended. No window starts after this.
    void CloseAllWindows();
    KinectWindow* StartSensorWindow(runtime::Sensor* sensor);

    std::size_t SensorCount() const { return sensors.size(); }
    // The sensor's entry, or null; for the console's tests and its no-sensor notice.
    const SensorEntry* Find(const std::u16string& connectionId) const;
    // Connection ids in key order.
    std::vector<std::u16string> ConnectionIds() const;

    // Whether a new window shows itself as soon as it runs; the console sets it once it has shown itself.
    bool showNewWindows = false;

private:
    // Forgets the entry's window and returns it, or null.
    KinectWindow* TakeWindow(const std::u16string& connectionId);

    runtime::SensorRuntime& runtime;
    SensorWindowControl& windows;
    // Ordered by UTF-16 code units, a prefix first.
    std::map<std::u16string, SensorEntry> sensors;
    bool closing = false;
};
