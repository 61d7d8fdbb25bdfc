// Image streams: formats, frame events, buffers, numbering and reopening.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"

#include <cstring>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime = ManualRuntime("sensor one people=2 seed=3\n");
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }

    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
    platform::Event colorEvent{true, false};
    platform::Event depthEvent{true, false};
};

TEST_F(StreamTest, DefaultColourAndDepthFramesArrive)
{
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color), kOk);
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &depth), kOk);
    runtime->AdvanceTo(40);

    ImageFrame frame{};
    ASSERT_TRUE(colorEvent.Wait(0));
    ASSERT_EQ(sensor->GetNextImageFrame(color, 0, &frame), kOk);
    LockedRect locked{};
    ASSERT_EQ(frame.texture->LockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(locked.pitch, 640 * 4);
    EXPECT_EQ(locked.size, 640 * 480 * 4);
    frame.texture->UnlockRect(0);
    EXPECT_EQ(sensor->ReleaseImageFrame(color, &frame), kOk);

    ASSERT_TRUE(depthEvent.Wait(0));
    ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &frame), kOk);
    std::int32_t nearMode = -1;
    FrameTexture* extended = nullptr;
    ASSERT_EQ(sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended), kOk);
    EXPECT_EQ(nearMode, 0);
    ASSERT_EQ(extended->LockRect(0, &locked, nullptr, 0), kOk);
    ASSERT_EQ(locked.size, 640 * 480 * 4);
    std::vector<DepthPixel> pixels(640 * 480);
    std::memcpy(pixels.data(), locked.bits, pixels.size() * sizeof(DepthPixel));
    extended->UnlockRect(0);
    extended->Release();
    EXPECT_EQ(sensor->ReleaseImageFrame(depth, &frame), kOk);
    int players[7] = {};
    int measured = 0;
    for (const DepthPixel& p : pixels) {
        ASSERT_LE(p.playerIndex, 6);
        players[p.playerIndex]++;
        if (p.depth) ++measured;
    }
    EXPECT_GT(players[1], 1000);
    EXPECT_GT(players[2], 1000);
    EXPECT_GT(measured, 640 * 400);
}

}  // namespace
}  // namespace simulated::testing
