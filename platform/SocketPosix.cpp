// POSIX sockets (the native tree).
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

thread_local std::string lastError;

void Remember(const char* what)
{
    const int code = errno;
    lastError = std::string(what) + ": error " + std::to_string(code) + ": " + std::strerror(code);
}

int Fd(SocketHandle socket) { return static_cast<int>(socket); }
SocketHandle Handle(int fd) { return fd < 0 ? kNoSocket : static_cast<SocketHandle>(fd); }

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

void CloseSocketHandle(SocketHandle socket) { ::close(Fd(socket)); }

SocketLibrary::SocketLibrary() : ready(true) {}
SocketLibrary::~SocketLibrary() = default;

std::string LastSocketError() { return lastError; }

bool SetNonBlocking(SocketHandle socket)
{
    const int flags = ::fcntl(Fd(socket), F_GETFL, 0);
    if (flags < 0 || ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) < 0) {
        Remember("fcntl");
        return false;
    }
    return true;
}

Socket ListenLoopback(std::uint16_t port, int backlog)
{
    Socket listener(Handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (!listener) {
        Remember("socket");
        return {};
    }
    const int on = 1;
    if (::setsockopt(Fd(listener.Get()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        Remember("setsockopt");
        return {};
    }
    const sockaddr_in address = Loopback(port);
    if (::bind(Fd(listener.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Remember("bind");
        return {};
    }
    if (::listen(Fd(listener.Get()), backlog) != 0) {
        Remember("listen");
        return {};
    }
    if (!SetNonBlocking(listener.Get())) return {};
    return listener;
}

Socket ConnectTcp(const char* address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        lastError = std::string("not an IPv4 address: ") + address;
        return {};
    }
    Socket connection(Handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (!connection) {
        Remember("socket");
        return {};
    }
    if (::connect(Fd(connection.Get()), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        Remember("connect");
        return {};
    }
    return connection;
}

bool LocalAddress(SocketHandle socket, std::string* address, std::uint16_t* port)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) {
        Remember("getsockname");
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    if (address) *address = text;
    if (port) *port = ntohs(local.sin_port);
    return true;
}

Socket AcceptConnection(SocketHandle listener)
{
    Socket connection(Handle(::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)));
    if (!connection) Remember("accept");
    return connection;
}

IoStatus ReceiveSome(SocketHandle socket, void* buffer, std::size_t capacity, std::size_t* received)
{
    *received = 0;
    for (;;) {
        const ssize_t result = ::recv(Fd(socket), buffer, capacity, 0);
        if (result > 0) {
            *received = static_cast<std::size_t>(result);
            return IoStatus::Done;
        }
        if (result == 0) return IoStatus::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WouldBlock;
        Remember("recv");
        return IoStatus::Failed;
    }
}

IoStatus SendSome(SocketHandle socket, const void* data, std::size_t size, std::size_t* sent)
{
    *sent = 0;
    for (;;) {
        const ssize_t result = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
        if (result >= 0) {
            *sent = static_cast<std::size_t>(result);
            return IoStatus::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WouldBlock;
        Remember("send");
        return errno == EPIPE || errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
    }
}

void ShutdownSending(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_WR); }

Socket OpenWakeSocket()
{
    Socket wake(Handle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
    if (!wake) {
        Remember("socket");
        return {};
    }
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (::bind(Fd(wake.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(Fd(wake.Get()), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(Fd(wake.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Remember("wake socket");
        return {};
    }
    return wake;
}

void Wake(SocketHandle wakeSocket)
{
    const char byte = 1;
    // A full buffer already holds a wake, so a failed send changes nothing.
    (void)::send(Fd(wakeSocket), &byte, 1, MSG_NOSIGNAL);
}

void DrainWakes(SocketHandle wakeSocket)
{
    char bytes[64];
    while (::recv(Fd(wakeSocket), bytes, sizeof bytes, 0) > 0) {
    }
}

int PollSockets(PollItem* items, std::size_t count, int timeoutMs)
{
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = Fd(items[i].socket);
        fds[i].events = static_cast<short>((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
    }
    int result;
    do {
        result = ::poll(fds.data(), static_cast<nfds_t>(count), timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        Remember("poll");
        return result;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const short events = fds[i].revents;
        items[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
        items[i].readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0 && items[i].wantRead;
        items[i].writable = (events & POLLOUT) != 0;
    }
    return result;
}

}  // namespace platform
