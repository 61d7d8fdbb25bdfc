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
// Portable. SkeletonOscSender is shared by every sensor window: SendFrame runs on whichever thread takes a sensor's
// skeleton frames, several at once, and takes no lock; its counts may be read from any thread.
#pragma once

#include "platform/DatagramSocket.h"
#include "streams/SkeletonFrameSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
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

class SkeletonOscSender {
public:
    explicit SkeletonOscSender(DatagramSend send) : send(std::move(send)) {}

    // One message for each tracked skeleton of the frame.
    void SendFrame(std::string_view sensorId, const runtime::SkeletonFrame& frame);

    std::uint64_t Sent() const { return sent.load(std::memory_order_relaxed); }
    // Not sent because the socket could not take them at once, or because sending failed.
    std::uint64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    DatagramSend send;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> dropped{0};
};

// One sensor's skeleton frames into the shared sender, with the sensor's id.
class SensorSkeletonFeed final : public SkeletonFrameSink {
public:
    SensorSkeletonFeed(SkeletonOscSender& sender, std::string sensorId) : sender(sender), sensorId(std::move(sensorId)) {}
    void TakeSkeletonFrame(const runtime::SkeletonFrame& frame) override { sender.SendFrame(sensorId, frame); }

private:
    SkeletonOscSender& sender;
    const std::string sensorId;
};

}  // namespace live
