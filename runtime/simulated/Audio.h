// The microphone array as the program sees it: the audio source, its beam and the sound source's angle, from what
// the sensor hears (its frame source: SceneSound.h for the scene).
#pragma once

#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "runtime/simulated/FrameSource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace simulated {

class SimSensor;


class AudioSourceImpl final : public runtime::AudioSource {
public:
    explicit AudioSourceImpl(SimSensor* sensor);
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    runtime::ResultCode QueryInterface(const runtime::InterfaceId& id, void** object) override;
    runtime::ResultCode GetBeam(double* angle) override;
    runtime::ResultCode GetPosition(double* angle, double* confidence) override;

    SimSensor* Sensor() const { return sensor.Get(); }

    // The voice-capture processing's system mode (set through the media object's property store): the array modes
    // steer the beam and locate the source; the single-channel modes do neither.
    int SystemMode() const { return systemMode.load(); }
    void SetSystemMode(int mode) { systemMode.store(mode); }
    static bool ArrayMode(int mode) { return mode >= kArrayOnlyAdaptive && mode <= kArrayAndEchoCancellationOptibeam; }
    static constexpr int kSingleChannelEchoCancellation = 0;
    static constexpr int kArrayOnlyAdaptive = 1;
    static constexpr int kArrayOnlyOptibeam = 2;
    static constexpr int kArrayAndEchoCancellationOptibeam = 4;
    static constexpr int kSingleChannelNoiseSuppression = 5;

    // The one media object of this source (Windows): created on the first query, forgotten when it goes.
    std::mutex& MediaMutex() { return mediaMutex; }
    void*& MediaSlot() { return media; }

private:
    ~AudioSourceImpl();
    std::atomic<std::uint32_t> refs{1};
    std::mutex mutex;
    const runtime::Reference<SimSensor> sensor;
    double beam = 0;
    std::atomic<int> systemMode{kArrayOnlyOptibeam};
    std::mutex mediaMutex;
    void* media = nullptr;
};

// The media-object side of the audio source (Windows); elsewhere there is none and this answers kNoInterface.
runtime::ResultCode QueryAudioMediaInterface(AudioSourceImpl& source, const runtime::InterfaceId& id, void** object);

}  // namespace simulated
