// Small vector and quaternion arithmetic for the simulated scene.
#pragma once

#include <cmath>
#include <cstdint>

namespace simulated {

constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// A vector shorter than 1e-9 comes back as zero instead of being divided by almost nothing, so the
// result is not unit length in that case.
inline Vec3 Normalised(Vec3 a)
{
    float length = Length(a);
    return length > 1e-9f ? a * (1.0f / length) : Vec3{0, 0, 0};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float SmoothStep(float t)
{
    t = Clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Unit quaternion x, y, z, w.
struct Quat {
    float x = 0;
    float y = 0;
    float z = 0;
    // With w at 1 a default quaternion is the identity rotation.
    float w = 1;
};

// The order counts: a * b turns by b first, then by a.
inline Quat operator*(Quat a, Quat b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// This is the inverse only for a unit quaternion.
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat NormalisedQuat(Quat q)
{
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Too short to carry a direction, so the identity is returned.
    if (n < 1e-12f) return {};
    float s = 1.0f / n;
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}

// Rotation matrix with the given columns (each a unit vector, right-handed) to a quaternion.
inline Quat QuatFromAxes(Vec3 xAxis, Vec3 yAxis, Vec3 zAxis)
{
    float m00 = xAxis.x, m01 = yAxis.x, m02 = zAxis.x;
    float m10 = xAxis.y, m11 = yAxis.y, m12 = zAxis.y;
    float m20 = xAxis.z, m21 = yAxis.z, m22 = zAxis.z;
    Quat q;
    // Each branch takes the root for a component that is safely away from zero and divides by it;
    // s is four times that component. The identity has trace 3, so s is 4 and w is 1. A half turn
    // about x has trace -1 and takes the next branch, giving x = 1.
    float trace = m00 + m11 + m22;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    // q and -q are the same rotation; keeping w non-negative picks one of them.
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    return NormalisedQuat(q);
}

// Deterministic pseudo-random numbers: a SplitMix64 step and hashes of integers.
inline std::uint64_t Mix64(std::uint64_t v)
{
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

inline std::uint32_t Hash32(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0)
{
    return static_cast<std::uint32_t>(Mix64((static_cast<std::uint64_t>(a) << 32) ^ Mix64(b ^ (static_cast<std::uint64_t>(c) << 20))));
}

// Uniform in [0, 1).
inline float HashUnit(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0)
{
    // Keeps 24 bits, as many as a float holds exactly. The largest result is 16777215 / 16777216;
    // with more bits, rounding could reach 1.
    return static_cast<float>(Hash32(a, b, c) >> 8) * (1.0f / 16777216.0f);
}

// The same seed gives the same sequence. Next changes the state without a lock, so an instance
// should not be shared between threads.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t Next()
    {
        state += 0x9E3779B97F4A7C15ull;
        return Mix64(state);
    }
    float Unit() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

private:
    std::uint64_t state;
};

}  // namespace simulated
