// The sensor window registry: every sensor that the runtime has reported and that could be opened, with its
// running window if it has one, and the decisions that start, show and close those windows. Portable: the windows
// themselves are reached through SensorWindowControl (SensorWindowThreads.h on Windows).
//
// Each report only records what the sensor's window should be; the windows then follow, one start at a time and in
// the order the reports came, so that after any burst of reports every sensor whose last status was ready has a
// window and no other sensor has one.
//
// Thread: the console thread only, so nothing is locked. Starting and closing a window wait for the window's
// thread, and the console thread handles its messages meanwhile, so every operation may be re-entered from inside
// SensorWindowControl: a report that comes while a window starts is recorded and followed once that start is over,
// and none of the operations keeps a map iterator across such a call.
#pragma once

#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class KinectWindow;

// What the registry asks of the sensor windows. The registry never dereferences a window: the window's own thread
// owns it and deletes it when it ends.
class SensorWindowControl {
public:
    struct Started {
        // Null when no thread could be started (nothing then reports back).
        KinectWindow* window = nullptr;
        // The start-up succeeded and the window runs. A window whose start-up failed ends on its own and reports.
        bool running = false;
    };

    // Constructs a window for the sensor, starts its thread and returns when its start-up is over, whatever the
    // outcome. The console keeps handling its messages meanwhile.
    virtual Started Start(runtime::Sensor* sensor) = 0;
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
    runtime::SensorReference sensor;
    // The running window, or null; not owned.
    KinectWindow* window = nullptr;
    // The last report was ready, and neither the user nor a failed start has ended its window since: the sensor
    // has a window, or one is being started or waits for its turn.
    bool wantsWindow = false;
    // Tells this entry from one made for the same id after a disconnection.
    std::uint64_t serial = 0;
    // Counts the ready reports: a start that failed while a newer one came is tried again.
    std::uint64_t readyReports = 0;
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
    // `window` has ended on its own (closed by the user, or its start-up failed). A report from a window that is no
    // longer the sensor's changes nothing.
    void OnWindowClosed(const char16_t* connectionId, KinectWindow* window);
    // The console has just been shown: every window started so far shows itself.
    void ShowAllWindows();
    // Until ResumeWindowStarts, reports are recorded but no window starts (the console is not shown yet).
    void HoldWindowStarts();
    void ResumeWindowStarts();
    // The console is closing: no window starts after this. True when every window thread has ended; false while a
    // window is being started, in which case the windows are closed as soon as it has started (Closed() tells).
    bool CloseAllWindows();
    bool Closed() const { return closed; }

    std::size_t SensorCount() const { return sensors.size(); }
    // The sensor's entry, or null; for the console's tests and its no-sensor notice.
    const SensorEntry* Find(const std::u16string& connectionId) const;
    // Connection ids in key order.
    std::vector<std::u16string> ConnectionIds() const;

    // Whether a new window shows itself as soon as it runs; the console sets it once it has shown itself.
    bool showNewWindows = false;
    // Told of every window whose start failed while its sensor was still wanted ready, with its connection id. A start
    // that fails because the sensor's status changed meanwhile is followed by that status's report instead.
    std::function<void(const char16_t* connectionId)> onWindowStartFailed;

private:
    // Starts the windows that reports asked for, one after the other, unless a start is under way already.
    void StartWantedWindows();
    // Starts one window for the entry and records it if the entry still wants it when the start is over.
    void StartSensorWindow(const std::u16string& connectionId);
    // Forgets the entry's window and returns it, or null.
    KinectWindow* TakeWindow(const std::u16string& connectionId);
    void CloseAllNow();

    runtime::SensorRuntime& runtime;
    SensorWindowControl& windows;
    // Ordered by UTF-16 code units, a prefix first.
    std::map<std::u16string, SensorEntry> sensors;
    // Connection ids whose window is to start, in report order; an id whose entry no longer wants a window is
    // skipped when its turn comes.
    std::deque<std::u16string> wantedStarts;
    std::uint64_t nextSerial = 0;
    bool startsHeld = false;
    bool starting = false;
    // Windows that reported their end while a start was under way, before the registry could record them.
    std::vector<KinectWindow*> endedDuringStart;
    bool closeRequested = false;
    bool closing = false;
    bool closed = false;
};
