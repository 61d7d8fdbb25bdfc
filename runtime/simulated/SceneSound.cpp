/*
 * Works out what would be heard of a scene: the direction of the speaker with a confidence, and
 * samples of a synthetic voice over faint noise. Neither function keeps state between calls. A
 * sample follows from its number and the scene alone, so audio generated in pieces of any size
 * joins without a seam.
 */
#include "runtime/simulated/SceneSound.h"

#include <cmath>

namespace simulated {

using namespace runtime;

void SoundSource(const ScenePose& pose, const Tilt& tilt, double* angle, double* confidence)
{
    *angle = 0;
    *confidence = 0;
    // A negative index means that nobody speaks; the zeros set above are then the answer.
    if (pose.speaker < 0) return;
    const PersonPose& speaker = pose.people[static_cast<std::size_t>(pose.speaker)];
    Vec3 head = tilt.ToCamera(speaker.joints[kJointHead]);
    // The angle is measured from the camera's forward axis: a head at x = 1, z = 2 gives about
    // 0.46 radians, or 27 degrees.
    double a = std::atan2(static_cast<double>(head.x), static_cast<double>(head.z));
    *angle = a > kBeamLimit ? kBeamLimit : (a < -kBeamLimit ? -kBeamLimit : a);
    // Confidence swells with each syllable of the speech.
    double syllable = 0.5 + 0.5 * std::sin(pose.seconds * 2.0 * 3.14159265358979 * 3.7);
    *confidence = 0.55 + 0.4 * syllable;
}

void GenerateAudio(const Scene& scene, std::uint64_t firstSample, std::int16_t* out, std::size_t count)
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr std::uint64_t kBlock = 160;  // who speaks is decided every 10 ms
    ScenePose pose;
    // No sample number divided by 160 reaches this value, so the first pass fetches a pose.
    std::uint64_t block = ~0ull;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t n = firstSample + i;
        if (n / kBlock != block) {
            block = n / kBlock;
            // The pose is taken at the block's start, not at the first sample asked for: sample
            // 170 uses the pose of sample 160, at 0.01 s, wherever the buffer begins.
            scene.PoseAt(static_cast<double>(block * kBlock) / kAudioSampleRate, pose);
        }
        double t = static_cast<double>(n) / kAudioSampleRate;
        double noise = (HashUnit(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n >> 32), 0xA0D10u) - 0.5) * 60.0;
        double value = noise;
        if (pose.speaker >= 0) {
            // Harmonics of a voice whose pitch drifts a little, shaped by vowels that change with each syllable
            // and by a syllable envelope of about four per second.
            double base = 110.0 + 25.0 * static_cast<double>(pose.speaker) + 40.0 * static_cast<double>(scene.Seed() % 3u);
            // The phase is the integral of the pitch, which keeps the wave continuous while the
            // pitch swings by 5 percent: a base of 110 Hz moves between 104.5 and 115.5 Hz.
            double phase = kTwoPi * base * (t - 0.05 / (kTwoPi * 0.7) * std::cos(kTwoPi * 0.7 * t));
            double syllables = std::sin(kTwoPi * 3.7 * t);
            double envelope = syllables > 0 ? syllables : 0;
            auto vowel = static_cast<std::uint32_t>(t * 3.7 * 2.0);
            double formant = 2.0 + 4.0 * HashUnit(vowel, static_cast<std::uint32_t>(pose.speaker), 0xF0u);
            double voice = 0;
            for (int k = 1; k <= 10; ++k) {
                double distance = (static_cast<double>(k) - formant) / 1.5;
                double weight = std::exp(-distance * distance) + 0.25 / static_cast<double>(k);
                voice += weight * std::sin(static_cast<double>(k) * phase);
            }
            value += 4200.0 * envelope * voice;
        }
        // Clamp first, because converting a double outside the 16-bit range is undefined.
        if (value > 32767) value = 32767;
        if (value < -32768) value = -32768;
        out[i] = static_cast<std::int16_t>(value);
    }
}

}  // namespace simulated
