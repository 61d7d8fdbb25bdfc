// The server's thread runs Serve; Start and Stop run on the owner's thread.
#include "control/ControlServer.h"

#include "platform/MonotonicClock.h"

#include <algorithm>
#include <vector>

namespace control {

namespace {

// Receive takes at most this much per call and Serve calls it at most once per connection and
// pass, so one fast sender cannot keep the thread to itself. A line of 65536 bytes thus needs at
// least four passes to arrive.
constexpr std::size_t kReadChunk = 16 * 1024;
// After a refused line the connection's unread bytes are read and dropped for a while before it is closed, so that
// the client gets the error line: closing a socket with unread input resets the connection, and the reset can
// overtake the line.
constexpr std::size_t kMaxDrainBytes = 4 * 1024 * 1024;
// Two seconds, in the nanoseconds of the monotonic clock. A draining connection ends at this time
// or past kMaxDrainBytes, whichever comes first.
constexpr std::int64_t kDrainNs = 2000000000;
constexpr char kLineTooLong[] = "the line is longer than 65536 bytes; the connection is closed";
// The text above spells the limit out as digits, so changing kMaxLineBytes without the text stops
// the build here.
static_assert(kMaxLineBytes == 65536, "the refusal names the limit");

// True for an empty line too. '\r' counts as blank because ServeLines strips only one of them from
// the line's end.
bool Blank(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

// One client. A refusal moves it from Serving to Closing (the output is still sent, nothing more
// is read), then to Draining (sending is shut down, input is read and dropped) and then to Closed.
// A socket failure leads straight to Closed from whichever state is being read or written. Serve
// erases Closed connections at the end of each pass.
struct ControlServer::Connection {
    enum class State { Serving, Closing, Draining, Closed };

    platform::Socket socket;
    std::string input;
    std::string output;
    // How much of `output` has gone out. Moving this offset spares shifting the rest forward after
    // each partial send; Send resets both once everything is sent.
    std::size_t sentFromOutput = 0;
    State state = State::Serving;
    std::size_t drained = 0;
    std::int64_t drainUntilNs = 0;

    std::size_t Pending() const { return output.size() - sentFromOutput; }
    // Serving reads only while the unread replies stay below the limit, which bounds what a client
    // that does not read can pile up. Draining reads regardless, since its bytes are not kept.
    bool WantsRead() const
    {
        return state == State::Draining || (state == State::Serving && Pending() < kMaxPendingReplyBytes);
    }
    bool WantsWrite() const { return (state == State::Serving || state == State::Closing) && Pending() > 0; }

    // Appends the error after replies still waiting, so the client gets those first. The line
    // carries no id, as no request was parsed for it.
    void Refuse(std::string_view message)
    {
        output += Reply::Error(message).Line(std::string());
        state = State::Closing;
    }
};

ControlServer::ControlServer(RequestHandler& handler) : handler(handler) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::uint16_t wantedPort)
{
    // The thread stays joinable until Stop has joined it, so this also keeps a running server's
    // sockets and port from being overwritten.
    if (thread.joinable()) {
        error = "the control interface already listens on port " + std::to_string(port);
        return false;
    }
    if (!sockets.Ready()) {
        error = "sockets cannot be used: " + platform::LastSocketError();
        return false;
    }
    listener = platform::ListenLoopback(wantedPort, 16);
    if (!listener) {
        // The text is made right after the failed call, before any other socket call can change
        // the last error. The failures below likewise build it before their Reset calls.
        error = "cannot listen on 127.0.0.1:" + std::to_string(wantedPort) + ": " + platform::LastSocketError();
        return false;
    }
    wake = platform::OpenWakeSocket();
    if (!wake) {
        error = "cannot make the control interface's wake socket: " + platform::LastSocketError();
        listener.Reset();
        return false;
    }
    // Asks the socket itself, because with a wanted port of 0 the system has chosen the number.
    if (!platform::LocalAddress(listener.Get(), nullptr, &port)) {
        error = "cannot tell the control interface's port: " + platform::LastSocketError();
        listener.Reset();
        wake.Reset();
        return false;
    }
    // Must come before the thread starts: after an earlier Stop the flag is still true, and Serve
    // would return at once.
    stopping.store(false);
    thread = std::thread([this] { Serve(); });
    return true;
}

void ControlServer::Stop()
{
    if (!thread.joinable()) return;
    // Set before the wake, so that the thread finds it set when its wait ends. Without the wake, a
    // wait with no timeout could last until some client did something.
    stopping.store(true);
    platform::Wake(wake.Get());
    // Serve uses both sockets without a lock, so they are reset only once it has ended. Its
    // connections are local to it and go with it.
    thread.join();
    listener.Reset();
    wake.Reset();
}

// Answers the complete lines in `input` in order and leaves an unfinished one for later bytes. It
// stops early when the connection is refused or its waiting replies reach the limit; one reply may
// carry them past it, as the check comes before each line.
void ControlServer::ServeLines(Connection& connection)
{
    std::size_t start = 0;
    while (connection.state == Connection::State::Serving && connection.Pending() < kMaxPendingReplyBytes) {
        const std::size_t end = connection.input.find('\n', start);
        if (end == std::string::npos) break;
        std::string_view line(connection.input.data() + start, end - start);
        // Moved on before the line is judged, so blank and refused lines are consumed as well.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineBytes) {
            connection.Refuse(kLineTooLong);
            break;
        }
        if (Blank(line)) continue;
        const ParsedRequest parsed = ParseRequest(line);
        // Holds the parser's error for a bad line and is replaced when there is a request to
        // handle.
        Reply reply = Reply::Error(parsed.error);
        if (parsed.request) {
            // An exception leaving the thread's function would end the whole program, so a failing
            // handler becomes an error reply that still carries the request's id.
            try {
                reply = handler.Handle(*parsed.request);
            } catch (const std::exception& failure) {
                reply = Reply::Error(std::string("the request failed: ") + failure.what());
            } catch (...) {
                reply = Reply::Error("the request failed");
            }
        }
        connection.output += reply.Line(parsed.id);
    }
    // Erased once after the loop: `line` points into `input`, and erasing line by line would shift
    // the rest each time.
    connection.input.erase(0, start);
    // No line end within the longest line and its CR LF: the line is too long, whatever follows.
    const std::size_t held = connection.input.size();
    // With 65537 bytes held, a last '\r' may still be the start of a CR LF, so that line waits;
    // any other last byte, or 65538 bytes, is refused. The search for '\n' matters because the
    // loop may have stopped at the reply limit with complete lines left.
    if (connection.state == Connection::State::Serving && held > kMaxLineBytes &&
        (held > kMaxLineBytes + 1 || connection.input.back() != '\r') &&
        connection.input.find('\n') == std::string::npos) {
        connection.Refuse(kLineTooLong);
    }
    if (connection.state != Connection::State::Serving) connection.input.clear();
}

void ControlServer::AcceptWaiting(std::vector<std::unique_ptr<Connection>>& connections)
{
    for (;;) {
        platform::Socket accepted = platform::AcceptConnection(listener.Get());
        if (!accepted) return;
        // Counted anew for each newcomer, since the one before may have taken the last place. With
        // 32 serving the next is refused with a message; with 32 serving among 64 held it is
        // dropped by `continue`.
        const std::size_t serving =
            static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(), [](const auto& c) {
                return c->state == Connection::State::Serving;
            }));
        // Connections being refused hold a socket for a moment each; beyond twice the limit of them a newcomer is
        // closed at once, without a word.
        if (serving >= kMaxConnections && connections.size() >= 2 * kMaxConnections) continue;
        auto connection = std::make_unique<Connection>();
        connection->socket = std::move(accepted);
        if (serving >= kMaxConnections) {
            connection->Refuse("the control interface serves " + std::to_string(kMaxConnections) +
                               " connections at most; this one is closed");
        }
        connections.push_back(std::move(connection));
    }
}

