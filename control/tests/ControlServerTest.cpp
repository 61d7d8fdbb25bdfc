// The control server over real sockets on loopback: several clients at once, faulty and oversized lines, clients
// that do not read, the address it listens on and its end. Every wait is for a reply or the end of a connection,
// with a limit only a hang reaches.
#include "control/ControlServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace control;

// Bounds each single wait for bytes, not a whole test, and also serves as the deadline for the
// retry loop in the connection limit test.
constexpr int kHangMs = 60000;

// Answers with fixed replies and records the commands that get this far, so a test can check both
// the reply and what the server let through. A line the server rejects itself leaves no entry.
class FakeProgram final : public RequestHandler {
public:
    Reply Handle(const Request& request) override
    {
        // Handle runs while the test thread goes on, and that thread reads the same list through
        // Commands().
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before the switch, so a command whose handling throws is listed too; the faulty
        // line test expects Replay there.
        commands.push_back(request.command);
        switch (request.command) {
        case Command::Status: {
            SensorStatus front;
            front.id = "front";
            front.window = true;
            return Reply::Status({front});
        }
        case Command::Capture: return Reply::Session("C:\\KinectData\\" + request.capture.folder.value_or(""));
        // Comes back as host_time_ms 1520.125, so the reply carries this value divided by 1000.
        case Command::Marker: return Reply::Marker(1520125);
        case Command::Stop: return Reply::Ok();
        // Thrown instead of returned as an error, to show that the server turns an exception into
        // a reply and keeps the connection.
        case Command::Replay: throw std::runtime_error("no sensor replays");
        }
        return Reply::Error("?");
    }

    // Returns a copy made under the lock, so the caller can compare it while requests still
    // arrive.
    std::vector<Command> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }

private:
    std::mutex lock;
    std::vector<Command> commands;
};

// A client that works line by line: Receive appends whatever arrives to the buffer, and ReadLine
// cuts one line off its front. Replies that arrive together are therefore handed out one per call,
// in order.
class Client {
public:
    // A failed connection is not reported here; callers that care ask Connected().
    explicit Client(std::uint16_t port, const char* address = "127.0.0.1") : socket(platform::ConnectTcp(address, port))
    {
    }

    bool Connected() const { return static_cast<bool>(socket); }

    void Send(std::string_view bytes)
    {
        // One call may take only part of the bytes, so the rest is offered again until nothing is
        // left.
        while (!bytes.empty()) {
            std::size_t sent = 0;
            if (platform::SendSome(socket.Get(), bytes.data(), bytes.size(), &sent) != platform::IoStatus::Done) {
                return;  // the server closed the connection; what it said is read next
            }
            bytes.remove_prefix(sent);
        }
    }

    // The next line without its "\n"; nothing when the connection ended first.
    std::optional<std::string> ReadLine()
    {
        for (;;) {
            // The buffer is searched before receiving, because a line that already arrived with an
            // earlier one would otherwise wait for bytes that may never come.
            const std::size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            if (!Receive()) return std::nullopt;
        }
    }

    nlohmann::json ReadReply()
    {
        const std::optional<std::string> line = ReadLine();
        // An EXPECT, since the ASSERT macros only work in functions that return void.
        EXPECT_TRUE(line) << "the connection ended before a reply";
        return line ? nlohmann::json::parse(*line) : nlohmann::json();
    }

    // True when the server ends the connection (after any lines still to read, which are dropped).
    bool Ended()
    {
        buffered.clear();
        while (Receive()) buffered.clear();
        // Receive returns false both for an ended connection and for a wait that ran out; only the
        // first counts as ended.
        return !timedOut;
    }

private:
    bool Receive()
    {
        platform::PollItem item{socket.Get(), true, false};
        if (platform::PollSockets(&item, 1, kHangMs) <= 0) {
            timedOut = true;
            ADD_FAILURE() << "no answer within " << kHangMs << " ms";
            return false;
        }
        char chunk[16384];
        std::size_t received = 0;
        // An end and a failure of the connection are treated alike and add no test failure here,
        // as some tests expect the end.
        if (platform::ReceiveSome(socket.Get(), chunk, sizeof chunk, &received) != platform::IoStatus::Done) {
            return false;
        }
        buffered.append(chunk, received);
        return true;
    }

    // Must stay declared before the socket: members are built in this order and destroyed in
    // reverse, so it exists before ConnectTcp runs and outlasts the socket.
    platform::SocketLibrary library;
    platform::Socket socket;
    std::string buffered;
    bool timedOut = false;
};

class ControlServerTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, which the tests then read from Port().
    void SetUp() override { ASSERT_TRUE(server.Start(0)) << server.Error(); }

    // Declared before the server that is built on it, so it is destroyed after it.
    FakeProgram program;
    ControlServer server{program};
};

