/*
 * Writes a session manifest as JSON text and reads it back. Start and stop times are whole
 * microseconds in memory and milliseconds in the file, while the origin is a UTC text. The reading
 * helpers skip what is missing or null and let the JSON library throw on a wrong type;
 * ParseSessionManifest catches that around the whole reading, so a caller gets either a manifest
 * or nothing with an error text.
 */
#include "formats/SessionManifest.h"

#include "formats/ClockRecordJson.h"
#include "formats/RunManifest.h"
#include "formats/SessionTime.h"

#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

constexpr char kFormatName[] = "pavoret-session";
constexpr int kFormatVersion = 1;

// Whole microseconds as milliseconds: the double nearest to the three-decimal value, which JSON writes as such.
Json MsOrNull(const std::optional<std::int64_t>& us)
{
    // 1234567 us is written as 1234.567; an absent time becomes null, which UsFrom turns back into
    // nullopt.
    return us ? Json(static_cast<double>(*us) / 1000.0) : Json(nullptr);
}

// Nothing for null, and for a time beyond a century either way, which no session reaches.
std::optional<std::int64_t> UsFrom(const Json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    const double ms = found->get<double>();
    // The limit is about 101 years in milliseconds. The negated less-than makes a NaN fail too,
    // and the test comes before the conversion, which therefore stays within 3.2e15 us and cannot
    // overflow 64 bits.
    if (!(std::abs(ms) < 3.2e12)) return std::nullopt;
    // Rounding rather than truncating brings back the exact microsecond, as the product may land
    // just below the whole number.
    return static_cast<std::int64_t>(std::llround(ms * 1000.0));
}

// A value that is neither null nor a string makes get throw, and ParseSessionManifest reports it.
void TakeText(const Json& json, const char* key, std::string* value)
{
    const auto found = json.find(key);
    if (found != json.end() && !found->is_null()) *value = found->get<std::string>();
}

}  // namespace

std::string FormatSessionManifest(const SessionManifest& manifest)
{
    Json json;
    json["format"] = kFormatName;
    json["formatVersion"] = kFormatVersion;
    json["program"] = "Pavoret";
    // An empty version is replaced by this program's own; any other is written as it stands.
    json["programVersion"] = manifest.programVersion.empty() ? std::string(kProgramVersion) : manifest.programVersion;
    json["origin"] = FormatUtcMs(manifest.originUtcUs);
    json["folder"] = manifest.folder;
    json["complete"] = manifest.complete;
    // Created as an array, so a session without sensors writes [] rather than null.
    Json sensors = Json::array();
    for (const SessionSensor& sensor : manifest.sensors) {
        Json entry;
        entry["id"] = sensor.id;
        entry["runFolder"] = sensor.runFolder;
        entry["startedMs"] = MsOrNull(sensor.startedUs);
        entry["stoppedMs"] = MsOrNull(sensor.stoppedUs);
        entry["clock"] = ClockRecordJson(sensor.clock, sensor.arrivals);
        sensors.push_back(std::move(entry));
    }
    json["sensors"] = std::move(sensors);
    json["markers"] = manifest.markersFile;
    // Text from elsewhere (a sensor's id) that is not UTF-8 is written with U+FFFD rather than failing the file.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<SessionManifest> ParseSessionManifest(std::string_view text, std::string* error)
{
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    const auto format = json.find("format");
    if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
        if (error) *error = "not a Pavoret session manifest (no \"format\": \"pavoret-session\")";
        return std::nullopt;
    }
    SessionManifest manifest;
    try {
        TakeText(json, "programVersion", &manifest.programVersion);
        const auto origin = json.find("origin");
        if (origin != json.end() && !origin->is_null()) {
            const std::optional<std::int64_t> utc = ParseUtc(origin->get<std::string>());
            // A string that is no UTC time is not a type error for the library, so it needs its
            // own message.
            if (!utc) {
                if (error) *error = "\"origin\" is not a UTC time such as 2026-12-23T23:35:40.123Z";
                return std::nullopt;
            }
            manifest.originUtcUs = *utc;
        }
        TakeText(json, "folder", &manifest.folder);
        const auto complete = json.find("complete");
        if (complete != json.end() && !complete->is_null()) manifest.complete = complete->get<bool>();
        TakeText(json, "markers", &manifest.markersFile);
        const auto sensors = json.find("sensors");
        if (sensors != json.end() && !sensors->is_null()) {
            // get throws on anything but an array, where a loop over the JSON value itself would
            // also walk the members of an object. Its result is a copy that lives as long as the
            // loop.
            for (const Json& entry : sensors->get<std::vector<Json>>()) {
                if (!entry.is_object()) {
                    if (error) *error = "an entry of \"sensors\" is not an object";
                    return std::nullopt;
                }
                SessionSensor sensor;
                TakeText(entry, "id", &sensor.id);
                TakeText(entry, "runFolder", &sensor.runFolder);
                sensor.startedUs = UsFrom(entry, "startedMs");
                sensor.stoppedUs = UsFrom(entry, "stoppedMs");
                const auto clock = entry.find("clock");
                if (clock != entry.end()) ReadClockRecord(*clock, &sensor.clock, &sensor.arrivals);
                manifest.sensors.push_back(std::move(sensor));
            }
        }
    } catch (const Json::exception& failure) {
        if (error) *error = std::string("a value has the wrong type: ") + failure.what();
        return std::nullopt;
    }
    return manifest;
}
