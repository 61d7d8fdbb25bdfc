// One sensor's window: the colour and depth views with the skeletons over both, the four tab panels, the camera
// settings dialogs, and every object that belongs to the sensor.
//
// Threads: constructed on the console thread by the registry; from SensorWindowThread on, the sensor window thread
// owns the object and deletes it when it ends. The event thread only waits and sends WM_STREAM_EVENT and
// WM_TIMER_EVENT; the writer thread(s) drain the recorder. Everything else is touched only on the window thread.
// sensorwindow/README.md shows who sends, posts and waits.
#pragma once

#include "panels/ReplayViewer.h"
#include "panels/SensorPanels.h"
#include "platform/KernelHandle.win32.h"
#include "live/SkeletonOsc.h"
#include "recording/DataSaver.h"
#include "recording/SaverViewer.h"
#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "sensorwindow/KernelObjects.h"
#include "sensorwindow/WindowLayout.h"
#include "sensorwindow/WindowPlacement.win32.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/NuiStream.h"
#include "streams/NuiStreamViewer.h"
#include "ui/NuiViewer.h"

#include <memory>
#include <vector>

// The targets of the menu commands. The pointers are the window's members, which outlive the context.
struct CommandContext {
    runtime::SensorReference sensor;
    NuiStreamViewer* colorView = nullptr;
    NuiStreamViewer* depthView = nullptr;
    NuiColorStream* colorStream = nullptr;
    NuiDepthStream* depthStream = nullptr;
    NuiSkeletonStream* skeletonStream = nullptr;
    CameraColorSettingsViewer* colorSettingsDialog = nullptr;
    CameraExposureSettingsViewer* exposureSettingsDialog = nullptr;
};

// How a window's start-up went, for the thread that started it and waits for `startedEvent`. The window thread
// writes it before it sets the event and never touches it afterwards, so it may live with the waiting thread,
// which reads it without reaching into the window (which may already be ending by then).
struct WindowStart {
    HANDLE startedEvent = nullptr;
    // The window's dialog, null after a failed start-up.
    HWND dialog = nullptr;
    bool running = false;
};

class KinectWindow final : public NuiViewer {
public:
    // On the console thread. Takes a reference of its own to the sensor, and one for each of its members that
    // reach the sensor.
    KinectWindow(HINSTANCE moduleHandle, HWND consoleWindow, runtime::Sensor* sensor,
                 KernelObjects& kernel = SystemKernelObjects());
    // Tears everything down in the order the members depend on each other. The window thread deletes its window
    // when it ends; a window whose thread never started is deleted by whoever constructed it.
    ~KinectWindow();

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // On the console thread, before the window's thread starts: every skeleton frame the window takes also goes to
    // `sender` (shared by the windows, outliving them), with the sensor's id.
    void SendSkeletonsTo(live::SkeletonOscSender* sender);

    // The sensor window thread's routine; its argument is the window, which it owns and deletes.
    static DWORD WINAPI SensorWindowThread(LPVOID window) noexcept;

    // Set by the registry before the thread runs: where the start-up reports, and the thread running
    // SensorWindowThread, which the registry owns, waits for and closes.
    WindowStart* start = nullptr;
    platform::BorrowedHandle windowThread;

private:
    bool InitializeSensor();
    bool CreateWindows();
    bool SetUpCameraDialogs();
    bool CreateTabControl();
    void PrepareMenu();
    void StartData();
    int RunMessageLoop();
    bool StartEventThread();
    bool StartWriterThreads();
    void StopWriterThreads();
    void JoinWriterThreads();
    void ShowWriterUnavailable();
    void DestroyAfterFailedStart();

    void LayOut();
    void OnTabNotify(const NMHDR* notification);
    void ShowSensorWindow();
    // Camera dialogs that are open stay above the window.
    void KeepCameraDialogsAbove();
    void RecordStreamFrames();
    void TimerStep();
    // A key for the replay's transport, pressed in this window: handed to the "Replay" tab, and true, unless a text
    // box or a list has the focus (the key is theirs) or the window replays nothing.
    bool TakeTransportKey(const MSG& message);
    void ShowReplayState();
    void ClosePath(WPARAM wParam);

    static DWORD WINAPI EventThread(LPVOID window) noexcept;
    static DWORD WINAPI WriterThread(LPVOID window) noexcept;

