/*
 * Answers the program's questions about the beam and the sound source's angle from what the sensor
 * hears at that moment, treats both as unknown in the single-channel modes, and passes interface
 * queries on to the media-object side.
 */
#include "runtime/simulated/Audio.h"

#include "runtime/simulated/SimulatedSensor.h"

#include <cmath>

namespace simulated {

using namespace runtime;

AudioSourceImpl::AudioSourceImpl(SimSensor* owner) : sensor(owner) {}

// Defined here, where SimSensor is a complete type, because the member reference must be able to
// release it.
AudioSourceImpl::~AudioSourceImpl() = default;

std::uint32_t AudioSourceImpl::AddRef() { return ++refs; }

std::uint32_t AudioSourceImpl::Release()
{
    // The decrement's own result is tested, so just one thread can see zero and delete.
    std::uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
}

ResultCode AudioSourceImpl::QueryInterface(const InterfaceId& id, void** object)
{
    if (!object) return kPointer;
    *object = nullptr;
    return QueryAudioMediaInterface(*this, id, object);
}

ResultCode AudioSourceImpl::GetBeam(double* angle)
{
    if (!angle) return kPointer;
    if (!sensor->Connected()) return kDeviceNotConnected;
    double source, confidence;
    sensor->Hear(&source, &confidence);
    if (!ArrayMode(SystemMode())) confidence = 0;  // one microphone: the beam stays put
    std::lock_guard<std::mutex> lock(mutex);
    // The beam is steered in steps of 10 degrees towards whoever speaks and stays where it was in silence.
    if (confidence > 0) {
        constexpr double kStep = 10.0 * 3.14159265358979 / 180.0;
        // For example, 0.30 rad is 1.72 steps, which rounds to 2 and gives 0.349 rad (20 degrees).
        beam = std::round(source / kStep) * kStep;
    }
    *angle = beam;
    return kOk;
}

ResultCode AudioSourceImpl::GetPosition(double* angle, double* confidence)
{
    if (!angle || !confidence) return kPointer;
    if (!sensor->Connected()) return kDeviceNotConnected;
    sensor->Hear(angle, confidence);
    if (!ArrayMode(SystemMode())) {
        *angle = 0;
        *confidence = 0;
    }
    return kOk;
}

}  // namespace simulated
