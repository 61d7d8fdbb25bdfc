// Skeleton messages over OSC: their bytes as OSC 1.0 lays them out, read back by an independent decoder (liblo, in
// Debian's python3-liblo) through a real UDP socket; only tracked skeletons are sent; a socket that cannot take a
// message drops and counts it without waiting, also with several sensors' threads sending at once; and the
// HOST:PORT values that the command line refuses.
#include "live/OscMessage.h"
#include "live/SkeletonOsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::SendResult;

// Slots 2 and 5 are to be sent, slot 4 is to be skipped. Positions differ by joint and, in z, by
// slot, so a mixed-up index shows: joint 19 of slot 5 has z 7.019 and state 19 % 3 = 1.
runtime::SkeletonFrame FrameWithSkeletons()
{
    runtime::SkeletonFrame frame{};
    // Above the largest signed 32-bit value, so the test covers a frame number whose top bit is
    // set. The time stamp below needs more than 32 bits but is exact as a double.
    frame.frameNumber = 4000000000u;
    frame.timeStamp = 123456789012LL;
    frame.skeletons[2].trackingState = runtime::kSkeletonTracked;
    frame.skeletons[4].trackingState = runtime::kSkeletonPositionOnly;
    frame.skeletons[5].trackingState = runtime::kSkeletonTracked;
    for (int s : {2, 5}) {
        for (int j = 0; j < runtime::kJointCount; ++j) {
            frame.skeletons[s].joints[j] = {0.01f * static_cast<float>(j) - 0.1f, 1.5f - 0.05f * static_cast<float>(j),
                                            2.0f + static_cast<float>(s) + 0.001f * static_cast<float>(j), 1.0f};
            frame.skeletons[s].jointStates[j] = j % 3;
        }
    }
    return frame;
}

// The first byte is widened before its shift, because a byte of 128 or more shifted by 24 would
// not fit a signed int. The other shifts stay within int.
std::uint32_t BigEndian32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST(SkeletonOscTest, AMessageIsLaidOutAsOscWantsIt)
{
    const runtime::SkeletonFrame frame = FrameWithSkeletons();
    std::uint8_t bytes[1024];
    const std::size_t size = live::EncodeSkeletonMessage("Sensor-1", frame, 5, bytes, sizeof bytes);
    // Address 20, tags ",sidi" + 80 -> 88, "Sensor-1" 12, i 4, d 8, i 4, 20 x 16.
    ASSERT_EQ(20u + 88u + 12u + 4u + 8u + 4u + 320u, size);
    EXPECT_EQ(0, std::memcmp(bytes, "/pavoret/skeleton\0\0\0", 20));
    EXPECT_EQ(0, std::memcmp(bytes + 20, ",sidifffifffi", 13));
    // The tag string starts at 20 and has 85 characters, so this is the first byte of its padding.
    EXPECT_EQ(0, bytes[20 + 85]) << "the tags end in zeros";
    EXPECT_EQ(0, std::memcmp(bytes + 108, "Sensor-1\0\0\0\0", 12));
    EXPECT_EQ(4000000000u, BigEndian32(bytes + 120)) << "the frame number, big-endian";
    std::uint64_t stampBits = (std::uint64_t{BigEndian32(bytes + 124)} << 32) | BigEndian32(bytes + 128);
    double stamp;
    std::memcpy(&stamp, &stampBits, 8);
    EXPECT_EQ(123456789012.0, stamp);
    EXPECT_EQ(5u, BigEndian32(bytes + 132)) << "the slot";
    // The joints start at 136, after 20 + 88 + 12 + 4 + 8 + 4 bytes. Each takes 16, with z at
    // offset 8 and the state at 12.
    const std::uint32_t zBits = BigEndian32(bytes + 136 + 19 * 16 + 8);
    float z;
    std::memcpy(&z, &zBits, 4);
    EXPECT_EQ(frame.skeletons[5].joints[19].z, z);
    EXPECT_EQ(1u, BigEndian32(bytes + 136 + 19 * 16 + 12)) << "joint 19's state";

    // One byte short, only the last joint's state fails to fit, yet the whole message must report
    // 0.
    EXPECT_EQ(0u, live::EncodeSkeletonMessage("Sensor-1", frame, 5, bytes, size - 1)) << "too small a buffer";
}

