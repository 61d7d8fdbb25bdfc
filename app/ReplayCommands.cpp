#include "app/ReplayCommands.h"

#include "formats/Text.h"
#include "runtime/Reference.h"

#include <cstdio>

namespace app {
namespace {

using runtime::kOk;

struct Replayed {
    std::u16string id;
    runtime::SensorReference sensor;
    runtime::Reference<runtime::ReplayTransport> transport;
};

bool TransportOf(Replayed& replayed)
{
    return replayed.sensor->QueryInterface(runtime::kReplayTransportInterface,
                                           reinterpret_cast<void**>(replayed.transport.Put())) == kOk &&
           replayed.transport;
}

std::vector<Replayed> EveryReplayed(runtime::SensorRuntime& runtime)
{
    std::vector<Replayed> every;
    std::int32_t count = 0;
    if (runtime.SensorCount(&count) != kOk) return every;
    for (std::int32_t i = 0; i < count; ++i) {
        Replayed replayed;
        if (runtime.OpenSensorByIndex(i, replayed.sensor.Put()) != kOk || !replayed.sensor) continue;
        if (!TransportOf(replayed)) continue;
        replayed.id = replayed.sensor->ConnectionId();
        every.push_back(std::move(replayed));
    }
    return every;
}

std::string Quoted(const std::u16string& id) { return "\"" + Utf8FromUtf16(id) + "\""; }

std::string Milliseconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

ReplayCommandResult Refused(std::string why) { return {false, std::move(why)}; }

// Whether the sensor's run holds what the command asks for; the reason when it does not.
std::optional<std::string> Check(const ReplayCommand& command, Replayed& replayed)
{
    if (command.action != ReplayCommand::Action::Seek) return std::nullopt;
    runtime::ReplayPosition position;
    if (replayed.transport->GetPosition(&position) != kOk) return "sensor " + Quoted(replayed.id) + " does not answer";
    if (command.frameNumber) {
        runtime::ReplayFrameInfo found, first, last;
        if (replayed.transport->FindFrameNumber(*command.frameNumber, &found) == kOk) return std::nullopt;
        std::string why = "sensor " + Quoted(replayed.id) + " has no frame number " + std::to_string(*command.frameNumber);
        if (replayed.transport->GetFrame(1, &first) == kOk && replayed.transport->GetFrame(position.frames, &last) == kOk) {
            why += " (its run's frame numbers go from " + std::to_string(first.frameNumber) + " to " +
                   std::to_string(last.frameNumber) + ")";
        }
        return why;
    }
    if (!(*command.timeMs >= 0 && *command.timeMs <= position.lengthMs)) {
        return "the run of sensor " + Quoted(replayed.id) + " lasts " + Milliseconds(position.lengthMs) + " ms";
    }
    return std::nullopt;
}

runtime::ResultCode Act(const ReplayCommand& command, runtime::ReplayTransport& transport)
{
    using Action = ReplayCommand::Action;
    switch (command.action) {
    case Action::Pause: return transport.Pause();
    case Action::Play: return transport.Play();
    case Action::Step: return transport.Step(command.frames);
    case Action::Speed: return transport.SetSpeed(command.speed);
    case Action::Seek: break;
    }
    return command.frameNumber ? transport.SeekToFrameNumber(*command.frameNumber) : transport.SeekToTime(*command.timeMs);
}

}  // namespace

ReplayCommandResult ReplayCommands::Run(const ReplayCommand& command)
{
    using Action = ReplayCommand::Action;
    if (command.action == Action::Step && command.frames == 0) return Refused("a step of 0 frames");
    if (command.action == Action::Speed &&
        !(command.speed >= runtime::kMinReplaySpeed && command.speed <= runtime::kMaxReplaySpeed)) {
        return Refused("the speed must lie between 0.01 and 100");
    }
    if (command.action == Action::Seek && command.frameNumber.has_value() == command.timeMs.has_value()) {
        return Refused("a seek takes a frame number or a time, one of them");
    }

    std::vector<Replayed> chosen;
    if (command.allSensors) {
        chosen = EveryReplayed(runtime);
        if (chosen.empty()) return Refused("no sensor is replayed");
    } else {
        if (command.sensors.empty()) return Refused("no sensor is named");
        for (const std::u16string& id : command.sensors) {
            Replayed replayed;
            replayed.id = id;
            if (runtime.OpenSensorById(id.c_str(), replayed.sensor.Put()) != kOk || !replayed.sensor) {
                return Refused("no sensor " + Quoted(id));
            }
            if (!TransportOf(replayed)) return Refused("sensor " + Quoted(id) + " is live, not replayed");
            chosen.push_back(std::move(replayed));
        }
    }
    for (Replayed& replayed : chosen) {
        if (std::optional<std::string> why = Check(command, replayed)) return Refused(std::move(*why));
    }

    std::string failures;
    for (Replayed& replayed : chosen) {
        if (runtime::Failed(Act(command, *replayed.transport.Get()))) failures += (failures.empty() ? "" : ", ") + Quoted(replayed.id);
    }
    if (!failures.empty()) return Refused("the replay of " + failures + " did not take the command (the others did)");
    return {true, {}};
}

std::vector<ReplaySensorState> ReplayCommands::States()
{
    std::vector<ReplaySensorState> states;
    for (Replayed& replayed : EveryReplayed(runtime)) {
        runtime::ReplayPosition position;
        if (replayed.transport->GetPosition(&position) != kOk) continue;
        ReplaySensorState state;
        state.id = replayed.id;
        state.frameNumber = position.shown.frameNumber;
        state.frame = position.shown.frame;
        state.frames = position.frames;
        state.playing = position.playing;
        state.speed = position.speed;
        states.push_back(std::move(state));
    }
    return states;
}

}  // namespace app
