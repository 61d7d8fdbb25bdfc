// A UDP socket that sends datagrams to one address and never waits: a datagram that the socket cannot take at once
// (its buffer is full) comes back as WouldBlock and is not sent. Winsock on Windows, BSD sockets elsewhere.
//
// Open resolves the host name, which may ask a name server and take a while: call it before the program's threads
// need it. Send may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class SendResult { Sent, WouldBlock, Failed };

class DatagramSocket {
public:
    // `host`: a name or a numeric IPv4 or IPv6 address (without brackets). Null, with the reason in `error`, when the
    // host cannot be resolved or no socket can be made.
    static std::unique_ptr<DatagramSocket> Open(const std::string& host, std::uint16_t port, std::string* error);
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    SendResult Send(const void* data, std::size_t size);
    // The address sent to, numeric, as "127.0.0.1:9000" or "[::1]:9000", and its host alone ("::1").
    const std::string& Peer() const { return peer; }
    std::string PeerHost() const
    {
        const std::string host = peer.substr(0, peer.rfind(':'));
        return host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    }

    struct State;

private:
    explicit DatagramSocket(std::unique_ptr<State> state, std::string peer);
    std::unique_ptr<State> state;
    std::string peer;
};

}  // namespace platform