// liblo, from Debian's python3-liblo, receives on a port of its own and prints each message's arguments.
constexpr char kReceiver[] = R"PY(
import liblo, sys
server = liblo.Server(None, proto=liblo.UDP)
print(server.port, flush=True)
got = []
def take(path, args, types):
    got.append((path, types, args))
server.add_method(None, None, take)
while len(got) < int(sys.argv[1]):
    if not server.recv(60000):
        break
for path, types, args in got:
    print(path, types, " ".join(repr(a) for a in args), flush=True)
)PY";

TEST(SkeletonOscTest, AnIndependentReceiverReadsEveryTrackedSkeletonSentThroughAUdpSocket)
{
    const std::string script = testing::TempDir() + "/osc-receiver.py";
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fputs(kReceiver, file);
    std::fclose(file);
    std::FILE* receiver = ::popen(("/usr/bin/python3 " + script + " 2").c_str(), "r");
    ASSERT_NE(nullptr, receiver);
    char line[8192];
    // This waits for the port line, which the script prints after its server is bound. Datagrams
    // sent from here on therefore wait in the receiver's socket even if it is not reading yet.
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, receiver)) << "python3-liblo did not start";
    const int port = std::atoi(line);
    ASSERT_GT(port, 0) << line;

    std::string error;
    live::SkeletonOscSender sender(live::OscTarget{"localhost", static_cast<std::uint16_t>(port)});
    const std::unique_ptr<live::SensorSkeletonFeed> feed = sender.NewFeed("Kinect One", &error);
    ASSERT_TRUE(feed) << error;
    const runtime::SkeletonFrame frame = FrameWithSkeletons();
    feed->TakeSkeletonFrame(frame);
    EXPECT_EQ(2u, sender.Sent()) << "slots 2 and 5 are tracked; slot 4 only by position";

    // Reads until the script ends, which it does after two messages or when one wait of 60 seconds
    // brings none, so a lost datagram fails the count below instead of hanging the test.
    std::vector<std::string> messages;
    while (std::fgets(line, sizeof line, receiver)) messages.push_back(line);
    ::pclose(receiver);
    ASSERT_EQ(2u, messages.size());
    std::string tags = "sidi";
    for (int j = 0; j < 20; ++j) tags += "fffi";
    for (std::size_t m = 0; m < 2; ++m) {
        // SendFrame goes through the slots in ascending order, so slot 2 is expected first.
        const int slot = m == 0 ? 2 : 5;
        // OSC's 'i' is signed, so the receiver shows 4000000000 as 4000000000 - 4294967296 =
        // -294967296. The quotes around the id come from Python's repr.
        std::string expected = "/pavoret/skeleton " + tags + " 'Kinect One' -294967296 123456789012.0 " + std::to_string(slot);
        EXPECT_EQ(0u, messages[m].find(expected)) << messages[m];
        // x, y, z and state of every joint, as Python prints the floats liblo read.
        std::vector<double> values;
        {
            std::string rest = messages[m].substr(expected.size());
            char* at = rest.data();
            // strtod leaves end at its start when no number remains, but by then its 0 has already
            // been pushed; the pop_back after the loop removes that extra value.
            for (char* end; (values.push_back(std::strtod(at, &end)), end != at); at = end) {}
            values.pop_back();
        }
        ASSERT_EQ(80u, values.size()) << messages[m];
        for (int j = 0; j < 20; ++j) {
            // Python prints each float widened to a double, so the value is narrowed again before
            // comparing. Every joint holds four values in the order x, y, z, state.
            EXPECT_FLOAT_EQ(frame.skeletons[slot].joints[j].x, static_cast<float>(values[4 * j]));
            EXPECT_FLOAT_EQ(frame.skeletons[slot].joints[j].y, static_cast<float>(values[4 * j + 1]));
            EXPECT_FLOAT_EQ(frame.skeletons[slot].joints[j].z, static_cast<float>(values[4 * j + 2]));
            EXPECT_EQ(frame.skeletons[slot].jointStates[j], static_cast<int>(values[4 * j + 3]));
        }
    }
}

