// Requests as experiment software sends them, good and bad: every good one is read field by field, every bad one
// gets an error that names the fault, and no line whatever its bytes makes the parser throw.
#include "control/ControlProtocol.h"
#include "control/ControlServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace control;

Request Good(const std::string& line)
{
    const ParsedRequest parsed = ParseRequest(line);
    EXPECT_TRUE(parsed.request) << line << ": " << parsed.error;
    return parsed.request.value_or(Request{});
}

TEST(ControlProtocol, ReadsEveryCommandWithItsFields)
{
    EXPECT_EQ(Good(R"({"cmd":"status"})").command, Command::Status);

    const Request capture = Good(R"({"cmd":"capture","drive":"D:","folder":"study\\p01","subfolder":"day 1",)"
                                 R"("sensors":["front","side"],)"
                                 R"("kinds":{"skeleton":true,"color":"image","depth":"raw","background":false}})");
    ASSERT_EQ(capture.command, Command::Capture);
    EXPECT_EQ(capture.capture.drive, "D:");
    EXPECT_EQ(capture.capture.folder, "study\\p01");
    EXPECT_EQ(capture.capture.subfolder, "day 1");
    EXPECT_FALSE(capture.capture.sensors.all);
    EXPECT_EQ(capture.capture.sensors.ids, (std::vector<std::string>{"front", "side"}));
    EXPECT_EQ(capture.capture.kinds.skeleton, true);
    EXPECT_EQ(capture.capture.kinds.color, FrameForm::Image);
    EXPECT_EQ(capture.capture.kinds.depth, FrameForm::Raw);
    EXPECT_EQ(capture.capture.kinds.background, false);

    // Whatever is left out keeps what the panels show.
    const Request bare = Good(R"({"cmd":"capture","sensors":"all","kinds":{"depth":"none"}})");
    EXPECT_TRUE(bare.capture.sensors.all);
    EXPECT_FALSE(bare.capture.drive);
    EXPECT_FALSE(bare.capture.folder);
    EXPECT_FALSE(bare.capture.kinds.skeleton);
    EXPECT_EQ(bare.capture.kinds.depth, FrameForm::None);
    EXPECT_TRUE(Good(R"({"cmd":"capture"})").capture.sensors.all);

    const Request stop = Good(R"({"cmd":"stop","sensors":["side"]})");
    ASSERT_EQ(stop.command, Command::Stop);
    EXPECT_EQ(stop.stop.sensors.ids, std::vector<std::string>{"side"});
    EXPECT_TRUE(Good(R"({"cmd":"stop"})").stop.sensors.all);

    const Request marker = Good(R"({"cmd":"marker","text":"trial 1, \"go\"\nsecond line\u00e9"})");
    ASSERT_EQ(marker.command, Command::Marker);
    EXPECT_EQ(marker.marker.text, "trial 1, \"go\"\nsecond line\xC3\xA9");

    struct ReplayCase {
        const char* line;
        ReplayAction action;
        std::int32_t frames;
        std::optional<std::uint32_t> frame;
        std::optional<double> timeMs;
        double speed;
    };
    const ReplayCase replays[] = {
        {R"({"cmd":"replay","action":"pause"})", ReplayAction::Pause, 1, {}, {}, 1.0},
        {R"({"cmd":"replay","action":"play","sensors":["front"]})", ReplayAction::Play, 1, {}, {}, 1.0},
        {R"({"cmd":"replay","action":"step"})", ReplayAction::Step, 1, {}, {}, 1.0},
        {R"({"cmd":"replay","action":"step","frames":-30})", ReplayAction::Step, -30, {}, {}, 1.0},
        {R"({"cmd":"replay","action":"seek","frame":120})", ReplayAction::Seek, 1, 120u, {}, 1.0},
        {R"({"cmd":"replay","action":"seek","time_ms":2500.5})", ReplayAction::Seek, 1, {}, 2500.5, 1.0},
        {R"({"cmd":"replay","action":"seek","time_ms":0})", ReplayAction::Seek, 1, {}, 0.0, 1.0},
        {R"({"cmd":"replay","action":"speed","speed":0.25})", ReplayAction::Speed, 1, {}, {}, 0.25},
        {R"({"cmd":"replay","action":"speed","speed":100})", ReplayAction::Speed, 1, {}, {}, 100.0},
    };
    for (const ReplayCase& c : replays) {
        const Request replay = Good(c.line);
        ASSERT_EQ(replay.command, Command::Replay) << c.line;
        EXPECT_EQ(replay.replay.action, c.action) << c.line;
        EXPECT_EQ(replay.replay.frames, c.frames) << c.line;
        EXPECT_EQ(replay.replay.frame, c.frame) << c.line;
        EXPECT_EQ(replay.replay.timeMs, c.timeMs) << c.line;
        EXPECT_EQ(replay.replay.speed, c.speed) << c.line;
    }
    EXPECT_EQ(Good(R"({"cmd":"replay","action":"pause","sensors":["a"]})").replay.sensors.ids,
              std::vector<std::string>{"a"});
}

