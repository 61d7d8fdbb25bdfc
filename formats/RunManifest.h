// The run manifest "Run.json" in a run's base folder: what was recorded, how, and how much of it reached the files.
// The recorder writes it at "Capture" (with "complete": false and no end time) and completes it when the run's
// writers have finished; a manifest that still says false belongs to a run that was cut short (a kill, a crash, a
// power loss). Readers take what they know and ignore keys they do not.
//
//   {
//     "format": "pavoret-run", "formatVersion": 1,
//     "program": "Pavoret", "programVersion": "1.1.0",
//     "take": 1,                                           1 in the folder the user chose, 2, 3, ... in its takes
//     "sensorId": "...",                                   UTF-8
//     "started": "2026-12-23T23:35:40Z", "ended": null,    UTC, ISO 8601
//     "complete": false,
//     "nearRange": false, "seated": false, "tiltDegrees": 0,          tiltDegrees null when unknown
//     "projection": {"gridWidth": 640, "gridHeight": 480, "centreColumn": 320, "centreRow": 240,
//                    "pixelFactor": 0.5, "radiansPerPixel": 0.003501000115647912, "depthShift": 0,
//                    "depthDivisor": 1000.0},
//     "kinds": {
//       "skeleton": {"folder": "Skel", "framesWritten": 0, "framesDropped": 0, "framesMissed": 0, "failure": null},
//       "color": {"folder": "Color", "fileFormat": "raw", "imageType": 1, "width": 640, "height": 480,
//                 "framesWritten": 0, "framesDropped": 0, "framesMissed": 0, "failure": null},
//       "depth": {... as colour ...}
//     },
//     "background": {"requested": true, "written": true, "failure": null}
//   }
//
// Only the kinds recorded in the run appear under "kinds", and "background" only when one was requested. A kind's
// width and height are those of its first frame (0 before it); the frame index files give every frame's own size.
// The projection is the one the background table uses: for the pixel (row r, column c) with depth d millimetres,
// z = (d >> depthShift) / depthDivisor, x = (c - centreColumn) * pixelFactor * radiansPerPixel * z and
// y = (r - centreRow) * pixelFactor * -radiansPerPixel * z, at the grid's resolution.
//
// Portable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char16_t kRunManifestFileName[] = u"Run.json";
// Each version of the manifest is written here first and then takes the manifest's name.
inline constexpr char16_t kRunManifestTemporaryFileName[] = u"Run.json.tmp";
inline constexpr char kProgramVersion[] = "1.1.0";

struct ManifestKind {
    bool recorded = false;
    // "Skel", "Color", "Depth".
    std::string folder;
    // Colour and depth only: "bitmap" or "raw"; the runtime's image type; the first frame's size.
    std::string fileFormat;
    std::int32_t imageType = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t framesWritten = 0;
    // Frames the recorder could not keep (its memory budget for the kind was used up).
    std::uint64_t framesDropped = 0;
    // Frames the sensor numbered that never reached the recorder (gaps in the frame numbers).
    std::uint64_t framesMissed = 0;
    // The first failure of the kind's files, as the panel showed it; empty when there was none.
    std::string failure;
};

struct ManifestProjection {
    std::uint32_t gridWidth = 640;
    std::uint32_t gridHeight = 480;
    std::int32_t centreColumn = 320;
    std::int32_t centreRow = 240;
    double pixelFactor = 0.5;
    double radiansPerPixel = static_cast<double>(0.003501f);
    std::int32_t depthShift = 0;
    double depthDivisor = 1000.0;
};

struct RunManifest {
    std::string programVersion = kProgramVersion;
    // The run's number among the takes of the folder chosen for it (1: the folder itself).
    std::uint32_t take = 1;
    std::string sensorId;
    std::string started;
    // Empty while the run is not complete.
    std::string ended;
    bool complete = false;
    bool nearRange = false;
    bool seated = false;
    std::optional<std::int32_t> tiltDegrees;
    ManifestProjection projection;
    ManifestKind skeleton;
    ManifestKind color;
    ManifestKind depth;
    bool backgroundRequested = false;
    bool backgroundWritten = false;
    std::string backgroundFailure;
};

// The manifest as JSON text, keys in the order shown above, ending with a line end.
std::string FormatRunManifest(const RunManifest& manifest);
// Reads a manifest; nullopt with `error` set when the text is not JSON (`errorOffset`: the byte where it stops
// being JSON) or not a Pavoret run manifest, or when a value is of the wrong type or out of its range (a frame size
// that is no sensor's, a number too large for its field). Missing keys keep their defaults, so older or newer
// manifests still read.
std::optional<RunManifest> ParseRunManifest(std::string_view text, std::string* error,
                                            std::optional<std::uint64_t>* errorOffset = nullptr);

// The current time as ISO 8601 UTC ("2026-12-23T23:35:40Z").
std::string UtcNow();
