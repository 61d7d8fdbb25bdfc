/*
 * Turns one line of JSON from a client into a typed request, and builds the one-line JSON replies.
 * ParseRequest checks the raw text first, then parses it, then hands the object to FromObject,
 * which picks a reader by the command name. The readers pull out fields through small typed
 * helpers, and the first fault found throws a Refusal that unwinds to ParseRequest and becomes the
 * error text. Nothing is kept between calls. The id travels separately from the request:
 * ParseRequest stores it as JSON text, and Reply::Line splices that text into the finished reply.
 */
#include "control/ControlProtocol.h"

#include "formats/SessionTime.h"
#include "formats/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace control {

namespace {

using Json = nlohmann::ordered_json;

// Thrown inside this file only, to leave a request at its first fault; ParseRequest catches it.
struct Refusal {
    std::string message;
};

// Being noreturn, it lets callers use a pointer straight after the null test that refuses, and
// lets Form end without a return. Refusal does not derive from std::exception, so ParseRequest
// needs its own handler for it.
[[noreturn]] void Refuse(std::string message) { throw Refusal{std::move(message)}; }

// Adds the quotes but escapes nothing inside. That is enough for message text, because
// Reply::Error escapes the whole message when it is written as JSON.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The byte offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), or nothing.
std::optional<std::size_t> FirstNonUtf8(std::string_view text)
{
    // Decodes each sequence to its code point, since the lead byte alone cannot show an overlong
    // form or a surrogate. The offset returned is that of the sequence's lead byte, even when a
    // later byte is the wrong one.
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form. C0 80 decodes to 0, which is under 0x80, so it is refused.
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            // A continuation byte with no lead before it (0x80 to 0xBF) or a byte from 0xF8 up.
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte; the test also
        // keeps the loop below from reading past the end.
        if (i + length > text.size()) return i;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return i;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
        i += length;
    }
    return std::nullopt;
}

