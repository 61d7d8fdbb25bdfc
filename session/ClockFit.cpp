/*
 * Observe sends each arrival one of two ways: into the fit through Record, or onto the candidates,
 * which replace the fit once enough of them agree. Record adds the point, refits the line and only
 * then measures lateness, so its steps depend on their order. Inside, stamps are doubles in
 * milliseconds counted from referenceMs while host times stay absolute microseconds, which is why
 * a clock without drift has slope 1000. The current slope also decides which arrival a bin keeps,
 * so the bins and the line depend on each other.
 */
#include "session/ClockFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace session {

namespace {

// Rounds down rather than towards zero, so stamps before the reference get bins of their own: -50
// ms at a width of 100 is bin -1, not 0.
std::int64_t FloorToIndex(double value) { return static_cast<std::int64_t>(std::floor(value)); }

// Positive when a, b, c turn left (counter-clockwise) with the stamp to the right and the host time upwards.
double Turn(const std::pair<double, double>& a, const std::pair<double, double>& b, const std::pair<double, double>& c)
{
    return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
}

}  // namespace

// --- LatenessHistogram ---

std::size_t LatenessHistogram::Bin(std::uint64_t us)
{
    if (us < static_cast<std::uint64_t>(kLinear)) return static_cast<std::size_t>(us);
    // For 300 us the octave is 1, as 300 >> 1 is at least 128 and 300 >> 2 is not. Then (300 -
    // 256) >> 2 is 11, and the bin is 128 + 64 + 11 = 203.
    int octave = 0;
    while ((us >> (octave + 1)) >= static_cast<std::uint64_t>(kLinear)) ++octave;
    // Values beyond the last octave share the last bin, so the index stays inside the array.
    if (octave >= kOctaves) return kLinear + kPerOctave * kOctaves - 1;
    // us lies in [kLinear << octave, kLinear << (octave + 1)): 64 bins of 2^(octave + 1) microseconds.
    const std::uint64_t within = (us - (static_cast<std::uint64_t>(kLinear) << octave)) >> (octave + 1);
    return static_cast<std::size_t>(kLinear + kPerOctave * octave) + static_cast<std::size_t>(within);
}

// The inverse of Bin, and it must change with it: bin 203 is octave 1, place 11, width 4, so its
// middle is 256 + 11.5 * 4 = 302.
double LatenessHistogram::BinMiddle(std::size_t bin)
{
    if (bin < static_cast<std::size_t>(kLinear)) return static_cast<double>(bin);
    const std::size_t octave = (bin - kLinear) / kPerOctave;
    const std::size_t within = (bin - kLinear) % kPerOctave;
    const double width = std::ldexp(1.0, static_cast<int>(octave) + 1);
    return std::ldexp(static_cast<double>(kLinear), static_cast<int>(octave)) +
           (static_cast<double>(within) + 0.5) * width;
}

void LatenessHistogram::Add(std::int64_t us)
{
    // A lateness can come out slightly negative when the slope has changed since a bin chose its
    // arrival; it counts as 0.
    const std::uint64_t value = us > 0 ? static_cast<std::uint64_t>(us) : 0;
    ++counts[Bin(value)];
    ++count;
    maxUs = std::max(maxUs, static_cast<std::int64_t>(value));
}

double LatenessHistogram::Quantile(double fraction) const
{
    // For 5 values and a fraction of 0.5 the rank sought is 3. The rank is at least 1, as
    // otherwise a fraction of 0 would be met by an empty first bin.
    if (count == 0) return 0.0;
    // The smallest value with at least `fraction` of all values at or below it.
    const double wanted = std::max(1.0, std::ceil(fraction * static_cast<double>(count)));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < counts.size(); ++bin) {
        seen += counts[bin];
        // A bin's middle can exceed every value in it: a lone 300 would read as 302 without the
        // cap.
        if (static_cast<double>(seen) >= wanted) return std::min(BinMiddle(bin), static_cast<double>(maxUs));
    }
    return static_cast<double>(maxUs);
}

// --- SensorClockFit ---

SensorClockFit::SensorClockFit(ClockFitOptions options) : options(options)
{
    statistics.lateOutlierMs = options.lateOutlierMs;
}

