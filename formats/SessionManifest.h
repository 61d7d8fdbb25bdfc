// The session manifest "Session.json" in a session's folder: the runs of several sensors recorded together, on one
// clock. The folder holds it, "Markers.csv" and one run folder per sensor (each a complete run with its own
// "Run.json"). It is written when the session starts (complete false) and again when every run has stopped.
//
//   {
//     "format": "pavoret-session", "formatVersion": 1,
//     "program": "Pavoret", "programVersion": "1.1.0",
//     "origin": "2026-12-23T23:35:40.123Z",         UTC at 0 ms of the session's clock
//     "folder": "C:\\KinectData\\study\\day1",       the session's folder, UTF-8
//     "complete": false,
//     "sensors": [
//       {"id": "front", "runFolder": "front",       run folder inside the session's folder, UTF-8
//        "startedMs": 0.412, "stoppedMs": null,      the run's start and stop on the session's clock
//        "clock": {...}},                            formats/ClockRecord.h; null before the first frame
//       ...
//     ],
//     "markers": "Markers.csv"
//   }
//
// Times on the session's clock are milliseconds with three decimals (whole microseconds). Readers take what they
// know and ignore keys they do not. Portable; any thread.
#pragma once

#include "formats/ClockRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kSessionManifestFileName[] = u"Session.json";

struct SessionSensor {
    std::string id;
    std::string runFolder;
    // Microseconds on the session's clock.
    std::optional<std::int64_t> startedUs;
    std::optional<std::int64_t> stoppedUs;
    ClockMapping clock;
    ArrivalStatistics arrivals;
};

struct SessionManifest {
    std::string programVersion;
    // Microseconds since 1970-01-01 UTC at the session clock's 0.
    std::int64_t originUtcUs = 0;
    std::string folder;
    bool complete = false;
    std::vector<SessionSensor> sensors;
    std::string markersFile = "Markers.csv";
};

// The manifest as JSON text, keys in the order shown above, ending with a line end. A new manifest names this
// program's version.
std::string FormatSessionManifest(const SessionManifest& manifest);
// Reads a manifest; nullopt with `error` set when the text is not JSON, not a session manifest, or a value has the
// wrong type.
std::optional<SessionManifest> ParseSessionManifest(std::string_view text, std::string* error);
