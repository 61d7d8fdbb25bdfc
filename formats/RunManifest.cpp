/*
 * Turns a run manifest into JSON text and back, and gives the current UTC time as text. Parsing
 * checks the syntax and the format name first, then hands each nested object to a small reader
 * that throws on a number or flag that does not fit its field; ParseRunManifest turns the throw
 * into an error text. Text that is not JSON is parsed a second time only to find where it breaks.
 */
#include "formats/RunManifest.h"

#include "formats/RunFrames.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <limits>
#include <type_traits>

using Json = nlohmann::ordered_json;

namespace {

constexpr char kFormatName[] = "pavoret-run";
constexpr int kFormatVersion = 1;

// Empty text becomes null, so "no failure" and "not ended" are told apart from a text in the file.
// TakeText leaves its target alone on null, so the value reads back as empty.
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

// A value that a manifest cannot hold: said with its key.
struct BadValue {
    std::string message;
};

// Reads the values of one object of the manifest; `path` names it in messages ("kinds.color.").
class Values {
public:
    // Keeps a reference, so the JSON document must outlive this reader and the ones that Object
    // makes from it.
    Values(const Json& json, std::string path) : json(json), path(std::move(path)) {}

    // Booleans, whole numbers in T's range and finite numbers: anything else is refused. A missing or null value
    // keeps its default.
    template <typename T>
    void Take(const char* key, T* value) const
    {
        const auto found = json.find(key);
        if (found == json.end() || found->is_null()) return;
        // Bool is tested first because it also has numeric limits and would otherwise fall into
        // the whole-number branch, where true and false are refused.
        if constexpr (std::is_same_v<T, bool>) {
            if (!found->is_boolean()) Refuse(key, "is not true or false");
            *value = found->template get<bool>();
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!found->is_number()) Refuse(key, "is not a number");
            *value = found->template get<T>();
        } else {
            bool fits = false;
            // The parser holds whole numbers without a minus sign as unsigned, so they are
            // compared in that type before narrowing: for a 32-bit unsigned field 4294967295
            // passes and 4294967296 is refused.
            if (found->is_number_unsigned()) {
                fits = found->template get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
            } else if (found->is_number_integer()) {
                const auto whole = found->template get<std::int64_t>();
                // The lower limit refuses -1 for an unsigned field, whose minimum is 0. The test
                // for a negative comes before the cast, which would turn -1 into a huge number and
                // refuse it for signed fields too.
                fits = whole >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                       (whole < 0 || static_cast<std::uint64_t>(whole) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
            }
            if (!fits) {
                Refuse(key, "is not a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                                std::to_string(std::numeric_limits<T>::max()));
            }
            *value = found->template get<T>();
        }
    }

    void TakeText(const char* key, std::string* value) const
    {
        const auto found = json.find(key);
        if (found != json.end() && found->is_string()) *value = found->template get<std::string>();
    }

    // The object under `key`, when there is one.
    std::optional<Values> Object(const char* key) const
    {
        // An absent, null or differently typed value gives nullopt, and the caller then skips the
        // whole group and leaves its defaults. The path grows with each level: "kinds." and then
        // "kinds.color.".
        const auto found = json.find(key);
        if (found == json.end() || !found->is_object()) return std::nullopt;
        return Values(*found, path + key + ".");
    }

    // Throws BadValue with the full path, the offending value and the reason, for example "take":
    // -1 is not a whole number from 0 to 4294967295.
    [[noreturn]] void Refuse(const char* key, const std::string& why) const
    {
        const auto found = json.find(key);
        std::string shown = found == json.end() ? std::string() : found->dump(-1, ' ', false, Json::error_handler_t::replace);
        if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
        throw BadValue{"\"" + path + key + "\": " + shown + " " + why};
    }

private:
    const Json& json;
    std::string path;
};

// Being listed under "kinds" is what marks a kind as recorded, since FormatRunManifest writes only
// recorded ones; the flag has no key of its own. frameKind matters only when image is set.
ManifestKind KindFrom(const Values& values, bool image, FrameKind frameKind)
{
    ManifestKind kind;
    kind.recorded = true;
    values.TakeText("folder", &kind.folder);
    values.TakeText("fileFormat", &kind.fileFormat);
    values.Take("imageType", &kind.imageType);
    values.Take("width", &kind.width);
    values.Take("height", &kind.height);
    values.Take("framesWritten", &kind.framesWritten);
    values.Take("framesDropped", &kind.framesDropped);
    values.Take("framesMissed", &kind.framesMissed);
    values.TakeText("failure", &kind.failure);
    // The first frame's size sizes the raw frames of runs without an index: it must be a sensor's, or unknown.
    const FrameSize size{kind.width, kind.height};
    // 0 by 0 passes as unknown, but 0 by 480 is refused. The message starts with the width and
    // goes on with the height: a colour frame of 641 by 480 gives "kinds.color.width": 641 by 480
    // is no sensor's frame size.
    if (image && (size.width != 0 || size.height != 0) && !SensorFrameSize(frameKind, size)) {
        values.Refuse("width", "by " + std::to_string(size.height) + " is no sensor's frame size (" +
                                   SensorFrameSizes(frameKind) + ")");
    }
    return kind;
}

// Where a text stops being JSON, and why: the parser's own reading of it, without building anything.
class JsonErrorLocator : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& failure) override
    {
        // The position counts the characters read, the offending one included; a number too large for a double is
        // found only once all of it has been read, so its offset is where it starts.
        constexpr int kNumberOverflow = 406;
        // For {"a":x} the position is 6 and the offset becomes 5, the x itself. For [1e999] the
        // position is 6 and the token has 5 characters, so the offset is 1, where the number
        // starts. The size comparison keeps the subtraction from wrapping below zero.
        const std::size_t back = failure.id == kNumberOverflow && token.size() <= position ? token.size() : 1;
        offset = position >= back ? position - back : 0;
        reason = failure.what();
        // The library's texts begin with a tag such as [json.exception.parse_error.101], which is
        // cut off here.
        const std::size_t bracket = reason.find("] ");
        if (bracket != std::string::npos) reason.erase(0, bracket + 2);
        return false;
    }