SensorClockFit::Observation SensorClockFit::Observe(std::int64_t stampMs, Microseconds arrivalUs)
{
    std::lock_guard<platform::Lock> guard(lock);
    ++statistics.arrivals;
    const double hostUs = static_cast<double>(arrivalUs);
    if (!started) {
        // The new line passes through this arrival, so the arrival time is already the mapped
        // time.
        Restart({{stampMs, hostUs}});
        return {arrivalUs, true};
    }
    const double stamp = static_cast<double>(stampMs - referenceMs);
    if (!Disagrees(stamp, hostUs)) {
        // One stamp that fits the line ends the run, so the candidates held so far were glitches.
        statistics.rejected += candidates.size();
        candidates.clear();
        Record(stamp, hostUs);
        return {static_cast<Microseconds>(std::llround(LineAt(stamp))), true};
    }
    candidates.emplace_back(stampMs, hostUs);
    if (!CandidatesAgree()) {
        // The earlier ones were glitches; the newest may begin a run of its own.
        statistics.rejected += candidates.size() - 1;
        candidates.erase(candidates.begin(), candidates.end() - 1);
    }
    // With three points needed, the first two of a run are answered with their arrival times,
    // unmapped.
    if (candidates.size() < kRestartPoints) return {arrivalUs, false};
    ++statistics.restarts;
    // Taken out of the member first; the clear() then puts the moved-from vector into a known
    // empty state for the next run.
    const std::vector<std::pair<std::int64_t, double>> arrivals = std::move(candidates);
    candidates.clear();
    Restart(arrivals);
    // Restart has changed referenceMs, so the stamp is counted anew; `stamp` above still counts
    // from the old one.
    return {static_cast<Microseconds>(std::llround(LineAt(static_cast<double>(stampMs - referenceMs)))), true};
}

bool SensorClockFit::Disagrees(double stampMs, double hostUs) const
{
    // Lateness alone is no disagreement, as a stall causes it. A stamp leaping 5 s ahead puts the
    // line about 5 s after the arrival and fails the first test. A stamp going back only makes the
    // arrival look late, so it needs the second test.
    return hostUs < LineAt(stampMs) - options.jumpMs * 1000.0 || stampMs < lastStampMs - options.jumpMs;
}

bool SensorClockFit::CandidatesAgree() const
{
    // Each stamp no further back than a jump from the one before, and every arrival where a nominal clock would
    // put it (within a jump) counted from the first.
    const auto& first = candidates.front();
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double stampStep = static_cast<double>(candidates[i].first - candidates[i - 1].first);
        const double expectedUs = first.second + 1000.0 * static_cast<double>(candidates[i].first - first.first);
        if (stampStep < -options.jumpMs || std::abs(candidates[i].second - expectedUs) > options.jumpMs * 1000.0) {
            return false;
        }
    }
    return true;
}

// Starts a new line but leaves the lateness histogram and the statistics alone, so these run on
// across restarts.
void SensorClockFit::Restart(const std::vector<std::pair<std::int64_t, double>>& arrivals)
{
    started = true;
    referenceMs = arrivals.front().first;
    binWidthMs = kFirstBinWidthMs;
    bins.clear();
    stampSum = 0.0;
    stampCount = 0;
    firstStampMs = 0.0;
    lastStampMs = 0.0;
    // AddPoint compares arrivals by the slope before the first Refit, so the old clock's slope
    // must not linger here.
    slope = 1000.0;
    lineStampMs = 0.0;
    lineHostUs = arrivals.front().second;
    for (const auto& [stamp, host] : arrivals) Record(static_cast<double>(stamp - referenceMs), host);
}

void SensorClockFit::Record(double stampMs, double hostUs)
{
    AddPoint(stampMs, hostUs);
    Refit();
    // Measured after the refit, so an arrival that has just lowered the line counts as 0 late.
    const double lateUs = hostUs - LineAt(stampMs);
    lateness.Add(std::llround(lateUs));
    if (lateUs > options.lateOutlierMs * 1000.0) ++statistics.lateOutliers;
}

void SensorClockFit::AddPoint(double stampMs, double hostUs)
{
    if (stampCount == 0) {
        firstStampMs = stampMs;
        lastStampMs = stampMs;
    }
    firstStampMs = std::min(firstStampMs, stampMs);
    lastStampMs = std::max(lastStampMs, stampMs);
    // Counts every arrival, including those their bin does not keep, as the mean stamp stands for
    // all arrivals.
    stampSum += stampMs;
    ++stampCount;

    const std::int64_t index = FloorToIndex(stampMs / binWidthMs);
    auto place = std::lower_bound(bins.begin(), bins.end(), index,
                                  [](const auto& bin, std::int64_t wanted) { return bin.first < wanted; });
    // Arrivals in a bin are compared with the stamp's share taken off. At slope 1000, (10 ms,
    // 5012000 us) leaves 5002000 and (90 ms, 5091000 us) leaves 5001000, so the second is kept
    // although it came later.
    const Point point{stampMs, hostUs};
    if (place == bins.end() || place->first != index) {
        bins.insert(place, {index, point});
        if (bins.size() > kMaxBins) MergeBins();
    } else if (hostUs - slope * stampMs < place->second.hostUs - slope * place->second.stampMs) {
        place->second = point;
    }
}