// How deep arrays and objects nest, outside strings.
std::size_t Nesting(std::string_view text)
{
    // Scans the raw text, so it can run before the parser builds anything, and must cope with text
    // that is not JSON. Brackets of both kinds share one counter and need not match: {"a":["]"]}
    // gives 2, because the bracket inside the string is skipped.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The depth > 0 test in the next branch keeps a stray closing bracket from wrapping
            // the unsigned counter round to a huge depth.
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The fields of `object` must all be among `allowed`.
void OnlyFields(const Json& object, std::initializer_list<const char*> allowed, std::string_view where)
{
    for (auto field = object.begin(); field != object.end(); ++field) {
        bool known = false;
        for (const char* name : allowed) known = known || field.key() == name;
        if (!known) {
            std::string names;
            for (const char* name : allowed) names += (names.empty() ? "" : ", ") + std::string(name);
            Refuse("unknown field " + Quoted(field.key()) + " in " + std::string(where) +
                   (names.empty() ? std::string(" (it takes none)") : " (it takes " + names + ")"));
        }
    }
}

// Null means the field is absent. A field given as JSON null is found, so the typed readers refuse
// it instead of treating it as left out. The pointer refers into the object and is good only while
// that object lives unchanged.
const Json* Find(const Json& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool HasControlCharacter(std::string_view text, bool lineEndsAllowed)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast keeps non-ASCII text acceptable.
        const unsigned char u = static_cast<unsigned char>(c);
        if (lineEndsAllowed && (c == '\t' || c == '\r' || c == '\n')) continue;
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// Nothing means the field was left out, while an empty string is returned as a value. The length
// is measured on the converted UTF-16 text, not on the UTF-8 bytes.
std::optional<std::string> BoxText(const Json& object, const char* name)
{
    const Json* value = Find(object, name);
    if (!value) return std::nullopt;
    if (!value->is_string()) Refuse(Quoted(name) + " must be a string");
    const std::string text = value->get<std::string>();
    if (Utf16FromUtf8(text).size() > kMaxBoxCharacters) {
        Refuse(Quoted(name) + " is longer than " + std::to_string(kMaxBoxCharacters) + " characters");
    }
    if (HasControlCharacter(text, false)) Refuse(Quoted(name) + " holds a control character");
    return text;
}

std::optional<bool> Flag(const Json& object, const char* name)
{
    const Json* value = Find(object, name);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) Refuse(Quoted(name) + " must be true or false");
    return value->get<bool>();
}

std::optional<FrameForm> Form(const Json& object, const char* name)
{
    const Json* value = Find(object, name);
    if (!value) return std::nullopt;
    // A value that is not a string becomes an empty one, which matches none of the three names and
    // so gets the same refusal.
    const std::string text = value->is_string() ? value->get<std::string>() : std::string();
    if (text == "image") return FrameForm::Image;
    if (text == "raw") return FrameForm::Raw;
    if (text == "none") return FrameForm::None;
    Refuse(Quoted(name) + " must be \"image\", \"raw\" or \"none\"");
}

SensorChoice Sensors(const Json& object)
{
    SensorChoice choice;
    const Json* value = Find(object, "sensors");
    // Leaving the field out and giving "all" have the same effect: the choice is returned as
    // constructed. Inside a list, "all" is an ordinary id.
    if (!value || (value->is_string() && value->get<std::string>() == "all")) return choice;
    const std::string shape = "\"sensors\" must be \"all\" or a list of sensor ids";
    if (!value->is_array()) Refuse(shape);
    if (value->empty()) Refuse("\"sensors\" names no sensor");
    if (value->size() > kMaxSensorIds) {
        Refuse("\"sensors\" names more than " + std::to_string(kMaxSensorIds) + " sensors");
    }
    std::set<std::string> seen;
    choice.all = false;
    for (const Json& id : *value) {
        if (!id.is_string()) Refuse(shape);
        std::string text = id.get<std::string>();
        if (text.empty()) Refuse("a sensor id in \"sensors\" is empty");
        if (text.size() > kMaxSensorIdBytes) {
            Refuse("a sensor id in \"sensors\" is longer than " + std::to_string(kMaxSensorIdBytes) + " bytes");
        }
        // The set serves only to find repeats; the ids keep the order of the request. The insert
        // copies the text, so it must come before the move below.
        if (!seen.insert(text).second) Refuse("\"sensors\" names " + Quoted(text) + " twice");
        choice.ids.push_back(std::move(text));
    }
    return choice;
}

// A whole number within [least, most]; nothing when the field is absent.
std::optional<std::int64_t> WholeNumber(const Json& object, const char* name, std::int64_t least, std::int64_t most)
{
    const Json* value = Find(object, name);
    if (!value) return std::nullopt;
    const std::string range = " from " + std::to_string(least) + " to " + std::to_string(most);
    // True for signed and unsigned integers alike, but 5.0 is a floating-point value and is
    // refused.
    if (!value->is_number_integer()) Refuse(Quoted(name) + " must be a whole number" + range);
    // An unsigned value above the signed range is out of range too.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(most)) {
        // Without this test 18446744073709551615 would convert to -1 below and could pass as a
        // step back. The comparison needs a most that is not negative.
        Refuse(Quoted(name) + " must be" + range);
    }
    const std::int64_t number = value->get<std::int64_t>();
    if (number < least || number > most) Refuse(Quoted(name) + " must be" + range);
    return number;
}

std::optional<double> Number(const Json& object, const char* name, double least, double most)
{
    const Json* value = Find(object, name);
    if (!value) return std::nullopt;
    auto text = [](double v) {
        std::string s = Json(v).dump();
        return s;
    };
    const std::string range = " from " + text(least) + " to " + text(most);
    if (!value->is_number()) Refuse(Quoted(name) + " must be a number" + range);
    const double number = value->get<double>();
    // Both bounds are allowed. A NaN would make both comparisons false and slip through, hence the
    // separate finiteness test.
    if (!std::isfinite(number) || number < least || number > most) Refuse(Quoted(name) + " must be" + range);
    return number;
}

CaptureRequest Capture(const Json& object)
{
    OnlyFields(object, {"cmd", "id", "drive", "folder", "subfolder", "sensors", "kinds"}, "capture");
    CaptureRequest capture;
    capture.drive = BoxText(object, "drive");
    capture.folder = BoxText(object, "folder");
    capture.subfolder = BoxText(object, "subfolder");
    capture.sensors = Sensors(object);
    // Kinds left out stay unset, which differs from switching them off: {"color":"none"} sets
    // color to None and leaves the other three without a value.
    if (const Json* kinds = Find(object, "kinds")) {
        if (!kinds->is_object()) Refuse("\"kinds\" must be an object");
        OnlyFields(*kinds, {"skeleton", "color", "depth", "background"}, "\"kinds\"");
        capture.kinds.skeleton = Flag(*kinds, "skeleton");
        capture.kinds.color = Form(*kinds, "color");
        capture.kinds.depth = Form(*kinds, "depth");
        capture.kinds.background = Flag(*kinds, "background");
    }
    return capture;
}

