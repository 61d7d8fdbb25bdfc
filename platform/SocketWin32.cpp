// Winsock (the Windows tree).
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace platform {

namespace {

// Kept per thread, so a failure on one thread cannot replace the text another is about to read.
// Success and WouldBlock do not clear it: LastSocketError means something only right after a call
// on the same thread has failed.
thread_local std::string lastError;

std::string Utf8(const wchar_t* text, int length)
{
    // The first call only measures. As the length is passed explicitly, the count includes no
    // terminator, and a failed conversion gives 0 and so an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// Takes the code as an argument because WSAStartup returns its error directly; the overload below
// fetches it from Winsock for the other calls.
void Remember(const char* what, int code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer here,
    // hence the cast of the pointer's address; that buffer has to go back through LocalFree.
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description = length ? Utf8(text, static_cast<int>(length)) : std::string("unknown error");
    if (text) ::LocalFree(text);
    // System messages usually end in a full stop and a line break, which would spoil a text that
    // callers put inside a longer line.
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                    description.back() == ' ' || description.back() == '.')) {
        description.pop_back();
    }
    lastError = std::string(what) + ": error " + std::to_string(code) + ": " + description;
}

// Call it straight after the failing call, before anything else can change the thread's error
// code. The functions below do so before they return and their local Socket goes.
void Remember(const char* what) { Remember(what, ::WSAGetLastError()); }

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }
// Winsock's failure value becomes kNoSocket, so that the callers' tests of the Socket they build
// from it see the failure.
SocketHandle Handle(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket); }

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

void CloseSocketHandle(SocketHandle socket) { ::closesocket(Native(socket)); }

SocketLibrary::SocketLibrary()
{
    WSADATA data;
    // The result itself is the error code; WSAGetLastError cannot be relied on before a successful
    // start.
    const int code = ::WSAStartup(MAKEWORD(2, 2), &data);
    ready = code == 0;
    if (!ready) Remember("WSAStartup", code);
}

SocketLibrary::~SocketLibrary()
{
    // Winsock counts starts and cleanups, so only a start that succeeded may be paired with a
    // cleanup.
    if (ready) ::WSACleanup();
}

std::string LastSocketError() { return lastError; }

bool SetNonBlocking(SocketHandle socket)
{
    u_long on = 1;
    if (::ioctlsocket(Native(socket), FIONBIO, &on) != 0) {
        Remember("ioctlsocket");
        return false;
    }
    return true;
}