TEST(ControlProtocol, RefusesEveryFaultWithAClearError)
{
    struct Case {
        std::string line;
        std::string error;  // a part of the error text
    };
    const std::string longBox(250, 'x');
    const std::vector<Case> cases = {
        {"hello", "the line is not JSON (byte 1)"},
        {"{\"cmd\":\"status\"", "the line is not JSON"},
        {"", "the line is not JSON"},
        {"[\"status\"]", "a request is a JSON object"},
        {"\"status\"", "a request is a JSON object"},
        {"{\"cmd\":\"st\xFF\"}", "the line is not UTF-8 (byte 10)"},
        {"{\"cmd\":\"\xC0\xAF\"}", "not UTF-8 (byte 8)"},          // an overlong "/"
        {"{\"cmd\":\"\xED\xA0\x80\"}", "not UTF-8 (byte 8)"},      // a surrogate
        {"{\"cmd\":\"\xF4\x90\x80\x80\"}", "not UTF-8 (byte 8)"},  // above U+10FFFF
        {"{\"cmd\":\"status\",\"id\":" + std::string(40, '[') + std::string(40, ']') + "}", "deeper than 32 levels"},
        {"{}", "\"cmd\" is missing"},
        {"{\"cmd\":\"capture\",\"cmd\":\"stop\"}", "the field \"cmd\" is given twice"},
        {"{\"cmd\":\"capture\",\"kinds\":{\"color\":\"raw\",\"color\":\"none\"}}",
         "the field \"color\" is given twice"},
        {"{\"cmd\":7}", "\"cmd\" must be a string"},
        {"{\"cmd\":\"launch\"}", "unknown command \"launch\" (status, capture, stop, marker, replay)"},
        {"{\"cmd\":\"status\",\"verbose\":true}", "unknown field \"verbose\" in status (it takes cmd, id)"},
        {"{\"cmd\":\"capture\",\"sensor\":\"all\"}", "unknown field \"sensor\" in capture"},
        {"{\"cmd\":\"capture\",\"drive\":3}", "\"drive\" must be a string"},
        {"{\"cmd\":\"capture\",\"folder\":\"" + longBox + "\"}", "\"folder\" is longer than 249 characters"},
        {"{\"cmd\":\"capture\",\"subfolder\":\"a\\u0000b\"}", "\"subfolder\" holds a control character"},
        {"{\"cmd\":\"capture\",\"sensors\":\"some\"}", "\"sensors\" must be \"all\" or a list of sensor ids"},
        {"{\"cmd\":\"capture\",\"sensors\":[]}", "\"sensors\" names no sensor"},
        {"{\"cmd\":\"capture\",\"sensors\":[\"a\",7]}", "must be \"all\" or a list"},
        {"{\"cmd\":\"capture\",\"sensors\":[\"a\",\"a\"]}", "\"sensors\" names \"a\" twice"},
        {"{\"cmd\":\"capture\",\"sensors\":[\"\"]}", "a sensor id in \"sensors\" is empty"},
        {"{\"cmd\":\"capture\",\"kinds\":[]}", "\"kinds\" must be an object"},
        {"{\"cmd\":\"capture\",\"kinds\":{\"colour\":\"raw\"}}", "unknown field \"colour\" in \"kinds\""},
        {"{\"cmd\":\"capture\",\"kinds\":{\"color\":\"bitmap\"}}", "\"color\" must be \"image\", \"raw\" or \"none\""},
        {"{\"cmd\":\"capture\",\"kinds\":{\"depth\":true}}", "\"depth\" must be \"image\", \"raw\" or \"none\""},
        {"{\"cmd\":\"capture\",\"kinds\":{\"skeleton\":1}}", "\"skeleton\" must be true or false"},
        {"{\"cmd\":\"capture\",\"kinds\":{\"background\":\"yes\"}}", "\"background\" must be true or false"},
        {"{\"cmd\":\"stop\",\"kinds\":{}}", "unknown field \"kinds\" in stop"},
        {"{\"cmd\":\"marker\"}", "\"text\" is missing"},
        {"{\"cmd\":\"marker\",\"text\":5}", "\"text\" must be a string"},
        {"{\"cmd\":\"marker\",\"text\":\"" + std::string(4097, 'm') + "\"}", "longer than 4096 bytes"},
        {"{\"cmd\":\"marker\",\"text\":\"bell\\u0007\"}", "\"text\" holds a control character"},
        {"{\"cmd\":\"replay\"}", "\"action\" is missing"},
        {"{\"cmd\":\"replay\",\"action\":\"rewind\"}", "\"action\" must be"},
        {"{\"cmd\":\"replay\",\"action\":\"step\",\"frames\":0}", "\"frames\" must not be 0"},
        {"{\"cmd\":\"replay\",\"action\":\"step\",\"frames\":1.5}", "\"frames\" must be a whole number from -100000"},
        {"{\"cmd\":\"replay\",\"action\":\"step\",\"frames\":100001}", "\"frames\" must be from -100000 to 100000"},
        {"{\"cmd\":\"replay\",\"action\":\"step\",\"frames\":18446744073709551615}", "\"frames\" must be from"},
        {"{\"cmd\":\"replay\",\"action\":\"step\",\"speed\":2}", "unknown field \"speed\" in step"},
        {"{\"cmd\":\"replay\",\"action\":\"seek\"}", "seek takes either \"frame\" or \"time_ms\""},
        {"{\"cmd\":\"replay\",\"action\":\"seek\",\"frame\":3,\"time_ms\":5}", "seek takes either"},
        {"{\"cmd\":\"replay\",\"action\":\"seek\",\"frame\":0}", "\"frame\" must be from 1 to 2147483647"},
        {"{\"cmd\":\"replay\",\"action\":\"seek\",\"time_ms\":-1}", "\"time_ms\" must be from 0.0 to 10000000000.0"},
        {"{\"cmd\":\"replay\",\"action\":\"seek\",\"time_ms\":\"1\"}", "\"time_ms\" must be a number"},
        {"{\"cmd\":\"replay\",\"action\":\"speed\"}", "\"speed\" is missing"},
        {"{\"cmd\":\"replay\",\"action\":\"speed\",\"speed\":0}", "\"speed\" must be from 0.01 to 100.0"},
        {"{\"cmd\":\"replay\",\"action\":\"speed\",\"speed\":1e400}", "the line is not JSON"},
        {std::string(kMaxLineBytes + 1, ' '), "longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = ParseRequest(c.line);
        EXPECT_FALSE(parsed.request) << c.line;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << c.line.substr(0, 200) << "\n  gave: " << parsed.error;
    }
}

TEST(ControlProtocol, TheIdIsEchoedInTheReplyAlsoWithAnError)
{
    struct Case {
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"cmd":"status","id":7})", R"({"ok":true,"id":7})"},
        {R"({"id":"a\"b","cmd":"status"})", R"({"ok":true,"id":"a\"b"})"},
        {R"({"cmd":"status","id":{"trial":[1,2]}})", R"({"ok":true,"id":{"trial":[1,2]}})"},
        {R"({"cmd":"status","id":{"cmd":"stop","id":[{"cmd":1},{"cmd":2}]}})",
         R"({"ok":true,"id":{"cmd":"stop","id":[{"cmd":1},{"cmd":2}]}})"},
        {R"({"cmd":"launch","id":null})",
         R"x({"ok":false,"error":"unknown command \"launch\" (status, capture, stop, marker, replay)","id":null})x"},
        {R"(not json)", R"x({"ok":false,"error":"the line is not JSON (byte 2)"})x"},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = ParseRequest(c.line);
        const Reply reply = parsed.request ? Reply::Ok() : Reply::Error(parsed.error);
        EXPECT_EQ(reply.Line(parsed.id), c.reply + "\n") << c.line;
    }
}

