// The animated room as a sensor's frame source: each stream's frames fall due at whole periods of the sensor's
// clock and show the scene's pose at that moment (Scene.h), rendered into depth, colour, infrared or Bayer pictures
// (Render.h) and skeleton frames (Skeleton.h). The microphone array hears whoever speaks in it.
//
// Threads as in FrameSource.h: the renderers, the tracker and the last pose belong to the producing thread; the
// smoother has a lock of its own; Hear and Listen only read the scene, which never changes.
#pragma once

#include "runtime/simulated/FrameSource.h"
#include "runtime/simulated/Render.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/Skeleton.h"

#include <cstdint>
#include <mutex>

namespace simulated {

class SceneSource final : public FrameSource {
public:
    SceneSource(std::uint32_t seed, int people);

    void Start(double sensorMs) override;
    bool Offers(StreamKind kind, const ImageFormat& format) override;
    void Open(StreamKind kind, const ImageFormat* format, double sensorMs) override;
    std::optional<double> NextDueMs(StreamKind kind) const override;
    std::optional<double> EndMs() const override;
    FrameTicket Take(StreamKind kind, double nowMs) override;
    bool Fill(const FrameRequest& request, const FrameBuffers& out) override;
    void Smooth(runtime::SkeletonFrame& frame, const runtime::SmoothParameters& parameters) override;
    void Hear(double sensorMs, float tiltDegrees, double* angle, double* confidence) override;
    void Listen(std::uint64_t first, std::int16_t* out, std::size_t count) override;
    std::optional<float> FixedTilt() const override;

private:
    // One stream's place in time: its next frame and its frame numbers, which go on across opens.
    struct Schedule {
        double periodMs = 0;
        double nextDueMs = 0;
        std::uint32_t frameNumber = 0;
    };

    // The scene's time, in seconds, at a moment of the sensor's clock.
    static double SceneSeconds(double sensorMs);
    const ScenePose& PoseAt(double sensorMs);
    void FillDepth(const FrameRequest& request, const ScenePose& scenePose, const Tilt& tilt, const FrameBuffers& out);
    void FillColor(const FrameRequest& request, const ScenePose& scenePose, const Tilt& tilt, std::uint8_t* out);

    const std::uint32_t seed;
    const Scene scene;
    Schedule schedules[3];

    // The producing thread's.
    Renderer colorRenderer;
    Renderer depthRenderer;
    SkeletonTracker tracker;
    ScenePose pose;
    double poseMs = -1;
    ColorLookup lookup;
    std::uint32_t lookupVersion = 0;

    std::mutex smoothMutex;
    SkeletonSmoother smoother;
};

}  // namespace simulated
