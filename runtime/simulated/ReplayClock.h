// A replay's own clock: when, on the sensor's clock, a recorded run's frames fall due, and where the replay stands.
//
// The clock counts the run's time: milliseconds of recorded time from the run's first frame, on through the passes
// of a run that loops (pass p begins at p x `spanMs`, one pass being from the run's first frame to a frame's period
// after its last). It runs `speed` times as fast as the sensor's clock from its anchor (a moment of the sensor's
// clock and the run's time then), and may have a stop: a run time it does not pass. A paused clock is one stopped
// where it stands; a step runs to a stop ahead; play takes the stop away. Without loop the run ends after one pass.
// A producer that falls behind delays the clock, so that the rest of the run comes later rather than being left out.
//
// Used by one replay source under its sensor's mutex.
#pragma once

#include <algorithm>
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

    // The run's first frame falls due at `sensorMs`, and the clock runs.
    void Start(double sensorMs)
    {
        anchorSensorMs = sensorMs;
        anchorRunMs = 0;
        stop.reset();
    }
    // Everything still to come falls due `milliseconds` later.
    void Delay(double milliseconds) { anchorSensorMs += milliseconds; }

    bool Loops() const { return loop; }
    double Speed() const { return speed; }
    double SpanMs() const { return spanMs; }
    // No stop ahead: neither paused nor stepping.
    bool Playing() const { return !stop; }
    // Standing at its stop at `sensorMs`: paused, or a step is over.
    bool Stopped(double sensorMs) const
    {
        return stop && anchorRunMs + (sensorMs - anchorSensorMs) * speed >= *stop;
    }

    // The run's time at a moment of the sensor's clock; before the start it is negative.
    double RunMsAt(double sensorMs) const
    {
        const double runMs = anchorRunMs + (sensorMs - anchorSensorMs) * speed;
        return stop ? std::min(runMs, *stop) : runMs;
    }
    // Where the run stands at a moment of the sensor's clock (before the start: before its first frame).
    ReplayPlace PlaceAt(double sensorMs) const { return Split(RunMsAt(sensorMs)); }
    ReplayPlace Split(double runMs) const
    {
        ReplayPlace place;
        place.atMs = runMs;
        if (runMs > 0 && loop && spanMs > 0) {
            place.pass = static_cast<std::uint64_t>(std::floor(runMs / spanMs));
            place.atMs -= static_cast<double>(place.pass) * spanMs;
        }
        return place;
    }
    double RunMs(std::uint64_t pass, double atMs) const { return static_cast<double>(pass) * spanMs + atMs; }

    // When the moment `atMs` of pass `pass` falls due on the sensor's clock; nothing when it lies beyond the stop by
    // more than `slackMs`.
    std::optional<double> DueMs(std::uint64_t pass, double atMs, double slackMs = 0) const
    {
        const double runMs = RunMs(pass, atMs);
        if (stop && runMs > *stop + slackMs) return std::nullopt;
        return anchorSensorMs + (runMs - anchorRunMs) / speed;
    }

    // When the run is over without loop; nothing when it loops or stops before its end.
    std::optional<double> EndMs() const
    {
        if (loop || stop) return std::nullopt;
        return anchorSensorMs + (spanMs - anchorRunMs) / speed;
    }

    // Stops where the run stands at `sensorMs`.
    void Pause(double sensorMs)
    {
        Anchor(sensorMs);
        stop = anchorRunMs;
    }
    // Runs on from where the run stands, without a stop.
    void Play(double sensorMs)
    {
        Anchor(sensorMs);
        stop.reset();
    }
    // Runs on from where the run stands up to `stopRunMs`.
    void RunTo(double sensorMs, double stopRunMs)
    {
        Anchor(sensorMs);
        stop = stopRunMs;
    }
    // The run stands at `runMs` from `sensorMs` on: playing on from there, or stopped there.
    void JumpTo(double sensorMs, double runMs, bool playing)
    {
        anchorSensorMs = sensorMs;
        anchorRunMs = runMs;
        if (playing) {
            stop.reset();
        } else {
            stop = runMs;
        }
    }
    void SetSpeed(double sensorMs, double newSpeed)
    {
        Anchor(sensorMs);
        speed = newSpeed;
    }

private:
    void Anchor(double sensorMs)
    {
        anchorRunMs = RunMsAt(sensorMs);
        anchorSensorMs = sensorMs;
    }

    double spanMs;
    double speed;
    bool loop;
    double anchorSensorMs = 0;
    double anchorRunMs = 0;
    std::optional<double> stop;
};

}  // namespace simulated