    std::uint64_t offset = 0;
    std::string reason;
};

}  // namespace

// ordered_json keeps keys in the order they are first assigned, so the order of these statements
// is the order in the file.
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
    // Made an object at once, so that a run with no recorded kind writes {} rather than null.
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

std::optional<RunManifest> ParseRunManifest(std::string_view text, std::string* error,
                                            std::optional<std::uint64_t>* errorOffset)
{
    // Cleared up front, so the caller's offset holds a value only when this text fails as JSON,
    // not for a wrong format or value.
    if (errorOffset) errorOffset->reset();
    // With exceptions turned off, a syntax error gives a discarded value and no position, hence
    // the second pass with JsonErrorLocator.
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        JsonErrorLocator locator;
        Json::sax_parse(text.begin(), text.end(), &locator);
        if (error) *error = "not JSON" + (locator.reason.empty() ? std::string() : " (" + locator.reason + ")");
        if (errorOffset) *errorOffset = locator.offset;
        return std::nullopt;
    }
    if (!json.is_object()) {
        if (error) *error = "not JSON of a run manifest (not an object)";
        return std::nullopt;
    }
    // The name alone decides; formatVersion is not compared, so a manifest with another version is
    // still read.
    const auto format = json.find("format");
    if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
        if (error) *error = "not a Pavoret run manifest (no \"format\": \"pavoret-run\")";
        return std::nullopt;
    }
    RunManifest manifest;
    try {
        const Values top(json, "");
        top.TakeText("programVersion", &manifest.programVersion);
        top.Take("take", &manifest.take);
        top.TakeText("sensorId", &manifest.sensorId);
        top.TakeText("started", &manifest.started);
        top.TakeText("ended", &manifest.ended);
        top.Take("complete", &manifest.complete);
        top.Take("nearRange", &manifest.nearRange);
        top.Take("seated", &manifest.seated);
        // Take leaves its target alone on null, so null is tested first; otherwise an unknown tilt
        // would come back as 0, which is a real tilt.
        std::int32_t tilt = 0;
        const auto tiltValue = json.find("tiltDegrees");
        if (tiltValue != json.end() && !tiltValue->is_null()) {
            top.Take("tiltDegrees", &tilt);
            manifest.tiltDegrees = tilt;
        }
        if (const std::optional<Values> projection = top.Object("projection")) {
            ManifestProjection& p = manifest.projection;
            projection->Take("gridWidth", &p.gridWidth);
            projection->Take("gridHeight", &p.gridHeight);
            projection->Take("centreColumn", &p.centreColumn);
            projection->Take("centreRow", &p.centreRow);
            projection->Take("pixelFactor", &p.pixelFactor);
            projection->Take("radiansPerPixel", &p.radiansPerPixel);
            projection->Take("depthShift", &p.depthShift);
            projection->Take("depthDivisor", &p.depthDivisor);
        }
        if (const std::optional<Values> kinds = top.Object("kinds")) {
            if (const auto kind = kinds->Object("skeleton")) manifest.skeleton = KindFrom(*kind, false, FrameKind::Color);
            if (const auto kind = kinds->Object("color")) manifest.color = KindFrom(*kind, true, FrameKind::Color);
            if (const auto kind = kinds->Object("depth")) manifest.depth = KindFrom(*kind, true, FrameKind::Depth);
        }
        if (const std::optional<Values> background = top.Object("background")) {
            background->Take("requested", &manifest.backgroundRequested);
            background->Take("written", &manifest.backgroundWritten);
            background->TakeText("failure", &manifest.backgroundFailure);
        }
    } catch (const BadValue& bad) {
        if (error) *error = bad.message;
        return std::nullopt;
    }
    return manifest;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both fill the caller's own tm, where
    // plain gmtime may share one between threads.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
