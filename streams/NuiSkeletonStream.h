// The skeleton stream: enables tracking with the window's settings, takes and smooths each skeleton frame, hands it
// to both image views and to the recorder, and in every frame tells the runtime which (at most two) people to track
// in full, by the chooser mode of the menu. Also the projection of a skeleton point into the depth picture.
//
// Portable. Thread: the sensor window thread (see NuiStream.h).
#pragma once

#include "streams/NuiStream.h"
#include "streams/SkeletonFrameSink.h"

#include <cstdint>
#include <map>

// Chooser modes: who the program asks the runtime to track.
constexpr std::int32_t kChooseDefault = 0;
constexpr std::int32_t kChooseClosest1 = 1;
constexpr std::int32_t kChooseClosest2 = 2;
constexpr std::int32_t kChooseSticky1 = 3;
constexpr std::int32_t kChooseSticky2 = 4;
constexpr std::int32_t kChooseMostActive1 = 5;
constexpr std::int32_t kChooseMostActive2 = 6;

// A skeleton-space point as a pixel of a depth picture and its depth in the form the depth-to-colour mapping takes.
struct DepthPoint {
    std::int32_t x;
    std::int32_t y;
    // Millimetres shifted left by 3, low 16 bits.
    std::uint16_t packedDepth;
};

// x, y, z in metres, z the distance from the sensor; resolution codes 0 to 3 (another code gives a picture of 0 x 0).
// A point at z 0 (or less) projects to (0, 0, 0).
DepthPoint ProjectSkeletonPoint(std::int32_t resolution, float x, float y, float z);

// How much one person has moved lately, for the most-active modes.
struct ActivityRecord {
    // Present in the current frame.
    bool seen;
    std::uint32_t trackingId;
    // Sum of the frame-to-frame changes of velocity, decaying by 2 % a frame.
    float activityLevel;
    // Position in the previous frame.
    runtime::Vector4 lastPosition;
    // Position change between the two previous frames; w stays 0.
    runtime::Vector4 lastMovement;
};

class NuiSkeletonStream : public NuiStream {
public:
    explicit NuiSkeletonStream(runtime::Sensor* sensor) : NuiStream(sensor) {}
    // The views no longer draw this stream's frame.
    ~NuiSkeletonStream() override;

    void HandleFrameEvent() override;
    // Restarts tracking when the flag changes: pausing disables it and clears both overlays.
    void SetPaused(bool pause) override;
    // Applies the tracking settings: disabled while paused, otherwise enabled with the flags of chooserMode,
    // nearRange and seated. E_FAIL when the sensor was initialised without skeletons or player indices.
    runtime::ResultCode Start() override;

    // The frame record, until the recording step takes it.
    runtime::SkeletonFrame* latest = nullptr;
    bool nearRange = false;
    bool seated = false;
    // The pair kept by the sticky modes between frames.
    std::uint32_t stickyIds[2] = {0, 0};
    std::int32_t chooserMode = kChooseDefault;
    runtime::SkeletonFrame frame{};
    FrameGaps gaps;
    // The second view; the sensor window sets it. Not owned.
    StreamView* depthViewer = nullptr;
    // Gets every frame taken, after smoothing; not owned. The sensor window sets it before its thread starts.
    SkeletonFrameSink* frameSink = nullptr;
    // Keyed by tracking id taken as signed, in ascending order.
    std::map<std::int32_t, ActivityRecord> activity;

private:
    // Both views drop (skeletons null) or take (this frame) their overlay.
    void ShowSkeletons(const runtime::SkeletonFrame* skeletons);
    void ChooseClosest(std::uint32_t chosen[2]) const;
    void ChooseSticky(std::uint32_t chosen[2]);
    void ChooseMostActive(std::uint32_t chosen[2]);
};
