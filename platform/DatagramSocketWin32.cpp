// Winsock.
#include "platform/DatagramSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace platform {

// Holds what Open has achieved so far, and the destructor undoes just that. The socket is closed
// before WSACleanup, since it needs Winsock to be running.
struct DatagramSocket::State {
    bool started = false;
    SOCKET socket = INVALID_SOCKET;
    sockaddr_storage address{};
    int addressSize = 0;
    ~State()
    {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
        // Winsock counts its starts: every WSAStartup that succeeded is matched here.
        if (started) ::WSACleanup();
    }
};

DatagramSocket::DatagramSocket(std::unique_ptr<State> state, std::string peer) : state(std::move(state)), peer(std::move(peer)) {}
DatagramSocket::~DatagramSocket() = default;

std::unique_ptr<DatagramSocket> DatagramSocket::Open(const std::string& host, std::uint16_t port, std::string* error)
{
    // Made before Winsock is started, so that every return from here on cleans up through its
    // destructor.
    auto state = std::make_unique<State>();
    WSADATA data{};
    // Returns its error directly; WSAGetLastError cannot be used until Winsock has started.
    const int startup = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (startup != 0) {
        if (error) *error = "cannot start Winsock (error " + std::to_string(startup) + ")";
        return nullptr;
    }
    // Set only after a successful start, as a failed one must not be matched by WSACleanup.
    state->started = true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found) {
        if (error) *error = "cannot find the host " + host + " (error " + std::to_string(resolved) + ")";
        return nullptr;
    }
    // Copied out because freeaddrinfo releases the list, and Send uses the address long after
    // that.
    std::memcpy(&state->address, found->ai_addr, found->ai_addrlen);
    state->addressSize = static_cast<int>(found->ai_addrlen);
    state->socket = ::socket(found->ai_family, SOCK_DGRAM, IPPROTO_UDP);
    const bool ipv6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);
    if (state->socket == INVALID_SOCKET) {
        if (error) *error = "cannot make a UDP socket (error " + std::to_string(::WSAGetLastError()) + ")";
        return nullptr;
    }
    // Any value but 0 turns non-blocking mode on. Send passes no flag of its own, so this setting
    // alone keeps it from waiting on a full buffer.
    u_long nonBlocking = 1;
    if (::ioctlsocket(state->socket, FIONBIO, &nonBlocking) != 0) {
        if (error) *error = "cannot make the UDP socket non-blocking (error " + std::to_string(::WSAGetLastError()) + ")";
        return nullptr;
    }
    char name[NI_MAXHOST] = {};
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&state->address), state->addressSize, name, sizeof name, nullptr, 0,
                  NI_NUMERICHOST);
    // IPv6 gets brackets, as in "[::1]:9000", so that the last colon is plainly the port's;
    // PeerHost cuts there and removes them.
    const std::string peer = (ipv6 ? "[" + std::string(name) + "]" : std::string(name)) + ":" + service;
    return std::unique_ptr<DatagramSocket>(new DatagramSocket(std::move(state), peer));
}

SendResult DatagramSocket::Send(const void* data, std::size_t size)
{
    // Winsock takes the data as char and the length as int, hence the casts.
    const int sent = ::sendto(state->socket, static_cast<const char*>(data), static_cast<int>(size), 0,
                              reinterpret_cast<const sockaddr*>(&state->address), state->addressSize);
    if (sent == static_cast<int>(size)) return SendResult::Sent;
    // Fetched before any other Winsock call can replace it, and looked at only when sendto
    // reported an error. A lack of buffers counts as WouldBlock, like a full socket.
    const int failure = ::WSAGetLastError();
    if (sent == SOCKET_ERROR && (failure == WSAEWOULDBLOCK || failure == WSAENOBUFS)) return SendResult::WouldBlock;
    return SendResult::Failed;
}

}  // namespace platform
