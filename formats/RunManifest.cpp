#include "formats/RunManifest.h"

#include <nlohmann/json.hpp>

#include <ctime>

using Json = nlohmann::ordered_json;

namespace {

constexpr char kFormatName[] = "pavoret-run";
constexpr int kFormatVersion = 1;

Json NullOr(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json KindJson(const ManifestKind& kind, bool image)
{
    Json json;
    json["folder"] = kind.folder;
    if (image) {
        json["fileFormat"] = kind.fileFormat;
        json["imageType"] = kind.imageType;
        json["width"] = kind.width;
        json["height"] = kind.height;
    }
    json["framesWritten"] = kind.framesWritten;
    json["framesDropped"] = kind.framesDropped;
    json["framesMissed"] = kind.framesMissed;
    json["failure"] = NullOr(kind.failure);
    return json;
}

template <typename T>
void Take(const Json& json, const char* key, T* value)
{
    const auto found = json.find(key);
    if (found != json.end() && !found->is_null()) *value = found->get<T>();
}

void TakeText(const Json& json, const char* key, std::string* value)
{
    const auto found = json.find(key);
    if (found != json.end() && found->is_string()) *value = found->get<std::string>();
}

ManifestKind KindFrom(const Json& json)
{
    ManifestKind kind;
    kind.recorded = true;
    TakeText(json, "folder", &kind.folder);
    TakeText(json, "fileFormat", &kind.fileFormat);
    Take(json, "imageType", &kind.imageType);
    Take(json, "width", &kind.width);
    Take(json, "height", &kind.height);
    Take(json, "framesWritten", &kind.framesWritten);
    Take(json, "framesDropped", &kind.framesDropped);
    Take(json, "framesMissed", &kind.framesMissed);
    TakeText(json, "failure", &kind.failure);
    return kind;
}

}  // namespace

std::string FormatRunManifest(const RunManifest& manifest)
{
    Json json;
    json["format"] = kFormatName;
    json["formatVersion"] = kFormatVersion;
    json["program"] = "Pavoret";
    json["programVersion"] = manifest.programVersion;
    json["take"] = manifest.take;
    json["sensorId"] = manifest.sensorId;
    json["started"] = manifest.started;
    json["ended"] = NullOr(manifest.ended);
    json["complete"] = manifest.complete;
    json["nearRange"] = manifest.nearRange;
    json["seated"] = manifest.seated;
    json["tiltDegrees"] = manifest.tiltDegrees ? Json(*manifest.tiltDegrees) : Json(nullptr);
    const ManifestProjection& p = manifest.projection;
    json["projection"] = {{"gridWidth", p.gridWidth},       {"gridHeight", p.gridHeight},
                          {"centreColumn", p.centreColumn}, {"centreRow", p.centreRow},
                          {"pixelFactor", p.pixelFactor},   {"radiansPerPixel", p.radiansPerPixel},
                          {"depthShift", p.depthShift},     {"depthDivisor", p.depthDivisor}};
    Json kinds = Json::object();
    if (manifest.skeleton.recorded) kinds["skeleton"] = KindJson(manifest.skeleton, false);
    if (manifest.color.recorded) kinds["color"] = KindJson(manifest.color, true);
    if (manifest.depth.recorded) kinds["depth"] = KindJson(manifest.depth, true);
    json["kinds"] = kinds;
    if (manifest.backgroundRequested) {
        json["background"] = {{"requested", true},
                              {"written", manifest.backgroundWritten},
                              {"failure", NullOr(manifest.backgroundFailure)}};
    }
    return json.dump(2) + "\n";
}

std::optional<RunManifest> ParseRunManifest(std::string_view text, std::string* error)
{
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    const auto format = json.find("format");
    if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
        if (error) *error = "not a Pavoret run manifest (no \"format\": \"pavoret-run\")";
        return std::nullopt;
    }
    RunManifest manifest;
    try {
        TakeText(json, "programVersion", &manifest.programVersion);
        Take(json, "take", &manifest.take);
        TakeText(json, "sensorId", &manifest.sensorId);
        TakeText(json, "started", &manifest.started);
        TakeText(json, "ended", &manifest.ended);
        Take(json, "complete", &manifest.complete);
        Take(json, "nearRange", &manifest.nearRange);
        Take(json, "seated", &manifest.seated);
        const auto tilt = json.find("tiltDegrees");
        if (tilt != json.end() && tilt->is_number_integer()) manifest.tiltDegrees = tilt->get<std::int32_t>();
        const auto projection = json.find("projection");
        if (projection != json.end() && projection->is_object()) {
            ManifestProjection& p = manifest.projection;
            Take(*projection, "gridWidth", &p.gridWidth);
            Take(*projection, "gridHeight", &p.gridHeight);
            Take(*projection, "centreColumn", &p.centreColumn);
            Take(*projection, "centreRow", &p.centreRow);
            Take(*projection, "pixelFactor", &p.pixelFactor);
            Take(*projection, "radiansPerPixel", &p.radiansPerPixel);
            Take(*projection, "depthShift", &p.depthShift);
            Take(*projection, "depthDivisor", &p.depthDivisor);
        }
        const auto kinds = json.find("kinds");
        if (kinds != json.end() && kinds->is_object()) {
            if (kinds->contains("skeleton")) manifest.skeleton = KindFrom((*kinds)["skeleton"]);
            if (kinds->contains("color")) manifest.color = KindFrom((*kinds)["color"]);
            if (kinds->contains("depth")) manifest.depth = KindFrom((*kinds)["depth"]);
        }
        const auto background = json.find("background");
        if (background != json.end() && background->is_object()) {
            Take(*background, "requested", &manifest.backgroundRequested);
            Take(*background, "written", &manifest.backgroundWritten);
            TakeText(*background, "failure", &manifest.backgroundFailure);
        }
    } catch (const Json::exception& failure) {
        if (error) *error = std::string("a value has the wrong type: ") + failure.what();
        return std::nullopt;
    }
    return manifest;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
