// The control server: experiment software connects over TCP to 127.0.0.1 (never any other address) and sends
// requests one line each (ControlProtocol.h); each gets its reply line, in order.
//
// One thread serves every connection, waiting on all their sockets at once (poll, WSAPoll on Windows), so that a
// slow or silent client holds up nobody. A line longer than kMaxLineBytes is refused: the connection gets the error
// line and is closed, while the others go on. A line that is not a valid request is answered with an error and the
// connection stays. Blank lines are skipped. A client that sends faster than it reads its replies is read no
// further until it has read them. At most kMaxConnections are served at a time; a connection beyond them is told so
// and closed (beyond twice as many, closed without a word).
//
// Threads: Start and Stop on the owner's thread. The handler is called on the server's thread, one request at a
// time in the order they came (so a capture and the stop after it never overlap); other connections wait
// meanwhile. Stop wakes the server's thread and waits for it to end, so a handler must return when the program is
// closing (and must never wait for the thread that calls Stop).
#pragma once

#include "control/ControlProtocol.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace control {

class RequestHandler {
public:
    virtual Reply Handle(const Request& request) = 0;

protected:
    ~RequestHandler() = default;
};

class ControlServer {
public:
    static constexpr std::size_t kMaxConnections = 32;
    // Replies waiting to be read beyond this stop the reading of that connection's requests.
    static constexpr std::size_t kMaxPendingReplyBytes = 1024 * 1024;

    explicit ControlServer(RequestHandler& handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port) and starts serving. False with Error() set when it cannot (the
    // port is taken, for example) or when it already serves.
    [[nodiscard]] bool Start(std::uint16_t port);
    // The port it listens on, once started.
    std::uint16_t Port() const { return port; }
    const std::string& Error() const { return error; }
    // Closes every connection and the listening socket and ends the thread. Does nothing when not serving.
    void Stop();

private:
    struct Connection;
    // The server's thread.
    void Serve();
    void AcceptWaiting(std::vector<std::unique_ptr<Connection>>& connections);
    void Receive(Connection& connection, std::vector<char>& chunk);
    void ServeLines(Connection& connection);
    static void Send(Connection& connection);

    RequestHandler& handler;
    platform::SocketLibrary sockets;
    platform::Socket listener;
    platform::Socket wake;
    std::uint16_t port = 0;
    std::string error;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// The PORT of "--control PORT": digits only, 0 to 65535 (0: any free port). Nothing, with `message` set, otherwise.
std::optional<std::uint16_t> ParseControlPort(std::string_view text, std::string* message);

}  // namespace control