TEST(ControlProtocol, RepliesAreOneLineOfJsonEach)
{
    std::vector<SensorStatus> sensors(2);
    sensors[0].id = "front";
    sensors[0].window = true;
    sensors[0].recording = true;
    sensors[0].skeleton = KindCounts{120, 0, 2};
    sensors[0].depth = KindCounts{118, 1, 3};
    sensors[1].id = "side \xE2\x9C\x93";
    sensors[1].replay = ReplayState{4711, false, 0.25};
    EXPECT_EQ(Reply::Status(sensors).Line("1"),
              "{\"ok\":true,\"sensors\":[{\"id\":\"front\",\"window\":true,\"recording\":true,\"counts\":{"
              "\"skeleton\":{\"written\":120,\"dropped\":0,\"missed\":2},"
              "\"depth\":{\"written\":118,\"dropped\":1,\"missed\":3}}},"
              "{\"id\":\"side \xE2\x9C\x93\",\"window\":false,\"recording\":false,\"counts\":{},"
              "\"replay\":{\"frame\":4711,\"playing\":false,\"speed\":0.25}}],\"id\":1}\n");
    EXPECT_EQ(Reply::Session("C:\\KinectData\\study").Line(""),
              "{\"ok\":true,\"session\":\"C:\\\\KinectData\\\\study\"}\n");
    EXPECT_EQ(Reply::Marker(1520125).Line(""), "{\"ok\":true,\"host_time_ms\":1520.125}\n");
    EXPECT_EQ(Reply::Marker(-5).Line(""), "{\"ok\":true,\"host_time_ms\":-0.005}\n");
    // Text from a panel that is not UTF-8 still makes a valid line.
    const std::string line = Reply::Error("bad \xFF byte").Line("");
    EXPECT_EQ(line, "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}\n");
    EXPECT_FALSE(Reply::Error("x").IsOk());
    EXPECT_TRUE(Reply::Ok().IsOk());
}

