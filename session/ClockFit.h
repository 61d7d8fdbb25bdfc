// The mapping from one sensor's own time stamps to the program's clock, fitted to the times its frames arrive.
//
// A sensor stamps each frame with its own clock (milliseconds since it started), which runs from its own origin
// and at its own rate: host = offset + (1 + drift) * stamp. The frame reaches the program some time after the
// stamp was taken, never before, and how much later varies with the scheduling of every thread on the way. So
// the arrivals lie on or above the line, and the line sought is their lower envelope: of all lines that no arrival
// lies below, the one closest to the arrivals on average (for a set of points this is the edge of their lower
// convex hull above the mean stamp). A burst of late arrivals (a stall) lies above the line and cannot pull it;
// a single arrival earlier than the line so far lowers it, which is right, as the line was a little too late.
//
// Memory is bounded: the stamps are cut into bins and each bin keeps only its earliest arrival (the only one that
// can be on the envelope); when there are more than kMaxBins, neighbouring bins merge and the bins grow wider.
// Until the arrivals span minDriftSpanMs the drift is taken as 0 (a short span cannot tell drift from jitter),
// and it is held within maxDriftPpm.
//
// A stamp that no single line can explain (earlier than the line by more than jumpMs, or going back by more than
// jumpMs) is left out of the fit: one such stamp is a glitch, while kRestartPoints in a row that agree with each
// other mean that the sensor's clock started again (a sensor restarted, a replay that loops), and the fit starts
// again from them.
//
// Statistics for the manifests (formats/ClockRecord.h): every arrival's lateness against the line as it stood when
// the arrival came (with the arrival taken in), kept in a histogram of bounded size; a percentile is within 1/64 of
// its value.
//
// Threads: any thread; every call takes the fit's lock, so one thread can feed arrivals while another reads the
// mapping for a file.
#pragma once

#include "formats/ClockRecord.h"
#include "platform/Lock.h"
#include "session/SessionClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace session {

struct ClockFitOptions {
    double minDriftSpanMs = 2000.0;
    double maxDriftPpm = 2000.0;
    double jumpMs = 1000.0;
    // An arrival later than the line by more than this is counted as a late outlier.
    double lateOutlierMs = 20.0;
};

// Lateness in microseconds, in bins exact below 128 us and 1/64 of an octave wide above: 2,240 counters cover
// more than a week.
class LatenessHistogram {
public:
    void Add(std::int64_t us);
    std::uint64_t Count() const { return count; }
    std::int64_t MaxUs() const { return maxUs; }
    // The value below which `fraction` of the values lie (the middle of its bin, never above the largest value);
    // 0 when empty.
    double Quantile(double fraction) const;

private:
    static constexpr int kLinear = 128;
    static constexpr int kPerOctave = 64;
    static constexpr int kOctaves = 33;
    static std::size_t Bin(std::uint64_t us);
    static double BinMiddle(std::size_t bin);

    std::array<std::uint64_t, kLinear + kPerOctave * kOctaves> counts{};
    std::uint64_t count = 0;
    std::int64_t maxUs = 0;
};

class SensorClockFit {
public:
    static constexpr std::size_t kMaxBins = 256;
    static constexpr std::size_t kRestartPoints = 3;
    static constexpr double kFirstBinWidthMs = 100.0;

    explicit SensorClockFit(ClockFitOptions options = {});
    SensorClockFit(const SensorClockFit&) = delete;
    SensorClockFit& operator=(const SensorClockFit&) = delete;

    struct Observation {
        // The frame's time on the program's clock: its stamp through the mapping, or its arrival when the stamp
        // was left out.
        Microseconds hostUs = 0;
        bool mapped = false;
    };
    // One frame: its stamp and the program's clock when it arrived.
    Observation Observe(std::int64_t stampMs, Microseconds arrivalUs);

    // A stamp through the mapping as it stands; the stamp itself (as microseconds) before the first arrival.
    Microseconds Map(std::int64_t stampMs) const;
    ClockMapping Mapping() const;
    ArrivalStatistics Statistics() const;
    // How many arrivals the fit keeps (one per bin): never more than kMaxBins.
    std::size_t KeptArrivals() const;

private:
    struct Point {
        double stampMs;  // since `referenceMs`
        double hostUs;
    };
    // Everything below runs under `lock`.
    void Restart(const std::vector<std::pair<std::int64_t, double>>& arrivals);
    void AddPoint(double stampMs, double hostUs);
    void Record(double stampMs, double hostUs);
    void MergeBins();
    void Refit();
    double LineAt(double stampMs) const { return lineHostUs + slope * (stampMs - lineStampMs); }
    bool Disagrees(double stampMs, double hostUs) const;
    bool CandidatesAgree() const;

    const ClockFitOptions options;
    mutable platform::Lock lock;
    bool started = false;
    std::int64_t referenceMs = 0;
    double binWidthMs = kFirstBinWidthMs;
    // Bin index (stamp / binWidthMs, floored) and its earliest arrival, by index.
    std::vector<std::pair<std::int64_t, Point>> bins;
    // The lower hull's corners (stamp, host), kept to spare an allocation at every arrival.
    std::vector<std::pair<double, double>> hull;
    double stampSum = 0.0;
    std::uint64_t stampCount = 0;
    double lastStampMs = 0.0;
    double firstStampMs = 0.0;
    // The line: host microseconds at a stamp, and microseconds per stamp millisecond.
    double lineStampMs = 0.0;
    double lineHostUs = 0.0;
    double slope = 1000.0;
    // Stamps that disagreed with the line, in a row: the stamp itself and the arrival.
    std::vector<std::pair<std::int64_t, double>> candidates;
    LatenessHistogram lateness;
    ArrivalStatistics statistics;
};

// The mapping with its offset counted from a session's origin.
ClockMapping ClockMappingFrom(const ClockMapping& mapping, const SessionOrigin& origin);

}  // namespace session
