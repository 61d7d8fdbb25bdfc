/*
 * Writes a sensor's clock mapping and arrival statistics as one JSON object and reads them back.
 * Both directions spell out the key names on their own, so a key changed in one must change in the
 * other. An invalid mapping becomes null, and reading null gives back an invalid mapping with
 * zeroed statistics.
 */
#include "formats/ClockRecordJson.h"

using Json = nlohmann::ordered_json;

namespace {

// A missing or null key leaves *value alone, so it keeps the default that ReadClockRecord set
// before.
template <typename T>
void Take(const Json& json, const char* key, T* value)
{
    const auto found = json.find(key);
    if (found != json.end() && !found->is_null()) *value = found->get<T>();
}

}  // namespace

Json ClockRecordJson(const ClockMapping& mapping, const ArrivalStatistics& arrivals)
{
    if (!mapping.valid) return nullptr;
    // An ordered_json keeps insertion order, so these assignments fix the order of the keys in the
    // manifest.
    Json json;
    json["offsetMs"] = mapping.offsetMs;
    json["driftPpm"] = mapping.driftPpm;
    json["firstStampMs"] = mapping.firstStampMs;
    json["lastStampMs"] = mapping.lastStampMs;
    json["arrivals"] = arrivals.arrivals;
    json["residualMs"] = {
        {"p50", arrivals.residualP50Ms}, {"p99", arrivals.residualP99Ms}, {"max", arrivals.residualMaxMs}};
    json["lateOutliers"] = arrivals.lateOutliers;
    json["lateOutlierMs"] = arrivals.lateOutlierMs;
    json["rejected"] = arrivals.rejected;
    json["restarts"] = arrivals.restarts;
    return json;
}

void ReadClockRecord(const Json& json, ClockMapping* mapping, ArrivalStatistics* arrivals)
{
    *mapping = {};
    *arrivals = {};
    if (!json.is_object()) return;
    // Mapping a stamp takes both offset and drift; the other keys may be absent and the mapping
    // still counts as valid.
    mapping->valid = json.contains("offsetMs") && json.contains("driftPpm");
    Take(json, "offsetMs", &mapping->offsetMs);
    Take(json, "driftPpm", &mapping->driftPpm);
    Take(json, "firstStampMs", &mapping->firstStampMs);
    Take(json, "lastStampMs", &mapping->lastStampMs);
    Take(json, "arrivals", &arrivals->arrivals);
    const auto residual = json.find("residualMs");
    if (residual != json.end() && residual->is_object()) {
        Take(*residual, "p50", &arrivals->residualP50Ms);
        Take(*residual, "p99", &arrivals->residualP99Ms);
        Take(*residual, "max", &arrivals->residualMaxMs);
    }
    Take(json, "lateOutliers", &arrivals->lateOutliers);
    Take(json, "lateOutlierMs", &arrivals->lateOutlierMs);
    Take(json, "rejected", &arrivals->rejected);
    Take(json, "restarts", &arrivals->restarts);
}