void ControlServer::Receive(Connection& connection, std::vector<char>& chunk)
{
    std::size_t received = 0;
    const platform::IoStatus status =
        platform::ReceiveSome(connection.socket.Get(), chunk.data(), chunk.size(), &received);
    if (status == platform::IoStatus::WouldBlock) return;
    if (status != platform::IoStatus::Done) {
        connection.state = Connection::State::Closed;
    } else if (connection.state == Connection::State::Draining) {
        // Dropped bytes are only counted, so a client that keeps sending cannot hold the
        // connection past the limit.
        connection.drained += received;
        if (connection.drained > kMaxDrainBytes) connection.state = Connection::State::Closed;
    } else {
        connection.input.append(chunk.data(), received);
        ServeLines(connection);
    }
}

void ControlServer::Send(Connection& connection)
{
    std::size_t sent = 0;
    const platform::IoStatus status = platform::SendSome(
        connection.socket.Get(), connection.output.data() + connection.sentFromOutput, connection.Pending(), &sent);
    if (status == platform::IoStatus::WouldBlock) return;
    if (status != platform::IoStatus::Done) {
        connection.state = Connection::State::Closed;
        return;
    }
    connection.sentFromOutput += sent;
    if (connection.Pending() == 0) {
        connection.output.clear();
        connection.sentFromOutput = 0;
    }
}

