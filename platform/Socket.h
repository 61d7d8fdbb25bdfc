// TCP and UDP sockets for the portable code: Winsock on Windows, POSIX sockets elsewhere, behind one small set of
// functions, so that the control server and its tests are the same code in both trees. IPv4 only.
//
// A Socket owns its handle and closes it when it goes. Every function may be called from any thread; one socket is
// read by one thread at a time (a wake socket is also written by others, which the operating system allows).
// Failures return an empty socket or false and leave a text for LastSocketError() on the calling thread.
#pragma once

#include "platform/UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// SOCKET on Windows (an unsigned pointer-sized value), a file descriptor elsewhere: both fit, and both have all
// bits set as their "no socket" value (INVALID_SOCKET, -1).
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

void CloseSocketHandle(SocketHandle socket);

struct SocketTraits {
    using Handle = SocketHandle;
    static Handle Empty() { return kNoSocket; }
    static bool IsValid(Handle handle) { return handle != kNoSocket; }
    static void Close(Handle handle) { CloseSocketHandle(handle); }
};
using Socket = UniqueResource<SocketTraits>;

// Winsock has to be started before the first socket and stopped after the last; one SocketLibrary lives while a
// thread uses sockets (they nest: each start is counted). Elsewhere it only tells that sockets work.
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    bool Ready() const { return ready; }

private:
    bool ready = false;
};

// The calling thread's last socket failure, as text with its code ("error 98: Address already in use").
std::string LastSocketError();

// A non-blocking TCP socket listening on 127.0.0.1:port and on no other address; port 0 takes a free one. On
// Windows no other program may bind the same port while it listens (SO_EXCLUSIVEADDRUSE); elsewhere a port left
// in TIME_WAIT by an earlier run can be taken again (SO_REUSEADDR, which there never lets two listeners share it).
Socket ListenLoopback(std::uint16_t port, int backlog);
// A blocking TCP connection to `address` (dotted IPv4) and `port`.
Socket ConnectTcp(const char* address, std::uint16_t port);
// The address (dotted IPv4) and port a socket is bound to.
bool LocalAddress(SocketHandle socket, std::string* address, std::uint16_t* port);

// A connection waiting on a listening socket, made non-blocking; empty when none is waiting (or it failed).
Socket AcceptConnection(SocketHandle listener);
bool SetNonBlocking(SocketHandle socket);

enum class IoStatus { Done, WouldBlock, Closed, Failed };
// Done with `received` > 0 bytes; Closed when the peer has shut its sending side (no bytes).
IoStatus ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity, std::size_t* received);
// Done with `sent` > 0 bytes, which can be fewer than `size`. Never raises a signal when the peer has gone.
IoStatus SendSome(SocketHandle socket, const void* data, std::size_t size, std::size_t* sent);
// No more bytes will be sent; the peer reads the end of the stream once it has read what was sent before.
void ShutdownSending(SocketHandle socket);

// A UDP socket on 127.0.0.1 connected to itself: a datagram sent with Wake makes it readable, so a thread waiting
// in PollSockets can be woken by another thread. Being connected to its own port, it takes datagrams from nobody
// else. DrainWakes reads what is waiting.
Socket OpenWakeSocket();
void Wake(SocketHandle wakeSocket);
void DrainWakes(SocketHandle wakeSocket);

struct PollItem {
    SocketHandle socket = kNoSocket;
    bool wantRead = false;
    bool wantWrite = false;
    // Results. `readable` also when the peer closed or the socket failed: the next receive tells which.
    bool readable = false;
    bool writable = false;
    bool failed = false;
};
// Waits until an item is ready or `timeoutMs` passed (negative: no time limit). The number of ready items, 0 at the
// time limit, negative when the wait itself failed.
int PollSockets(PollItem* items, std::size_t count, int timeoutMs);

}  // namespace platform