TEST_F(ControlServerTest, ServesSeveralConnectionsAtOnceEachInOrder)
{
    Client slow(server.Port());
    Client quick(server.Port());
    // Half a line from one client holds up nobody.
    slow.Send("{\"cmd\":\"mar");
    quick.Send("{\"cmd\":\"status\",\"id\":1}\n");
    const nlohmann::json status = quick.ReadReply();
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["id"], 1);
    EXPECT_EQ(status["sensors"][0]["id"], "front");
    slow.Send("ker\",\"text\":\"go\"}\r\n");
    EXPECT_EQ(slow.ReadReply()["host_time_ms"], 1520.125);
    // Several requests in one send, answered in their order, and one split over many sends.
    quick.Send(
        "{\"cmd\":\"stop\",\"id\":\"a\"}\n\n   "
        "\n{\"cmd\":\"capture\",\"folder\":\"x\",\"id\":\"b\"}\n{\"cmd\":\"status\",\"id\":\"c\"}\n");
    // The empty line and the line of spaces after this request get no reply: the next one read is
    // already "b".
    EXPECT_EQ(quick.ReadReply()["id"], "a");
    const nlohmann::json capture = quick.ReadReply();
    EXPECT_EQ(capture["id"], "b");
    EXPECT_EQ(capture["session"], "C:\\KinectData\\x");
    EXPECT_EQ(quick.ReadReply()["id"], "c");
    for (const char c : std::string("{\"cmd\":\"status\",\"id\":\"d\"}\n")) quick.Send(std::string(1, c));
    EXPECT_EQ(quick.ReadReply()["id"], "d");
    // Marker comes second because its line was completed only after the first status reply had
    // been read.
    EXPECT_EQ(program.Commands(), (std::vector<Command>{Command::Status, Command::Marker, Command::Stop,
                                                        Command::Capture, Command::Status, Command::Status}));
}

TEST_F(ControlServerTest, AFaultyLineIsAnsweredWithAnErrorAndTheConnectionStays)
{
    Client client(server.Port());
    client.Send("this is not json\n");
    const nlohmann::json notJson = client.ReadReply();
    EXPECT_EQ(notJson["ok"], false);
    // Bytes count from 1: "t" could begin the word true, but the "h" at byte 2 cannot continue it.
    EXPECT_EQ(notJson["error"], "the line is not JSON (byte 2)");
    client.Send("{\"cmd\":\"launch\",\"id\":5}\n");
    const nlohmann::json unknown = client.ReadReply();
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["id"], 5);
    // A handler that fails answers with its reason.
    client.Send("{\"cmd\":\"replay\",\"action\":\"pause\"}\n");
    EXPECT_EQ(client.ReadReply()["error"], "the request failed: no sensor replays");
    client.Send("{\"cmd\":\"status\"}\n");
    EXPECT_EQ(client.ReadReply()["ok"], true);
    EXPECT_EQ(program.Commands(), (std::vector<Command>{Command::Replay, Command::Status}));
}

TEST_F(ControlServerTest, AnOversizedLineClosesItsConnectionAndTheOthersGoOn)
{
    Client other(server.Port());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first two cases pass the limit by a single byte, and the first has no line end, so the
    // server must refuse on length alone.
    const Case cases[] = {
        {"no line end", std::string(kMaxLineBytes + 1, 'x')},
        {"a line end too late", std::string(kMaxLineBytes + 1, ' ') + "\n{\"cmd\":\"status\"}\n"},
        {
            "megabytes",
            std::string(3 * 1024 * 1024, '['),
        },
    };
    for (const Case& c : cases) {
        Client big(server.Port());
        big.Send(c.bytes);
        const std::optional<std::string> line = big.ReadLine();
        ASSERT_TRUE(line) << c.name;
        const nlohmann::json reply = nlohmann::json::parse(*line);
        EXPECT_EQ(reply["ok"], false) << c.name;
        EXPECT_EQ(reply["error"], "the line is longer than 65536 bytes; the connection is closed") << c.name;
        EXPECT_TRUE(big.Ended()) << c.name;
        other.Send("{\"cmd\":\"status\"}\n");
        EXPECT_EQ(other.ReadReply()["ok"], true) << c.name;
        Client fresh(server.Port());
        fresh.Send("{\"cmd\":\"status\"}\n");
        EXPECT_EQ(fresh.ReadReply()["ok"], true) << c.name;
    }
    // The longest line allowed, with either line end, is a request like any other.
    for (const char* end : {"\n", "\r\n"}) {
        // The text before the padding is 15 bytes and the closing brace is 1, so padding of the
        // limit less 16 gives exactly the limit.
        std::string longest = "{\"cmd\":\"status\"" + std::string(kMaxLineBytes - 16, ' ') + "}";
        ASSERT_EQ(longest.size(), kMaxLineBytes);
        // The line end does not count towards the limit, not even the two bytes of "\r\n".
        other.Send(longest + end);
        EXPECT_EQ(other.ReadReply()["ok"], true);
    }
}

