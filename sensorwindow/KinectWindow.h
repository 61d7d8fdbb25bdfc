// One sensor's window: the colour and depth views with the skeletons over both, the four tab panels, the camera
// settings dialogs, and every object that belongs to the sensor.
//
// Threads: constructed on the console thread by the registry; from SensorWindowThread on, the sensor window thread
// owns the object and deletes it when it ends. The event thread only waits and sends WM_STREAM_EVENT and
// WM_TIMER_EVENT; the writer thread(s) drain the recorder. Everything else is touched only on the window thread.
#pragma once

#include "panels/SensorPanels.h"
#include "recording/DataSaver.h"
#include "recording/SaverViewer.h"
#include "runtime/SensorRuntime.h"
#include "sensorwindow/NuiViewer.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/NuiStream.h"
#include "streams/NuiStreamViewer.h"

#include <atomic>
#include <vector>

// The targets of the menu commands.
struct CommandContext {
    runtime::Sensor* sensor = nullptr;
    NuiStreamViewer* colorView = nullptr;
    NuiStreamViewer* depthView = nullptr;
    NuiColorStream* colorStream = nullptr;
    NuiDepthStream* depthStream = nullptr;
    NuiSkeletonStream* skeletonStream = nullptr;
    CameraColorSettingsViewer* colorSettingsDialog = nullptr;
    CameraExposureSettingsViewer* exposureSettingsDialog = nullptr;
};

class KinectWindow final : public NuiViewer {
public:
    // On the console thread. Adds one reference to the sensor.
    KinectWindow(HINSTANCE moduleHandle, HWND consoleWindow, runtime::Sensor* sensor);

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // The sensor window thread's routine; its argument is the window, which it owns and deletes.
    static DWORD WINAPI SensorWindowThread(LPVOID window) noexcept;

    // Set by the registry: the thread running SensorWindowThread, and the event the thread sets when its start-up
    // is over, whatever its outcome.
    HANDLE windowThread = nullptr;
    HANDLE startedEvent = INVALID_HANDLE_VALUE;
    // Receives WM_SENSOR_WINDOW_CLOSED when the thread ends; the registry clears it when it wants no report.
    std::atomic<HWND> consoleWindow;

private:
    ~KinectWindow();

    bool InitializeSensor();
    bool CreateWindows();
    bool SetUpCameraDialogs();
    bool CreateTabControl();
    void PrepareMenu();
    void StartData();
    int RunMessageLoop();
    void StartWriterThreads();
    void StopWriterThreads();
    void JoinWriterThreads();
    void DestroyAfterFailedStart();
    void TearDown();

    void LayOut();
    void OnTabNotify(const NMHDR* notification);
    void ShowSensorWindow();
    void RecordStreamFrames();
    void TimerStep();
    void ClosePath(WPARAM wParam);

    static DWORD WINAPI EventThread(LPVOID window) noexcept;
    static DWORD WINAPI WriterThread(LPVOID window) noexcept;

    HINSTANCE moduleHandle;
    HWND tabControl = nullptr;
    HANDLE frameTimer = nullptr;
    HANDLE eventThread = nullptr;
#ifdef PAVORET_SEPARATE_WRITERS
    HANDLE depthWriterThread = nullptr;
    HANDLE colorWriterThread = nullptr;
    HANDLE skeletonWriterThread = nullptr;
    HANDLE depthWriterStopEvent = INVALID_HANDLE_VALUE;
    HANDLE colorWriterStopEvent = INVALID_HANDLE_VALUE;
    HANDLE skeletonWriterStopEvent = INVALID_HANDLE_VALUE;
#else
    HANDLE writerThread = nullptr;
    HANDLE writerStopEvent = INVALID_HANDLE_VALUE;
#endif
    HANDLE stopEvent = INVALID_HANDLE_VALUE;
    // What each writer thread runs: the window, the kinds it writes and the stop event it ends by.
    struct WriterJob {
        KinectWindow* window = nullptr;
        unsigned kinds = 0;
        HANDLE stopEvent = nullptr;
    };
    WriterJob writerJobs[3];
    // Set by the close path: from then on nothing more is queued, so the writers' final drain is bounded.
    bool closing = false;
    CommandContext* commandContext = nullptr;
    NuiStreamViewer* colorView = nullptr;
    NuiStreamViewer* depthView = nullptr;
    NuiAudioViewer* audioPanel = nullptr;
    NuiAccelerometerViewer* accelerometerPanel = nullptr;
    NuiTiltAngleViewer* tiltPanel = nullptr;
    NuiViewer* currentPanel = nullptr;
    SaverViewer* recordingPanel = nullptr;
    CameraColorSettingsViewer* colorSettingsDialog = nullptr;
    CameraExposureSettingsViewer* exposureSettingsDialog = nullptr;
    bool cameraSettingsAvailable = true;
    NuiColorStream* colorStream = nullptr;
    NuiDepthStream* depthStream = nullptr;
    NuiSkeletonStream* skeletonStream = nullptr;
    AudioCapture* audioCapture = nullptr;
    AccelerometerReader* accelerometerReader = nullptr;
    runtime::Sensor* sensor = nullptr;
    std::vector<NuiViewer*> allViewers;
    std::vector<NuiViewer*> tabPanels;
    std::vector<CameraSettingsViewer*> cameraDialogs;
    DataSaver* recorder = nullptr;
};
