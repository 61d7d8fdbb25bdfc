// Thread: SendFrame on the threads that take the sensors' skeleton frames; ParseOscTarget on the main thread.
#include "live/SkeletonOsc.h"

#include "live/OscMessage.h"

#include <charconv>

namespace live {
namespace {

// ",sidi" and "fffi" for each joint.
std::string TypeTags()
{
    // The four leading tags stand for the sensor id, frame number, time stamp and slot, so this
    // order must match the writes in EncodeSkeletonMessage. With 20 joints the string is 5 + 80 =
    // 85 characters, padded to 88.
    std::string tags = ",sidi";
    for (int j = 0; j < runtime::kJointCount; ++j) tags += "fffi";
    return tags;
}

bool HostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool Ipv6Character(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'; }

}  // namespace

std::optional<OscTarget> ParseOscTarget(std::string_view text, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<OscTarget> {
        if (error) *error = "\"" + std::string(text) + "\" " + why;
        return std::nullopt;
    };
    // The last colon splits the text, so "[::1]:9000" gives "[::1]" and "9000".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("is not HOST:PORT (for example 127.0.0.1:9000)");
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return fail("has an IPv6 address without its closing bracket");
        host = host.substr(1, host.size() - 2);
        for (char c : host) {
            if (!Ipv6Character(c)) return fail("has a character in its IPv6 address that none has");
        }
    } else {
        if (host.empty()) return fail("names no host before the colon");
        // A colon left in an unbracketed host, as in "::1:9000", gets the advice about brackets
        // before the character check below can refuse it with a less helpful reason.
        if (host.find(':') != std::string_view::npos) return fail("has an IPv6 address: put it in brackets, as [::1]:9000");
        for (char c : host) {
            if (!HostCharacter(c)) return fail("has a character in its host name that no host name has");
        }
    }
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so "90a" yields 90 and only the
    // comparison of end refuses it. The value is wider than 16 bits, so 65536 reaches the range
    // check instead of wrapping to 0.
    if (port.empty() || failure != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
        return fail("needs a port from 1 to 65535 after the colon");
    }
    return OscTarget{std::string(host), static_cast<std::uint16_t>(value)};
}

std::size_t EncodeSkeletonMessage(std::string_view sensorId, const runtime::SkeletonFrame& frame, int slot,
                                  std::uint8_t* out, std::size_t capacity)
{
    // Built once, on the first call; C++ makes that initialisation safe when several sending
    // threads arrive together, and afterwards the string is only read.
    static const std::string tags = TypeTags();
    const runtime::SkeletonData& skeleton = frame.skeletons[slot];
    OscWriter writer(out, capacity);
    writer.String(kSkeletonAddress);
    writer.String(tags);
    writer.String(sensorId);
    // The frame number as the 32 bits it has; a receiver reads it back unsigned if it wants.
    writer.Int32(static_cast<std::int32_t>(frame.frameNumber));
    writer.Float64(static_cast<double>(frame.timeStamp));
    writer.Int32(slot);
    for (int j = 0; j < runtime::kJointCount; ++j) {
        writer.Float32(skeleton.joints[j].x);
        writer.Float32(skeleton.joints[j].y);
        writer.Float32(skeleton.joints[j].z);
        writer.Int32(skeleton.jointStates[j]);
    }
    return writer.Size();
}

std::unique_ptr<SensorSkeletonFeed> SkeletonOscSender::NewFeed(std::string sensorId, std::string* error)
{
    std::unique_ptr<platform::DatagramSocket> socket = platform::DatagramSocket::Open(target.host, target.port, error);
    if (!socket) return nullptr;
    // The callback needs a raw pointer because std::function must be copyable and a unique_ptr is
    // not. Moving the unique_ptr into the feed leaves the socket where it is, so the pointer stays
    // valid as long as the feed. The feed also refers to this sender, which must outlive it.
    platform::DatagramSocket* own = socket.get();
    return std::make_unique<SensorSkeletonFeed>(
        *this, std::move(sensorId), [own](const std::uint8_t* data, std::size_t size) { return own->Send(data, size); },
        std::move(socket));
}

void SkeletonOscSender::SendFrame(std::string_view sensorId, const runtime::SkeletonFrame& frame, const DatagramSend& send)
{
    // On the stack: no allocation per message, and no buffer shared between the threads that send.
    std::uint8_t message[1024];
    for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
        if (frame.skeletons[slot].trackingState != runtime::kSkeletonTracked) continue;
        const std::size_t size = EncodeSkeletonMessage(sensorId, frame, slot, message, sizeof message);
        // All but the sensor id takes 444 bytes, so an id of up to 579 characters fits the buffer.
        // A longer one gives size 0, and the message is counted as dropped without calling send.
        if (size > 0 && send(message, size) == platform::SendResult::Sent) {
            sent.fetch_add(1, std::memory_order_relaxed);
        } else {
            dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

}  // namespace live