TEST_F(ControlServerTest, AClientThatDoesNotReadHoldsUpNobody)
{
    Client flood(server.Port());
    constexpr int kRequests = 30000;
    // Sends from its own thread, as sending may stall while the replies go unread, and this thread
    // must stay free to use the other client and then read.
    std::thread sender([&] {
        std::string lines;
        for (int i = 0; i < kRequests; ++i) lines += "{\"cmd\":\"status\",\"id\":" + std::to_string(i) + "}\n";
        flood.Send(lines);
    });
    // Replies pile up unread far beyond what the sockets hold; others are served meanwhile.
    Client other(server.Port());
    for (int i = 0; i < 5; ++i) {
        other.Send("{\"cmd\":\"marker\",\"text\":\"x\"}\n");
        EXPECT_EQ(other.ReadReply()["ok"], true);
    }
    for (int i = 0; i < kRequests; ++i) {
        const nlohmann::json reply = flood.ReadReply();
        // The ids run from 0 without a gap, so this catches lost, repeated and reordered replies.
        ASSERT_EQ(reply["id"], i);
    }
    // The thread uses local variables by reference and must finish before they go.
    sender.join();
}

TEST_F(ControlServerTest, ListensOnTheLoopbackAddressOnly)
{
    Client local(server.Port());
    EXPECT_TRUE(local.Connected());
    // Every 127.x.y.z address reaches this machine; one bound to 127.0.0.1 alone takes no connection on another.
    Client elsewhere(server.Port(), "127.0.0.2");
    EXPECT_FALSE(elsewhere.Connected()) << "a connection to 127.0.0.2 was taken";
    // And a second server cannot take the port while the first has it.
    FakeProgram second;
    ControlServer rival(second);
    EXPECT_FALSE(rival.Start(server.Port()));
    EXPECT_NE(rival.Error().find("cannot listen on 127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
        << rival.Error();
    // The failed attempt to take the port must leave the first server working.
    local.Send("{\"cmd\":\"status\"}\n");
    EXPECT_EQ(local.ReadReply()["ok"], true);
}

TEST_F(ControlServerTest, ConnectionsBeyondTheLimitAreToldSoAndClosed)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < ControlServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<Client>(server.Port()));
        clients.back()->Send("{\"cmd\":\"status\"}\n");
        // Waiting for the reply proves that the server has taken this connection; a successful
        // connect alone could still be queued, and the count would be uncertain.
        ASSERT_EQ(clients.back()->ReadReply()["ok"], true);
    }
    Client extra(server.Port());
    // The refusal comes without any request being sent.
    const nlohmann::json refused = extra.ReadReply();
    EXPECT_EQ(refused["ok"], false);
    // The text holds the number itself, so a change to kMaxConnections must be made here too.
    EXPECT_EQ(refused["error"], "the control interface serves 32 connections at most; this one is closed");
    EXPECT_TRUE(extra.Ended());
    // Once one leaves, a newcomer is served (the server may take the newcomer before it sees the other go).
    clients.pop_back();
    bool served = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!served && std::chrono::steady_clock::now() < deadline) {
        Client next(server.Port());
        next.Send("{\"cmd\":\"status\"}\n");
        // A refused newcomer reads ok as false, and the next round tries with a new connection.
        served = next.ReadReply()["ok"] == true;
    }
    EXPECT_TRUE(served);
}

TEST(ControlServer, StopEndsEveryConnectionAndTheServerCanStartAgain)
{
    FakeProgram program;
    ControlServer server(program);
    ASSERT_TRUE(server.Start(0)) << server.Error();
    const std::uint16_t port = server.Port();
    Client first(port);
    Client second(port);
    first.Send("{\"cmd\":\"status\"}\n");
    EXPECT_EQ(first.ReadReply()["ok"], true);
    // Leaves half a request pending, so Stop also has to end a connection in the middle of a line.
    second.Send("{\"cmd\":");
    server.Stop();
    EXPECT_TRUE(first.Ended());
    EXPECT_TRUE(second.Ended());
    EXPECT_FALSE(Client(port).Connected());
    // Stopping a server that is already stopped must do no harm.
    server.Stop();
    // Takes the same port again, right after connections on it were closed.
    ASSERT_TRUE(server.Start(port)) << server.Error();
    Client again(port);
    again.Send("{\"cmd\":\"status\"}\n");
    EXPECT_EQ(again.ReadReply()["ok"], true);
    // Start on a running server is refused.
    EXPECT_FALSE(server.Start(port));
}

}  // namespace
