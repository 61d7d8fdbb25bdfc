// The control interface's protocol: experiment software sends one JSON object a line (UTF-8, at most
// kMaxLineBytes bytes before its line end) and gets one JSON object a line back, in order.
//
//   {"cmd":"status"}                      -> {"ok":true,"sensors":[{"id":"front","window":true,"recording":false,
//                                              "counts":{"skeleton":{"written":0,"dropped":0,"missed":0}}}]}
//                                              (a replayed sensor also "replay":{"frame":4711,"playing":false,
//                                              "speed":1})
//   {"cmd":"capture","drive":"C","folder":"study","subfolder":"day1","sensors":"all",
//    "kinds":{"skeleton":true,"color":"image","depth":"raw","background":false}}
//                                         -> {"ok":true,"session":"C:\\KinectData\\study\\day1"}
//   {"cmd":"stop","sensors":["front"]}    -> {"ok":true}
//   {"cmd":"marker","text":"trial 1"}     -> {"ok":true,"host_time_ms":1520.125}
//   {"cmd":"replay","action":"seek","time_ms":2500}           (also pause, play, step with "frames", speed with
//                                                               "speed"; "sensors" as for stop)
//   anything else                         -> {"ok":false,"error":"..."}
//
// An "id" (any JSON value) is echoed in the reply. In a capture, a box left out ("drive", "folder", "subfolder")
// or a kind left out of "kinds" keeps what the sensor window's panel shows; "sensors" left out means all of them.
// Every field is checked here: its type, its range, and that no unknown field is given (a misspelt field would
// otherwise be silently ignored) and none twice. What the boxes may hold is the panel's to judge, with its own messages.
//
// Portable and stateless; any thread. Nothing here throws: every fault of a line becomes an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control {

inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Deeper nesting than any request needs is refused before parsing, so that a hostile line cannot exhaust the stack.
inline constexpr std::size_t kMaxNesting = 32;
inline constexpr std::size_t kMaxMarkerTextBytes = 4096;
// As many characters as the recording panel's boxes take.
inline constexpr std::size_t kMaxBoxCharacters = 249;
inline constexpr std::size_t kMaxSensorIds = 64;
inline constexpr std::size_t kMaxSensorIdBytes = 256;
inline constexpr std::int32_t kMaxStepFrames = 100000;
inline constexpr double kMinReplaySpeed = 0.01;
inline constexpr double kMaxReplaySpeed = 100.0;
// About 115 days.
inline constexpr double kMaxSeekMs = 1e10;

enum class Command { Status, Capture, Stop, Marker, Replay };

// How colour or depth frames are recorded: one bitmap per frame, raw files, or not at all.
enum class FrameForm { Image, Raw, None };

struct SensorChoice {
    bool all = true;
    // UTF-8, each once, when not all.
    std::vector<std::string> ids;
};

struct CaptureKinds {
    std::optional<bool> skeleton;
    std::optional<FrameForm> color;
    std::optional<FrameForm> depth;
    std::optional<bool> background;
};

struct CaptureRequest {
    std::optional<std::string> drive;
    std::optional<std::string> folder;
    std::optional<std::string> subfolder;
    SensorChoice sensors;
    CaptureKinds kinds;
};

struct StopRequest {
    SensorChoice sensors;
};

struct MarkerRequest {
    std::string text;
};

enum class ReplayAction { Pause, Play, Step, Seek, Speed };

struct ReplayRequest {
    SensorChoice sensors;
    ReplayAction action = ReplayAction::Pause;
    // Step: frames forward (negative: back), never 0.
    std::int32_t frames = 1;
    // Seek: to a recorded frame number of each run's timeline (as the status, the frame indexes and Markers.csv give
    // them) or to a time in the run (milliseconds from its first frame); exactly one of them.
    std::optional<std::uint32_t> frame;
    std::optional<double> timeMs;
    // Speed: the replay's speed, 1 = as recorded.
    double speed = 1.0;
};

struct Request {
    Command command = Command::Status;
    CaptureRequest capture;
    StopRequest stop;
    MarkerRequest marker;
    ReplayRequest replay;
};

struct ParsedRequest {
    // Set when the line is a valid request; otherwise `error` says why.
    std::optional<Request> request;
    std::string error;
    // The request's "id" as JSON text, empty when it has none (or the line was no JSON object). Echoed also with
    // an error.
    std::string id;
};

// One line, without its line end ("\n", or "\r\n").
ParsedRequest ParseRequest(std::string_view line) noexcept;

// What the program's side knows of a recorded kind of a sensor's current or last run.
struct KindCounts {
    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
    std::uint64_t missed = 0;
};

// Where a replayed sensor's replay stands: the recorded number of the frame it shows (0 before its first), whether it
// plays (not while paused or stepping) and its speed.
struct ReplayState {
    std::uint32_t frame = 0;
    bool playing = false;
    double speed = 1.0;
};

struct SensorStatus {
    std::string id;
    bool window = false;
    bool recording = false;
    // A replayed sensor's replay; none for a live sensor.
    std::optional<ReplayState> replay;
    // The kinds of the current or last run; none before a sensor's first run.
    std::optional<KindCounts> skeleton;
    std::optional<KindCounts> color;
    std::optional<KindCounts> depth;
};

// A reply's fields; Line() adds the request's id.
class Reply {
public:
    static Reply Ok();
    static Reply Error(std::string_view message);
    static Reply Status(const std::vector<SensorStatus>& sensors);
    // The session folder a capture records into.
    static Reply Session(std::string_view folder);
    // A marker's time on the session's clock, in microseconds (written as milliseconds with three decimals).
    static Reply Marker(std::int64_t hostUs);

    bool IsOk() const { return ok; }
    // The reply as one line ending with "\n", with `id` (JSON text, as ParsedRequest gives it) when there is one.
    // Text that is not UTF-8 is sent with U+FFFD in its place.
    std::string Line(const std::string& id) const;

private:
    Reply(bool ok, std::string object) : ok(ok), object(std::move(object)) {}
    bool ok = false;
    // The fields as a JSON object's text.
    std::string object;
};

}  // namespace control
