/*
 * Carries out replay requests by opening the sensors concerned and driving each one's playback
 * interface. Run validates the request by itself, gathers the sensors, checks them, and only then
 * acts; AddStates uses the same enumeration to report positions. No sensor is remembered between
 * calls: each call opens its own references and drops them when it returns.
 */
#include "app/ReplayCommands.h"

#include "formats/Text.h"
#include "runtime/Reference.h"
#include "runtime/Playback.h"

#include <cstdio>
#include <optional>
#include <string>

namespace app {
namespace {

using control::ReplayAction;
using control::ReplayRequest;
using runtime::kOk;

struct Replayed {
    std::string id;
    runtime::SensorReference sensor;
    runtime::Reference<runtime::Playback> transport;
};

// The playback interface is what tells a replayed sensor from a live one. A null pointer after a
// successful query counts as live too.
bool TransportOf(Replayed& replayed)
{
    return replayed.sensor->QueryInterface(runtime::kPlaybackInterface,
                                           reinterpret_cast<void**>(replayed.transport.Put())) == kOk &&
           replayed.transport;
}

// Leaves out sensors that do not open or are live, so one of them cannot spoil a request for all.
// A failed count gives an empty list, which Run reports as nothing being replayed.
std::vector<Replayed> EveryReplayed(runtime::SensorRuntime& runtime)
{
    std::vector<Replayed> every;
    std::int32_t count = 0;
    if (runtime.SensorCount(&count) != kOk) return every;
    for (std::int32_t i = 0; i < count; ++i) {
        Replayed replayed;
        if (runtime.OpenSensorByIndex(i, replayed.sensor.Put()) != kOk || !replayed.sensor) continue;
        if (!TransportOf(replayed)) continue;
        replayed.id = Utf8FromUtf16(replayed.sensor->ConnectionId());
        every.push_back(std::move(replayed));
    }
    return every;
}

std::string Quoted(const std::string& id) { return "\"" + id + "\""; }

// Three decimals, so 1234.5 reads "1234.500"; snprintf cuts a longer text to fit the buffer.
std::string Milliseconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Whether the sensor's run holds what the request asks for; the reason when it does not.
std::optional<std::string> Check(const ReplayRequest& request, Replayed& replayed)
{
    // Only a seek depends on what the run holds, so other actions pass without asking the sensor.
    if (request.action != ReplayAction::Seek) return std::nullopt;
    runtime::PlaybackPosition position;
    if (replayed.transport->GetPosition(&position) != kOk) return "sensor " + Quoted(replayed.id) + " does not answer";
    if (request.frame) {
        runtime::PlaybackFrame found, first, last;
        if (replayed.transport->FindFrameNumber(*request.frame, &found) == kOk) return std::nullopt;
        std::string why = "sensor " + Quoted(replayed.id) + " has no frame number " + std::to_string(*request.frame);
        // GetFrame counts from 1, so 1 and position.frames are the two ends of the run. If either
        // cannot be read, the message goes out without the range.
        if (replayed.transport->GetFrame(1, &first) == kOk && replayed.transport->GetFrame(position.frames, &last) == kOk) {
            why += " (its run's frame numbers go from " + std::to_string(first.frameNumber) + " to " +
                   std::to_string(last.frameNumber) + ")";
        }
        return why;
    }
    // Both ends are allowed: in a run of 2000 ms, 0 and 2000 pass and 2000.5 is refused. The
    // negated test also refuses NaN, for which both comparisons are false.
    if (!request.timeMs || !(*request.timeMs >= 0 && *request.timeMs <= position.lengthMs)) {
        return "the run of sensor " + Quoted(replayed.id) + " lasts " + Milliseconds(position.lengthMs) + " ms";
    }
    return std::nullopt;
}

runtime::ResultCode Act(const ReplayRequest& request, runtime::Playback& transport)
{
    switch (request.action) {
    case ReplayAction::Pause: return transport.Pause();
    case ReplayAction::Play: return transport.Play();
    case ReplayAction::Step: return transport.Step(request.frames);
    case ReplayAction::Speed: return transport.SetSpeed(request.speed);
    case ReplayAction::Seek: break;
    }
    // Reading timeMs without a test relies on Run having refused a seek that has neither a frame
    // nor a time.
    return request.frame ? transport.SeekToFrameNumber(*request.frame) : transport.SeekToTime(*request.timeMs);
}

}  // namespace

control::Reply ReplayCommands::Run(const ReplayRequest& request)
{
    // The parser checks these too; the program side does not rely on it.
    if (request.action == ReplayAction::Step && request.frames == 0) return control::Reply::Error("a step of 0 frames");
    // Negated so that a NaN speed is refused as well.
    if (request.action == ReplayAction::Speed &&
        !(request.speed >= runtime::kMinPlaybackSpeed && request.speed <= runtime::kMaxPlaybackSpeed)) {
        return control::Reply::Error("the speed must lie between 0.01 and 100");
    }
    // The two flags are equal when both are given or neither is, and both cases are refused.
    if (request.action == ReplayAction::Seek && request.frame.has_value() == request.timeMs.has_value()) {
        return control::Reply::Error("a seek takes a frame number or a time, one of them");
    }

    std::vector<Replayed> chosen;
    if (request.sensors.all) {
        chosen = EveryReplayed(runtime);
        if (chosen.empty()) return control::Reply::Error("no sensor is replayed");
    } else {
        if (request.sensors.ids.empty()) return control::Reply::Error("no sensor is named");
        for (const std::string& id : request.sensors.ids) {
            Replayed replayed;
            replayed.id = id;
            // Unlike the enumeration for all, a named sensor that cannot be opened ends the
            // request; the references gathered so far go with the vector.
            if (runtime.OpenSensorById(Utf16FromUtf8(id).c_str(), replayed.sensor.Put()) != kOk || !replayed.sensor) {
                return control::Reply::Error("no sensor " + Quoted(id));
            }
            if (!TransportOf(replayed)) return control::Reply::Error("sensor " + Quoted(id) + " is live, not replayed");
            chosen.push_back(std::move(replayed));
        }
    }
    // Kept apart from the acting loop: joined with it, an early sensor would already have moved
    // when a later one is refused.
    for (Replayed& replayed : chosen) {
        if (std::optional<std::string> why = Check(request, replayed)) return control::Reply::Error(*why);
    }

    std::string failures;
    // A failure does not stop the loop, so the remaining sensors still act. Those that took the
    // request are not turned back; the reply lists the ids that failed, as in "a", "b".
    for (Replayed& replayed : chosen) {
        if (runtime::Failed(Act(request, *replayed.transport.Get()))) {
            failures += (failures.empty() ? "" : ", ") + Quoted(replayed.id);
        }
    }
    if (!failures.empty()) {
        return control::Reply::Error("the replay of " + failures + " did not take the request (the others did)");
    }
    return control::Reply::Ok();
}

void ReplayCommands::AddStates(std::vector<control::SensorStatus>& sensors)
{
    for (Replayed& replayed : EveryReplayed(runtime)) {
        runtime::PlaybackPosition position;
        // Without a position the sensor gets no new entry, and an existing one is left as it was.
        if (replayed.transport->GetPosition(&position) != kOk) continue;
        control::SensorStatus* entry = nullptr;
        for (control::SensorStatus& sensor : sensors) {
            if (sensor.id == replayed.id) entry = &sensor;
        }
        if (!entry) {
            sensors.emplace_back();
            // Taken after emplace_back, since growth may move the entries, and used only within
            // this pass for the same reason.
            entry = &sensors.back();
            entry->id = replayed.id;
        }
        entry->replay = control::ReplayState{position.shown.frameNumber, position.playing, position.speed};
    }
}

}  // namespace app