TEST(SkeletonOscTest, ASocketThatCannotTakeAMessageDropsAndCountsItAlsoFromSeveralThreadsAtOnce)
{
    std::atomic<std::uint64_t> calls{0};
    // Every other message finds the socket full; every fifth sending fails outright.
    const live::DatagramSend send = [&](const std::uint8_t*, std::size_t) {
        // The atomic counter gives each call a number of its own, whichever thread makes it. The
        // outcomes over the whole run are therefore fixed although the threads interleave
        // differently each time.
        const std::uint64_t n = calls.fetch_add(1);
        return n % 5 == 4 ? SendResult::Failed : n % 2 ? SendResult::WouldBlock : SendResult::Sent;
    };
    // No socket is opened for this target: the feeds below are built directly with the fake send
    // instead of through NewFeed.
    live::SkeletonOscSender sender(live::OscTarget{"127.0.0.1", 9});
    const runtime::SkeletonFrame frame = FrameWithSkeletons();
    constexpr int kThreads = 4;
    constexpr int kFrames = 500;
    std::vector<std::thread> sensors;
    for (int t = 0; t < kThreads; ++t) {
        sensors.emplace_back([&, t] {
            live::SensorSkeletonFeed feed(sender, "Sensor" + std::to_string(t), send);
            for (int n = 0; n < kFrames; ++n) feed.TakeSkeletonFrame(frame);
        });
    }
    // The counts are read only after every thread has been joined, so no increment can still be
    // under way.
    for (std::thread& sensor : sensors) sensor.join();
    const std::uint64_t total = 2u * kThreads * kFrames;
    EXPECT_EQ(total, calls.load());
    EXPECT_EQ(total, sender.Sent() + sender.Dropped());
    std::uint64_t sent = 0;
    // Applies the fake's rule again to every call number. Of each ten calls, 0, 2, 6 and 8 are
    // sent, which makes 1600 of the 4000 here and leaves 2400 dropped.
    for (std::uint64_t n = 0; n < total; ++n) sent += !(n % 5 == 4) && !(n % 2);
    EXPECT_EQ(sent, sender.Sent());
}

TEST(SkeletonOscTest, TheTargetIsAHostAndAPortAndAnythingElseIsRefusedWithAReason)
{
    struct Case {
        const char* text;
        const char* host;  // null: refused
        int port;
        const char* reason;
    };
    // The ports cover both ends of the range, 1 and 65535, and the values just outside it.
    // "[::1:9000" splits at its last colon into "[::1" and "9000", which is why it is refused for
    // the bracket and not for the port.
    const Case cases[] = {
        {"127.0.0.1:9000", "127.0.0.1", 9000, ""},
        {"localhost:1", "localhost", 1, ""},
        {"studio-pc.local:65535", "studio-pc.local", 65535, ""},
        {"[::1]:57120", "::1", 57120, ""},
        {"127.0.0.1", nullptr, 0, "HOST:PORT"},
        {":9000", nullptr, 0, "no host"},
        {"host:", nullptr, 0, "port from 1 to 65535"},
        {"host:0", nullptr, 0, "port from 1 to 65535"},
        {"host:65536", nullptr, 0, "port from 1 to 65535"},
        {"host:90a", nullptr, 0, "port from 1 to 65535"},
        {"host:-1", nullptr, 0, "port from 1 to 65535"},
        {"::1:9000", nullptr, 0, "brackets"},
        {"[::1:9000", nullptr, 0, "closing bracket"},
        {"a b:9000", nullptr, 0, "host name"},
        {"$(reboot):9000", nullptr, 0, "host name"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<live::OscTarget> target = live::ParseOscTarget(c.text, &error);
        if (c.host) {
            ASSERT_TRUE(target) << c.text << ": " << error;
            EXPECT_EQ(c.host, target->host) << c.text;
            EXPECT_EQ(c.port, target->port) << c.text;
        } else {
            EXPECT_FALSE(target) << c.text;
            // Looks for a fragment of the reason, so each case must be refused by the check meant
            // for it and not by some other one.
            EXPECT_NE(std::string::npos, error.find(c.reason)) << c.text << ": " << error;
            EXPECT_NE(std::string::npos, error.find(c.text)) << "the message quotes the value: " << error;
        }
    }
}

}  // namespace