void SensorClockFit::MergeBins()
{
    binWidthMs *= 2.0;
    std::vector<std::pair<std::int64_t, Point>> merged;
    merged.reserve(bins.size() / 2 + 1);
    for (const auto& [index, point] : bins) {
        // Integer division rounds towards zero, so negative indices need their own form: -1 and -2
        // give -1, -3 gives -2. This matches what AddPoint computes at the doubled width.
        const std::int64_t wider = index >= 0 ? index / 2 : -((-index + 1) / 2);
        // Bins are in index order, so two that share a wider bin are neighbours.
        if (!merged.empty() && merged.back().first == wider) {
            Point& kept = merged.back().second;
            if (point.hostUs - slope * point.stampMs < kept.hostUs - slope * kept.stampMs) kept = point;
        } else {
            merged.emplace_back(wider, point);
        }
    }
    bins = std::move(merged);
}

void SensorClockFit::Refit()
{
    const double meanStamp = stampSum / static_cast<double>(stampCount);
    double chosen = 1000.0;
    if (lastStampMs - firstStampMs >= options.minDriftSpanMs && bins.size() >= 2) {
        // The lower hull, left to right; its edge above the mean stamp gives the slope.
        hull.clear();
        for (const auto& bin : bins) {
            // A middle corner that makes no left turn lies on or above the chord between its
            // neighbours and is dropped: for (0,0), (1,5), (2,4) the turn is 4 - 10 = -6, so (1,5)
            // goes.
            const std::pair<double, double> point{bin.second.stampMs, bin.second.hostUs};
            while (hull.size() >= 2 && Turn(hull[hull.size() - 2], hull.back(), point) <= 0.0) hull.pop_back();
            hull.push_back(point);
        }
        // The arrivals' average height above a line is their mean host time less the line's value
        // at the mean stamp. The best line is therefore the one highest there, which is the hull
        // edge over that stamp.
        std::size_t edge = 0;
        while (edge + 2 < hull.size() && hull[edge + 1].first < meanStamp) ++edge;
        if (hull.size() >= 2 && hull[edge + 1].first > hull[edge].first) {
            chosen = (hull[edge + 1].second - hull[edge].second) / (hull[edge + 1].first - hull[edge].first);
        }
        // Parts per million become microseconds per millisecond: 2000 ppm allows slopes from 998
        // to 1002.
        const double limit = options.maxDriftPpm * 1e-3;
        chosen = std::clamp(chosen, 1000.0 - limit, 1000.0 + limit);
    }
    // With the slope chosen, the highest line that no kept arrival lies below.
    double lowest = std::numeric_limits<double>::infinity();
    // Needed even when a hull edge was found, as the clamp may have turned the line away from that
    // edge.
    for (const auto& bin : bins)
        lowest = std::min(lowest, bin.second.hostUs - chosen * (bin.second.stampMs - meanStamp));
    slope = chosen;
    lineStampMs = meanStamp;
    lineHostUs = lowest;
}

Microseconds SensorClockFit::Map(std::int64_t stampMs) const
{
    std::lock_guard<platform::Lock> guard(lock);
    if (!started) return stampMs * 1000;
    return static_cast<Microseconds>(std::llround(LineAt(static_cast<double>(stampMs - referenceMs))));
}

ClockMapping SensorClockFit::Mapping() const
{
    std::lock_guard<platform::Lock> guard(lock);
    ClockMapping mapping;
    if (!started) return mapping;
    mapping.valid = true;
    // The sensor's stamp 0 lies at -referenceMs in the fit's own count.
    mapping.offsetMs = LineAt(static_cast<double>(-referenceMs)) / 1000.0;
    // A slope of 1000.05 gives 50 ppm.
    mapping.driftPpm = (slope / 1000.0 - 1.0) * 1e6;
    mapping.firstStampMs = referenceMs + static_cast<std::int64_t>(firstStampMs);
    mapping.lastStampMs = referenceMs + static_cast<std::int64_t>(lastStampMs);
    return mapping;
}

ArrivalStatistics SensorClockFit::Statistics() const
{
    std::lock_guard<platform::Lock> guard(lock);
    ArrivalStatistics result = statistics;
    result.residualP50Ms = lateness.Quantile(0.5) / 1000.0;
    result.residualP99Ms = lateness.Quantile(0.99) / 1000.0;
    result.residualMaxMs = static_cast<double>(lateness.MaxUs()) / 1000.0;
    // Candidates not yet settled count as rejected in this copy only. If they later restart the
    // fit they were never rejected, so a later reading can be lower.
    result.rejected += candidates.size();
    return result;
}

std::size_t SensorClockFit::KeptArrivals() const
{
    std::lock_guard<platform::Lock> guard(lock);
    return bins.size();
}

ClockMapping ClockMappingFrom(const ClockMapping& mapping, const SessionOrigin& origin)
{
    ClockMapping shifted = mapping;
    // Only the offset moves: an origin at 5000000 us takes 5000 ms off. Drift and stamps do not
    // depend on the origin.
    shifted.offsetMs -= static_cast<double>(origin.clockUs) / 1000.0;
    return shifted;
}

}  // namespace session