    // What the event thread waits on and whom it tells. Filled on the window thread before the event thread starts
    // and left alone until it has ended, so the event thread reads nothing that the window thread writes meanwhile.
    struct EventSources {
        HWND dialog = nullptr;
        HANDLE handles[5] = {};
        bool isFrame[5] = {};
        DWORD count = 0;
    };

    // One writer thread: the kinds it writes and the stop event it ends by.
    struct Writer {
        KinectWindow* window = nullptr;
        unsigned kinds = 0;
        platform::UniqueHandle stopEvent;
        platform::UniqueHandle thread;
    };

    HINSTANCE moduleHandle;
    HWND tabControl = nullptr;
    // Receives WM_SENSOR_WINDOW_CLOSED when the thread ends; null when nothing is to be reported. Window thread
    // only: a close that wants no report says so in its WM_CLOSE.
    HWND consoleWindow;
    KernelObjects& kernel;
    platform::UniqueHandle frameTimer;
    platform::UniqueHandle stopEvent;
    platform::UniqueHandle eventThread;
    EventSources eventSources;
#ifdef PAVORET_SEPARATE_WRITERS
    // Skeleton, colour, depth: started in this order, joined in the other.
    static constexpr int kWriterCount = 3;
#else
    static constexpr int kWriterCount = 1;
#endif
    Writer writers[kWriterCount];
    // Every writer thread runs; without them nothing is recorded, since nothing would take the frames.
    bool writersRunning = false;
    // Set by the close path: from then on nothing more is queued, so the writers' final drain is bounded.
    bool closing = false;
    // The sensor's initialise succeeded: every way out shuts it down again.
    bool sensorInitialized = false;
    bool cameraSettingsAvailable = true;

    runtime::SensorReference sensor;
    std::unique_ptr<NuiStreamViewer> colorView;
    std::unique_ptr<NuiStreamViewer> depthView;
    std::unique_ptr<NuiAudioViewer> audioPanel;
    std::unique_ptr<NuiAccelerometerViewer> accelerometerPanel;
    std::unique_ptr<NuiTiltAngleViewer> tiltPanel;
    std::unique_ptr<SaverViewer> recordingPanel;
    // Only for a sensor that replays a recorded run: the fifth tab, "Replay".
    std::unique_ptr<ReplayViewer> replayPanel;
    std::unique_ptr<CameraColorSettingsViewer> colorSettingsDialog;
    std::unique_ptr<CameraExposureSettingsViewer> exposureSettingsDialog;
    std::unique_ptr<NuiColorStream> colorStream;
    std::unique_ptr<NuiDepthStream> depthStream;
    std::unique_ptr<NuiSkeletonStream> skeletonStream;
    std::unique_ptr<AudioCapture> audioCapture;
    std::unique_ptr<AccelerometerReader> accelerometerReader;
    std::unique_ptr<DataSaver> recorder;
    std::unique_ptr<live::SensorSkeletonFeed> skeletonFeed;
    std::unique_ptr<CommandContext> commandContext;
    // Not owned: the tab panel shown now, and lists of the members above.
    NuiViewer* currentPanel = nullptr;
    std::vector<NuiViewer*> allViewers;
    std::vector<NuiViewer*> tabPanels;
    // The height the tab panels are laid out with (MeasureTabPanelHeight), once they exist.
    int tabPanelHeight = kTabPanelHeight;
    // The window's scroll bars, when it is too small for its views and the right column.
    WindowScroller scroller;
    std::vector<CameraSettingsViewer*> cameraDialogs;
};

// A sensor window handed to a thread of its own, as whoever started it keeps it.
struct StartedWindow {
    // Only a key once the thread runs: the window may have ended and been deleted.
    KinectWindow* window = nullptr;
    // Empty when no thread could be started; the window has then been destroyed already.
    platform::UniqueHandle thread;
    // The window's dialog as its start-up reported it; null after a failed start-up. From then on only the window's
    // close path changes its own copy, on its thread.
    HWND dialog = nullptr;
    bool running = false;
};

// Hands the window to a thread of its own and returns once its start-up is over, whatever the outcome. The calling
// thread goes on handling its messages meanwhile, so what the window sends after its start-up (its report, when
// that failed or it was closed at once) is handled already, and the window may have ended when this returns.
StartedWindow StartWindowThread(std::unique_ptr<KinectWindow> window, KernelObjects& kernel);
