// Skeletons live over OSC: every tracked skeleton of every sensor, as one message per skeleton per frame to the
// address "/pavoret/skeleton", with the arguments
//
//   s sensor id, i frame number, d time stamp (ms), i slot,
//   then for each of the 20 joints in the recorded order: f x, f y, f z (metres), i state (0 not tracked,
//   1 inferred, 2 tracked)
//
// in one UDP datagram each (452 bytes with a sensor id of up to 15 characters). Sending never waits: a message
// that the socket cannot take at once is dropped and counted.
//
// Portable. SkeletonOscSender is shared by every sensor window and counts for all of them; each sensor's feed sends
// through a socket of its own (Winsock under Wine refuses a datagram while another thread's send on the same
// socket is under way). SendFrame runs on whichever thread takes a sensor's skeleton frames, several at once, and
// takes no lock; the counts may be read from any thread.
#pragma once

#include "platform/DatagramSocket.h"
#include "streams/SkeletonFrameSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace live {

inline constexpr char kSkeletonAddress[] = "/pavoret/skeleton";

// "HOST:PORT": a host name or IPv4 address, or an IPv6 address in brackets ("[::1]:9000"), and a port from 1 to
// 65535. nullopt, with what is wrong in `error`, for anything else.
struct OscTarget {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<OscTarget> ParseOscTarget(std::string_view text, std::string* error);

// The message of the skeleton in `slot` of the frame; its size in bytes, 0 when it does not fit `capacity`.
std::size_t EncodeSkeletonMessage(std::string_view sensorId, const runtime::SkeletonFrame& frame, int slot,
                                  std::uint8_t* out, std::size_t capacity);

using DatagramSend = std::function<platform::SendResult(const std::uint8_t* data, std::size_t size)>;

class SensorSkeletonFeed;

class SkeletonOscSender {
public:
    // `target`: where the feeds' sockets send to (a numeric address is best: every feed resolves it again).
    explicit SkeletonOscSender(OscTarget target) : target(std::move(target)) {}

    // A feed for one sensor with a socket of its own; null, with the reason, when no socket can be made.
    std::unique_ptr<SensorSkeletonFeed> NewFeed(std::string sensorId, std::string* error);

    // One message for each tracked skeleton of the frame, through `send`.
    void SendFrame(std::string_view sensorId, const runtime::SkeletonFrame& frame, const DatagramSend& send);

    std::uint64_t Sent() const { return sent.load(std::memory_order_relaxed); }
    // Not sent because the socket could not take them at once, or because sending failed.
    std::uint64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    const OscTarget target;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> dropped{0};
};

// One sensor's skeleton frames, with the sensor's id, through its own `send` (and the socket behind it, if owned),
// counted by the shared sender.
class SensorSkeletonFeed final : public SkeletonFrameSink {
public:
    SensorSkeletonFeed(SkeletonOscSender& sender, std::string sensorId, DatagramSend send,
                       std::unique_ptr<platform::DatagramSocket> socket = nullptr)
        : sender(sender), sensorId(std::move(sensorId)), send(std::move(send)), socket(std::move(socket))
    {
    }
    void TakeSkeletonFrame(const runtime::SkeletonFrame& frame) override { sender.SendFrame(sensorId, frame, send); }

private:
    SkeletonOscSender& sender;
    const std::string sensorId;
    const DatagramSend send;
    const std::unique_ptr<platform::DatagramSocket> socket;
};

}  // namespace live