MarkerRequest Marker(const Json& object)
{
    OnlyFields(object, {"cmd", "id", "text"}, "marker");
    const Json* text = Find(object, "text");
    if (!text) Refuse("\"text\" is missing");
    if (!text->is_string()) Refuse("\"text\" must be a string");
    MarkerRequest marker{text->get<std::string>()};
    if (marker.text.size() > kMaxMarkerTextBytes) {
        Refuse("\"text\" is longer than " + std::to_string(kMaxMarkerTextBytes) + " bytes");
    }
    // Unlike the box texts, a marker may span several lines, and its limit counts UTF-8 bytes.
    if (HasControlCharacter(marker.text, true)) {
        Refuse("\"text\" holds a control character (only tabs and line ends may be in it)");
    }
    return marker;
}

ReplayRequest Replay(const Json& object)
{
    ReplayRequest replay;
    const Json* action = Find(object, "action");
    if (!action) Refuse("\"action\" is missing (pause, play, step, seek or speed)");
    // The action is read before the fields are checked, because it decides which fields are
    // allowed: "frames" is accepted with step and refused with pause.
    const std::string name = action->is_string() ? action->get<std::string>() : std::string();
    if (name == "pause" || name == "play") {
        replay.action = name == "pause" ? ReplayAction::Pause : ReplayAction::Play;
        OnlyFields(object, {"cmd", "id", "sensors", "action"}, name);
    } else if (name == "step") {
        replay.action = ReplayAction::Step;
        OnlyFields(object, {"cmd", "id", "sensors", "action", "frames"}, name);
        if (const auto frames = WholeNumber(object, "frames", -kMaxStepFrames, kMaxStepFrames)) {
            if (*frames == 0) Refuse("\"frames\" must not be 0");
            replay.frames = static_cast<std::int32_t>(*frames);
        }
    } else if (name == "seek") {
        replay.action = ReplayAction::Seek;
        OnlyFields(object, {"cmd", "id", "sensors", "action", "frame", "time_ms"}, name);
        if (const auto frame = WholeNumber(object, "frame", 1, 0x7FFFFFFF)) {
            replay.frame = static_cast<std::uint32_t>(*frame);
        }
        replay.timeMs = Number(object, "time_ms", 0.0, kMaxSeekMs);
        // Equal means both were given or neither was; exactly one must be there.
        if (replay.frame.has_value() == replay.timeMs.has_value()) Refuse("seek takes either \"frame\" or \"time_ms\"");
    } else if (name == "speed") {
        replay.action = ReplayAction::Speed;
        OnlyFields(object, {"cmd", "id", "sensors", "action", "speed"}, name);
        const auto speed = Number(object, "speed", kMinReplaySpeed, kMaxReplaySpeed);
        if (!speed) Refuse("\"speed\" is missing");
        replay.speed = *speed;
    } else {
        Refuse("\"action\" must be \"pause\", \"play\", \"step\", \"seek\" or \"speed\"");
    }
    replay.sensors = Sensors(object);
    return replay;
}

Request FromObject(const Json& object)
{
    const Json* command = Find(object, "cmd");
    if (!command) Refuse("\"cmd\" is missing");
    if (!command->is_string()) Refuse("\"cmd\" must be a string");
    const std::string name = command->get<std::string>();
    Request request;
    if (name == "status") {
        request.command = Command::Status;
        OnlyFields(object, {"cmd", "id"}, "status");
    } else if (name == "capture") {
        request.command = Command::Capture;
        request.capture = Capture(object);
    } else if (name == "stop") {
        request.command = Command::Stop;
        OnlyFields(object, {"cmd", "id", "sensors"}, "stop");
        request.stop.sensors = Sensors(object);
    } else if (name == "marker") {
        request.command = Command::Marker;
        request.marker = Marker(object);
    } else if (name == "replay") {
        request.command = Command::Replay;
        request.replay = Replay(object);
    } else {
        // The name is dumped as JSON, not just quoted, so that a line end or quote in it shows up
        // escaped in the message.
        Refuse("unknown command " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
               " (status, capture, stop, marker, replay)");
    }
    return request;
}

// An indent of -1 keeps the output on one line, with line ends inside strings escaped. The replace
// handler puts U+FFFD for invalid UTF-8, where the default would throw.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json CountsJson(const KindCounts& counts)
{
    return {{"written", counts.written}, {"dropped", counts.dropped}, {"missed", counts.missed}};
}

}  // namespace

