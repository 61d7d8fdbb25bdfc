// A replay's own clock: when, on the sensor's clock, a recorded run's frames fall due. The run's first frame falls
// due at the start; recorded time passes `speed` times as fast as the sensor's; with `loop` the run starts again one
// pass (`spanMs`: from its first frame to a frame's period after its last) after it started, for ever, and without
// it the run ends after one pass. A producer that falls behind delays the clock, so that the rest of the run comes
// later rather than being left out.
//
// Used by one replay source under its sensor's mutex.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace simulated {

// A moment of the run: the pass (always 0 without loop) and the recorded milliseconds since the pass began.
struct ReplayPlace {
    std::uint64_t pass = 0;
    double atMs = 0;
};

class ReplayClock {
public:
    ReplayClock(double spanMs, double speed, bool loop) : spanMs(spanMs), speed(speed), loop(loop) {}

    // The run's first frame falls due at `sensorMs`.
    void Start(double sensorMs) { startMs = sensorMs; }
    // Everything still to come falls due `milliseconds` later.
    void Delay(double milliseconds) { startMs += milliseconds; }

    bool Loops() const { return loop; }

    // Where the run stands at a moment of the sensor's clock (before the start: at its first frame).
    ReplayPlace PlaceAt(double sensorMs) const
    {
        ReplayPlace place;
        place.atMs = (sensorMs - startMs) * speed;
        if (place.atMs > 0 && loop && spanMs > 0) {
            place.pass = static_cast<std::uint64_t>(std::floor(place.atMs / spanMs));
            place.atMs -= static_cast<double>(place.pass) * spanMs;
        }
        return place;
    }

    // When the moment `atMs` of pass `pass` falls due on the sensor's clock.
    double DueMs(std::uint64_t pass, double atMs) const
    {
        return startMs + (atMs + static_cast<double>(pass) * spanMs) / speed;
    }

    // When the run is over without loop; nothing when it loops.
    std::optional<double> EndMs() const
    {
        if (loop) return std::nullopt;
        return DueMs(0, spanMs);
    }

private:
    double spanMs;
    double speed;
    bool loop;
    double startMs = 0;
};

}  // namespace simulated