// Port 0 lets the system choose a free port, which LocalAddress can then report. An empty result
// means failure, with the reason in LastSocketError.
Socket ListenLoopback(std::uint16_t port, int backlog)
{
    Socket listener(Handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!listener) {
        Remember("socket");
        return {};
    }
    // Without it another program could bind the same port with SO_REUSEADDR and take connections meant for us.
    const BOOL on = TRUE;
    if (::setsockopt(Native(listener.Get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        Remember("setsockopt");
        return {};
    }
    const sockaddr_in address = Loopback(port);
    if (::bind(Native(listener.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Remember("bind");
        return {};
    }
    if (::listen(Native(listener.Get()), backlog) != 0) {
        Remember("listen");
        return {};
    }
    // Non-blocking, so that AcceptConnection returns at once when a connection that was waiting
    // has gone by the time it is accepted.
    if (!SetNonBlocking(listener.Get())) return {};
    return listener;
}

// Waits until the connection is made or refused, and returns a socket still in blocking mode,
// unlike AcceptConnection; a caller that wants otherwise uses SetNonBlocking.
Socket ConnectTcp(const char* address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(port);
    // Only dotted IPv4 text is accepted, host names are not looked up. Malformed text yields 0
    // without setting a Winsock error, so the message is written directly instead of through
    // Remember.
    if (::inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        lastError = std::string("not an IPv4 address: ") + address;
        return {};
    }
    Socket connection(Handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!connection) {
        Remember("socket");
        return {};
    }
    if (::connect(Native(connection.Get()), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        Remember("connect");
        return {};
    }
    return connection;
}

// Either output may be null when the caller does not need it.
bool LocalAddress(SocketHandle socket, std::string* address, std::uint16_t* port)
{
    sockaddr_in local{};
    int size = sizeof local;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) {
        Remember("getsockname");
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    if (address) *address = text;
    if (port) *port = ::ntohs(local.sin_port);
    return true;
}

// An empty result is not always a fault: with no connection waiting on a non-blocking listener,
// accept fails with WSAEWOULDBLOCK and that is remembered like any other error.
Socket AcceptConnection(SocketHandle listener)
{
    Socket connection(Handle(::accept(Native(listener), nullptr, nullptr)));
    if (!connection) {
        Remember("accept");
        return {};
    }
    if (!SetNonBlocking(connection.Get())) return {};
    return connection;
}

IoStatus ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity, std::size_t* received)
{
    *received = 0;
    // recv takes an int, so a larger capacity is cut to the greatest int; the caller simply gets
    // fewer bytes in one call.
    const int size = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    const int result = ::recv(Native(socket), static_cast<char*>(buffer), size, 0);
    if (result > 0) {
        *received = static_cast<std::size_t>(result);
        return IoStatus::Done;
    }
    // Zero bytes means the peer has finished sending in an orderly way.
    if (result == 0) return IoStatus::Closed;
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return IoStatus::WouldBlock;
    Remember("recv", code);
    // A connection reset or aborted counts as closed, like an orderly end, though its text is
    // still remembered.
    return code == WSAECONNRESET || code == WSAECONNABORTED ? IoStatus::Closed : IoStatus::Failed;
}

// Done may cover only part of the data: if 1000 bytes are offered and 300 accepted, *sent is 300
// and the caller must offer the remaining 700 again.
IoStatus SendSome(SocketHandle socket, const void* data, std::size_t size, std::size_t* sent)
{
    *sent = 0;
    const int length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    const int result = ::send(Native(socket), static_cast<const char*>(data), length, 0);
    if (result >= 0) {
        *sent = static_cast<std::size_t>(result);
        return IoStatus::Done;
    }
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return IoStatus::WouldBlock;
    Remember("send", code);
    return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN ? IoStatus::Closed
                                                                                    : IoStatus::Failed;
}

// Ends only the sending direction: data already queued still goes out, and receiving goes on until
// the peer closes too.
void ShutdownSending(SocketHandle socket) { ::shutdown(Native(socket), SD_SEND); }

// Makes one UDP socket that is connected to itself, so that what Wake sends on it becomes readable
// on it and ends a PollSockets that watches it. Being connected, it also drops datagrams from
// other addresses.
Socket OpenWakeSocket()
{
    Socket wake(Handle(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
    if (!wake) {
        Remember("socket");
        return {};
    }
    sockaddr_in address = Loopback(0);
    int size = sizeof address;
    // The order matters: bind to port 0 picks a port, getsockname writes that port into address,
    // and connect then aims the socket at it.
    if (::bind(Native(wake.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(Native(wake.Get()), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(Native(wake.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Remember("wake socket");
        return {};
    }
    // DrainWakes depends on this: its loop ends when recv finds nothing left, where a blocking
    // socket would wait forever.
    if (!SetNonBlocking(wake.Get())) return {};
    return wake;
}

void Wake(SocketHandle wakeSocket)
{
    const char byte = 1;
    // A full buffer already holds a wake, so a failed send changes nothing.
    (void)::send(Native(wakeSocket), &byte, 1, 0);
}

// Each recv takes one datagram, so the loop empties the queue and several wakes collapse into one.
// Left undrained, the socket would stay readable and every poll would return at once.
void DrainWakes(SocketHandle wakeSocket)
{
    char bytes[64];
    while (::recv(Native(wakeSocket), bytes, sizeof bytes, 0) > 0) {
    }
}

// Fills in the result flags of each item and returns how many sockets have events, 0 on timeout
// (all flags false) or a negative value on failure, when the flags keep their old values. Any
// negative timeout waits without limit.
int PollSockets(PollItem* items, std::size_t count, int timeoutMs)
{
    std::vector<WSAPOLLFD> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = Native(items[i].socket);
        fds[i].events =
            static_cast<SHORT>((items[i].wantRead ? POLLRDNORM : 0) | (items[i].wantWrite ? POLLWRNORM : 0));
    }
    const int result = ::WSAPoll(fds.data(), static_cast<ULONG>(count), timeoutMs < 0 ? -1 : timeoutMs);
    if (result < 0) {
        Remember("WSAPoll");
        return result;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SHORT events = fds[i].revents;
        items[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
        // A hang-up or error also counts as readable, so that a reader calls ReceiveSome and
        // learns how the connection ended. An item that did not ask to read gets only `failed` for
        // an error, and no flag for a hang-up alone.
        items[i].readable = (events & (POLLRDNORM | POLLHUP | POLLERR)) != 0 && items[i].wantRead;
        items[i].writable = (events & POLLWRNORM) != 0;
    }
    return result;
}

}  // namespace platform