ParsedRequest ParseRequest(std::string_view line) noexcept
{
    ParsedRequest parsed;
    try {
        if (line.size() > kMaxLineBytes) Refuse("the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
        if (const auto bad = FirstNonUtf8(line)) Refuse("the line is not UTF-8 (byte " + std::to_string(*bad) + ")");
        if (Nesting(line) > kMaxNesting) {
            Refuse("the line nests deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        // A field given twice would leave the request ambiguous (JSON keeps one of them without a word).
        std::vector<std::set<std::string>> keys;
        std::optional<std::string> twice;
        const Json::parser_callback_t noteKeys = [&](int, Json::parse_event_t event, Json& parsed) {
            if (event == Json::parse_event_t::object_start) {
                keys.emplace_back();
            } else if (event == Json::parse_event_t::object_end && !keys.empty()) {
                keys.pop_back();
            } else if (event == Json::parse_event_t::key && !keys.empty() && parsed.is_string() &&
                       !keys.back().insert(parsed.get<std::string>()).second && !twice) {
                twice = parsed.get<std::string>();
            }
            // Returning false would make the parser discard the value.
            return true;
        };
        Json json;
        try {
            json = Json::parse(line, noteKeys);
        } catch (const Json::parse_error& failure) {
            Refuse("the line is not JSON (byte " + std::to_string(failure.byte) + ")");
        } catch (const Json::out_of_range&) {
            Refuse("the line is not JSON: a number is too large");
        }
        // Checked only after the parse, so a line that is also malformed is reported as not JSON.
        if (twice) {
            Refuse("the field " + Json(*twice).dump(-1, ' ', false, Json::error_handler_t::replace) +
                   " is given twice");
        }
        if (!json.is_object()) Refuse("a request is a JSON object, such as {\"cmd\":\"status\"}");
        // Taken before the request is read, so that a refusal from FromObject can still be
        // answered with the id. Earlier refusals leave it unset.
        if (const Json* id = Find(json, "id")) parsed.id = Dump(*id);
        parsed.request = FromObject(json);
    } catch (const Refusal& refusal) {
        parsed.error = refusal.message;
    } catch (const std::exception& failure) {
        parsed.error = std::string("the request cannot be read: ") + failure.what();
    } catch (...) {
        parsed.error = "the request cannot be read";
    }
    if (!parsed.error.empty()) parsed.request.reset();
    return parsed;
}

Reply Reply::Ok() { return Reply(true, "{\"ok\":true}"); }

Reply Reply::Error(std::string_view message)
{
    return Reply(false, Dump(Json{{"ok", false}, {"error", std::string(message)}}));
}

Reply Reply::Status(const std::vector<SensorStatus>& sensors)
{
    // Made an array explicitly, since a default Json is null: with no sensors the reply must hold
    // [] there. The same goes for counts, which stays {} when no kind is set.
    Json list = Json::array();
    for (const SensorStatus& sensor : sensors) {
        Json counts = Json::object();
        if (sensor.skeleton) counts["skeleton"] = CountsJson(*sensor.skeleton);
        if (sensor.color) counts["color"] = CountsJson(*sensor.color);
        if (sensor.depth) counts["depth"] = CountsJson(*sensor.depth);
        Json entry = Json::object();
        entry["id"] = sensor.id;
        entry["window"] = sensor.window;
        entry["recording"] = sensor.recording;
        entry["counts"] = std::move(counts);
        if (sensor.replay) {
            entry["replay"] = {{"frame", sensor.replay->frame},
                               {"playing", sensor.replay->playing},
                               {"speed", sensor.replay->speed}};
        }
        list.push_back(std::move(entry));
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["sensors"] = std::move(list);
    return Reply(true, Dump(reply));
}

Reply Reply::Session(std::string_view folder)
{
    // Dumping the folder as a JSON string adds the quotes and doubles its backslashes.
    return Reply(true, "{\"ok\":true,\"session\":" + Dump(Json(std::string(folder))) + "}");
}

Reply Reply::Marker(std::int64_t hostUs)
{
    // Written by hand, so that the number is the three-decimal value itself and not the nearest double.
    return Reply(true, "{\"ok\":true,\"host_time_ms\":" + FormatMs(hostUs) + "}");
}

std::string Reply::Line(const std::string& id) const
{
    // The id must already be JSON text, as ParseRequest leaves it. With 7, {"ok":true} becomes
    // {"ok":true,"id":7}. An id given as an empty string is stored as two quote characters, so it
    // is still echoed.
    if (id.empty()) return object + "\n";
    // Every object here ends with its closing brace.
    return object.substr(0, object.size() - 1) + ",\"id\":" + id + "}\n";
}

}  // namespace control
