// BSD sockets.
#include "platform/DatagramSocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// Owns the descriptor, so each early return in Open after it is made closes the socket too; -1
// means there is none yet.
struct DatagramSocket::State {
    int socket = -1;
    sockaddr_storage address{};
    socklen_t addressSize = 0;
    ~State()
    {
        if (socket >= 0) ::close(socket);
    }
};

DatagramSocket::DatagramSocket(std::unique_ptr<State> state, std::string peer) : state(std::move(state)), peer(std::move(peer)) {}
DatagramSocket::~DatagramSocket() = default;

std::unique_ptr<DatagramSocket> DatagramSocket::Open(const std::string& host, std::uint16_t port, std::string* error)
{
    addrinfo hints{};
    // Either IPv4 or IPv6 will do. Only the first address found is used.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found) {
        if (error) *error = "cannot find the host " + host + ": " + ::gai_strerror(resolved);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    // Copied because the list is freed below, while Send needs the address for as long as the
    // socket lives. sockaddr_storage has room for either family.
    std::memcpy(&state->address, found->ai_addr, found->ai_addrlen);
    state->addressSize = static_cast<socklen_t>(found->ai_addrlen);
    state->socket = ::socket(found->ai_family, SOCK_DGRAM, 0);
    const bool ipv6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);
    if (state->socket < 0) {
        if (error) *error = std::string("cannot make a UDP socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int flags = ::fcntl(state->socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(state->socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        if (error) *error = std::string("cannot make the UDP socket non-blocking: ") + std::strerror(errno);
        return nullptr;
    }
    char name[NI_MAXHOST] = {};
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&state->address), state->addressSize, name, sizeof name, nullptr, 0,
                  NI_NUMERICHOST);
    // The brackets keep the colons of an IPv6 address apart from the one before the port; PeerHost
    // relies on this form and strips them again.
    const std::string peer = (ipv6 ? "[" + std::string(name) + "]" : std::string(name)) + ":" + service;
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::move(state), peer));
}

// Only reads what Open stored, so calls from several threads share no changing data of this class.
SendResult DatagramSocket::Send(const void* data, std::size_t size)
{
    const ssize_t sent = ::sendto(state->socket, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&state->address),
                                  state->addressSize);
    if (sent == static_cast<ssize_t>(size)) return SendResult::Sent;
    // errno means something only after a negative result. ENOBUFS, a full queue further down,
    // counts as a full buffer: the datagram is dropped and the caller may go on.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return SendResult::WouldBlock;
    return SendResult::Failed;
}

}  // namespace platform