TEST(ControlProtocol, NoLineOfAnyBytesMakesItThrow)
{
    // Every prefix of a long valid request, and the request with each byte replaced by each of a few hostile bytes.
    const std::string request =
        R"({"cmd":"capture","id":[1,{"a":null}],"drive":"C","sensors":["front"],"kinds":{"color":"raw","skeleton":true}})";
    std::size_t answered = 0;
    for (std::size_t length = 0; length <= request.size(); ++length) {
        const ParsedRequest parsed = ParseRequest(request.substr(0, length));
        answered += parsed.request || !parsed.error.empty() ? 1 : 0;
    }
    for (std::size_t at = 0; at < request.size(); ++at) {
        for (const char hostile : {'\0', '"', '\\', '{', ']', '\xFF', '\x80', '9', '-'}) {
            std::string mutated = request;
            mutated[at] = hostile;
            const ParsedRequest parsed = ParseRequest(mutated);
            answered += parsed.request || !parsed.error.empty() ? 1 : 0;
        }
    }
    EXPECT_EQ(answered, request.size() + 1 + request.size() * 9);
}

TEST(ControlProtocol, TheControlPortIsAWholeNumberUpTo65535)
{
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"0", 0},
        {"5555", 5555},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {" 80", std::nullopt},
        {"80a", std::nullopt},
        {"000080", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, port] : cases) {
        std::string message;
        EXPECT_EQ(ParseControlPort(text, &message), port) << text;
        EXPECT_EQ(message.empty(), port.has_value()) << text;
    }
}

}  // namespace