void ControlServer::Serve()
{
    const platform::MonotonicClock& clock = platform::SystemMonotonicClock();
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<platform::PollItem> items;
    std::vector<char> chunk(kReadChunk);
    while (!stopping.load()) {
        // The wake socket, the listener, then each connection, in the order of `connections`.
        items.clear();
        items.push_back({wake.Get(), true, false});
        items.push_back({listener.Get(), true, false});
        std::optional<std::int64_t> nearestDrainNs;
        for (const auto& connection : connections) {
            items.push_back({connection->socket.Get(), connection->WantsRead(), connection->WantsWrite()});
            if (connection->state == Connection::State::Draining) {
                // The first draining connection compares with its own time; later ones can only
                // bring it nearer.
                nearestDrainNs = std::min(nearestDrainNs.value_or(connection->drainUntilNs), connection->drainUntilNs);
            }
        }
        const int timeoutMs =
            nearestDrainNs
                ? static_cast<int>(std::max<std::int64_t>(0, (*nearestDrainNs - clock.NowNs()) / 1000000 + 1))
                : -1;
        if (platform::PollSockets(items.data(), items.size(), timeoutMs) < 0) {
            // The next wait would likely fail the same way at once; a short pause keeps this from spinning while
            // the cause (if any) passes.
            platform::PollItem none{wake.Get(), true, false};
            platform::PollSockets(&none, 1, 10);
        }
        if (items[0].readable) platform::DrainWakes(wake.Get());
        if (stopping.load()) break;

        // Connections accepted now have no poll item yet: they are served from the next pass on.
        const std::size_t polled = connections.size();
        if (items[1].readable) AcceptWaiting(connections);
        const std::int64_t now = clock.NowNs();
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& connection = *connections[i];
            if (items[i + 2].readable && connection.WantsRead()) {
                Receive(connection, chunk);
            } else if (connection.state == Connection::State::Serving && !connection.input.empty()) {
                // Lines held back while replies waited to be read.
                ServeLines(connection);
            }
            // Tries replies made in this same pass at once; what the socket does not take stays
            // for a later one.
            if (connection.WantsWrite()) Send(connection);
            if (connection.state == Connection::State::Closing && connection.Pending() == 0) {
                // Only after the last byte of the error line is out, so the client reads that line
                // and then the end of the stream.
                platform::ShutdownSending(connection.socket.Get());
                connection.state = Connection::State::Draining;
                connection.drainUntilNs = now + kDrainNs;
            }
            if (connection.state == Connection::State::Draining && now >= connection.drainUntilNs) {
                connection.state = Connection::State::Closed;
            }
        }
        // Erased only after the loop, because removing one earlier would shift the others away
        // from their poll items.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const auto& c) { return c->state == Connection::State::Closed; }),
                          connections.end());
    }
}

std::optional<std::uint16_t> ParseControlPort(std::string_view text, std::string* message)
{
    std::uint32_t value = 0;
    // Five digits make 99999 at most, which fits `value`. Longer text may wrap it, but is already
    // refused by its length.
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!digits || value > 65535) {
        if (message) {
            *message =
                "--control takes a port number from 0 to 65535 (0: any free port), not \"" + std::string(text) + "\"";
        }
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace control
