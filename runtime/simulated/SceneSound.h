// What the microphone array hears of the scene: where the speaker is and what a voice sounds like.
#pragma once

#include "runtime/simulated/FrameSource.h"
#include "runtime/simulated/Scene.h"

#include <cstddef>
#include <cstdint>

namespace simulated {

// The beam and the source angle stay within +-50 degrees.
constexpr double kBeamLimit = 50.0 * 3.14159265358979 / 180.0;

// Sound-source angle (radians, positive to the sensor's right) and confidence of the scene at a moment.
void SoundSource(const ScenePose& pose, const Tilt& tilt, double* angle, double* confidence);

// Mono 16-bit samples at 16 kHz: a voice-like signal while somebody speaks, faint room noise otherwise. Sample n
// lies at n / 16000 seconds of scene time; the same scene gives the same samples.
void GenerateAudio(const Scene& scene, std::uint64_t firstSample, std::int16_t* out, std::size_t count);

}  // namespace simulated
