// pavoret-export --video on runs written by the recorder itself: the AVI file is walked chunk by chunk as the RIFF
// and AVI descriptions lay it out (not with the writer's code), every colour frame is one video frame at the
// recorded rate, a missed frame repeats the one before it, background frames stay out, a frame decodes to its
// bitmap within JPEG's loss, and --overlay draws the skeletons where the view draws them.
#include "export/CommandLine.h"
#include "export/Exporter.h"
#include "export/JpegCodec.h"
#include "export/MjpegAvi.h"
#include "export/tests/RunFixture.h"
#include "formats/FileLayouts.h"
#include "recording/RecordingPanel.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/Skeleton.h"
#include "streams/NuiSkeletonStream.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixture::Picture;
using fixture::ReadFile;
using fixture::ReadText;
using fixture::RunFixture;
using Json = nlohmann::json;

// Reads a little-endian value: the bytes 0, 1, 0, 0 give 256. The checked at() throws when a chunk
// claims more than the file holds, which fails the test instead of reading past the end. The top
// byte is widened first because shifting a promoted int by 24 could reach its sign bit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}
std::string Code(const std::vector<std::uint8_t>& b, std::size_t at) { return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4)); }

// What Walk collects from one file. Vectors grow in file order across all segments, while a number
// or the handler keeps the value of the last chunk that carried it. `length` comes from the stream
// header and `totalFrames` from the OpenDML header, so the tests can check the two counts
// separately.
struct Avi {
    std::uint32_t width = 0, height = 0, scale = 0, rate = 0, length = 0, idx1Entries = 0, totalFrames = 0;
    std::vector<std::string> forms;  // of the RIFF chunks
    // The OpenDML super index: for each segment, where its index chunk lies and how many frames it holds.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> superIndex;
    std::string handler;
    std::vector<std::vector<std::uint8_t>> frames;  // the 00dc chunks' data in file order
};

// RIFF chunks: a four-character code, a 32-bit little-endian size, the data, a pad byte to an even size; LIST and
// RIFF chunks hold a form code and further chunks.
void Walk(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end, Avi& avi)
{
    // A chunk header takes 8 bytes, so a shorter remainder ends the walk.
    while (at + 8 <= end) {
        const std::string code = Code(b, at);
        const std::uint32_t size = U32(b, at + 4);
        const std::size_t data = at + 8;
        if (code == "RIFF") avi.forms.push_back(Code(b, data));
        if (code == "RIFF" || code == "LIST") {
            // The form code occupies the first 4 bytes of the data, so the nested chunks start
            // after it. They end where the parent's size says, which keeps the recursion from
            // reading a sibling as a child.
            Walk(b, data + 4, data + size, avi);
        } else if (code == "avih") {
            // In the main header, width and height follow eight 32-bit fields, hence the offsets
            // 32 and 36.
            avi.width = U32(b, data + 32);
            avi.height = U32(b, data + 36);
        } else if (code == "strh") {
            // The stream header starts with the stream type, and the handler code comes next. Rate
            // divided by scale gives frames per second, and the length of a video stream counts
            // frames.
            avi.handler = Code(b, data + 4);
            avi.scale = U32(b, data + 20);
            avi.rate = U32(b, data + 24);
            avi.length = U32(b, data + 32);
        } else if (code == "00dc") {
            // Copies exactly `size` bytes and leaves out the pad byte, so the result can be
            // compared directly with the encoded JPEG.
            avi.frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + size));
        } else if (code == "indx") {
            const std::uint32_t entries = U32(b, data + 4);
            for (std::uint32_t e = 0; e < entries; ++e) {
                // Entries of 16 bytes follow a 24-byte head, so entry 1 starts at data + 40. An
                // entry holds a 64-bit file offset, the index chunk's size, which is not kept
                // here, and a duration, which for video is the number of frames.
                const std::size_t at = data + 24 + 16 * e;
                avi.superIndex.push_back({U32(b, at) | (std::uint64_t{U32(b, at + 4)} << 32), U32(b, at + 12)});
            }
        } else if (code == "dmlh") {
            avi.totalFrames = U32(b, data);
        } else if (code == "idx1") {
            // An entry of the older index takes 16 bytes, so a chunk of 192 bytes covers 12
            // frames.
            avi.idx1Entries = size / 16;
        }
        // A chunk of odd size has one pad byte that its size does not count: with size 5 the next
        // header lies 6 bytes after the data starts. Without this step the walk would read all
        // later codes one byte off.
        at = data + size + (size & 1);
    }
}

Avi ReadAvi(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    Avi avi;
    // These checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_EQ("RIFF", Code(bytes, 0));
    EXPECT_EQ("AVI ", Code(bytes, 8));
    Walk(bytes, 0, bytes.size(), avi);
    return avi;
}

// Decoded blue, green, red, alpha like the recorded pictures.
std::vector<std::uint8_t> DecodeJpeg(const std::vector<std::uint8_t>& jpeg, int* width, int* height)
{
    int channels = 0;
    // Asks for three channels whatever the JPEG holds, so the loop below can rely on 3 bytes a
    // pixel.
    unsigned char* rgb = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), width, height, &channels, 3);
    if (!rgb) return {};
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4);
    for (std::size_t i = 0; i < bgra.size() / 4; ++i) {
        // The decoder gives red first and the recorded pictures have blue first, so the outer two
        // channels change places. JPEG stores no alpha; 255 fills it.
        bgra[4 * i] = rgb[3 * i + 2];
        bgra[4 * i + 1] = rgb[3 * i + 1];
        bgra[4 * i + 2] = rgb[3 * i];
        bgra[4 * i + 3] = 255;
    }
    stbi_image_free(rgb);
    return bgra;
}

// Peak signal-to-noise ratio in decibels over the colour bytes; higher means closer. If each
// colour byte is off by 8, the mean square error is 64 and the result is about 30.1, just above
// the limit the first test sets.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Alpha is left out because the decoder side fills it with a constant, which says nothing
        // about the picture.
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
        ++n;
    }
    // Equal pictures would divide by zero, so 99 stands for no difference.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// Smooth pictures, as a camera's are, that differ from frame to frame.
Picture Scene(int frame)
{
    Picture p;
    p.width = 640;
    p.height = 480;
    p.bgra.resize(640 * 480 * 4);
    for (std::uint32_t y = 0; y < 480; ++y) {
        for (std::uint32_t x = 0; x < 640; ++x) {
            std::uint8_t* q = &p.bgra[(y * 640 + x) * 4];
            // The disc moves 40 pixels to the right with each frame, which sets neighbouring
            // frames clearly apart. With radius 60 it lies wholly inside the picture up to frame
            // 11, where its centre is at 540 and its edge at 600.
            const double cx = 100 + 40 * frame, cy = 240;
            const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 60 * 60;
            // Outside the disc, blue rises from left to right and green from top to bottom: at x
            // 320 blue is 127. Gradients lose little in JPEG, unlike the noisy pattern of
            // MakePicture.
            q[0] = static_cast<std::uint8_t>(disc ? 30 : x * 255 / 640);
            q[1] = static_cast<std::uint8_t>(disc ? 200 : y * 255 / 480);
            q[2] = static_cast<std::uint8_t>(disc ? 220 : 128);
            q[3] = 255;
        }
    }
    return p;
}

// Runs the export command inside the test process. The exit code is returned and the error text
// goes to `err`, so a failing assertion can print it; normal output is dropped.
int Export(const std::vector<std::string>& arguments, std::string* err)
{
    std::ostringstream out, errors;
    // The simulated runtime's mapping, as pavoret-export's entry point hands it on.
    const exporting::DepthToColor map = [](std::int32_t x, std::int32_t y, std::uint16_t depth, std::int32_t* cx,
                                           std::int32_t* cy) {
        return simulated::MapDepthToColor(640, 480, 640, 480, x, y, depth, cx, cy);
    };
    const int code = exporting::ExportCommand(arguments, out, errors, false, map);
    *err = errors.str();
    return code;
}

// Colour frames numbered 1 to 5 and 8 to 12 (6 and 7 never came), 33 or 34 ms apart, and a background frame.
std::vector<Picture> RecordColourWithAGap(RunFixture& run)
{
    std::vector<Picture> pictures;
    std::vector<FrameIndexLine> lines;
    std::uint32_t number = 0;
    for (int i = 0; i < 11; ++i) {
        pictures.push_back(Scene(i));
        // Pictures 0 to 4 get numbers 1 to 5 and pictures 5 to 9 get 8 to 12. File names keep
        // counting without a gap, so the sixth file carries frame number 8.
        number = i < 5 ? static_cast<std::uint32_t>(i + 1) : static_cast<std::uint32_t>(i + 3);
        FrameIndexLine line;
        line.file = std::to_string(i + 1) + "_Color.bmp";
        // The background frame repeats number 9, which picture 6 already has. It can therefore be
        // told from a stream frame by its flag, not by its number.
        line.frameNumber = i == 10 ? 9 : number;
        // Integer division gives 0, 33, 66, 100 for frames 1 to 4, which is where the uneven steps
        // come from. Frame 8 lands on 233, so the gap shows in the times as well as in the
        // numbers.
        line.timeStampMs = (line.frameNumber - 1) * 1000 / 30;
        line.width = 640;
        line.height = 480;
        line.imageType = runtime::kImageColor;
        line.background = i == 10;
        lines.push_back(line);
    }
    run.RecordColor(pictures, kFormatBitmap);
    run.WriteIndex("Color", "Color_Index.csv", lines);
    return pictures;
}

// Records the run with the gap, exports just the video, and checks the result three ways: the
// counts in the AVI headers, the decoded pictures, and the summary in export.json.
TEST(VideoExportTest, EveryColourFrameIsOneVideoFrameAtTheRecordedRateAndAMissedFrameRepeatsTheOneBefore)
{
    RunFixture run("video");
    const std::vector<Picture> pictures = RecordColourWithAGap(run);
    std::string err;
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText(), "--video"}, &err)) << err;
    EXPECT_FALSE(fs::exists(run.Out() / "color")) << "only the video was asked for";

    const Avi avi = ReadAvi(run.Out() / "color.avi");
    EXPECT_EQ("MJPG", avi.handler);
    EXPECT_EQ(640u, avi.width);
    EXPECT_EQ(480u, avi.height);
    // The quotient and the zero remainder together demand exactly 30 frames a second, however the
    // file splits it into rate and scale.
    EXPECT_EQ(30u, avi.rate / avi.scale);
    EXPECT_EQ(0u, avi.rate % avi.scale);
    // Ten frames of the stream and the two missed; the background frame is not one of them.
    ASSERT_EQ(12u, avi.frames.size());
    EXPECT_EQ(12u, avi.length);
    EXPECT_EQ(12u, avi.idx1Entries);
    // Repeated frames must be the same JPEG bytes as the frame before the gap, not merely look
    // alike.
    EXPECT_EQ(avi.frames[4], avi.frames[5]);
    EXPECT_EQ(avi.frames[4], avi.frames[6]);
    // For each video frame, the index of the picture it must show. Picture 4 appears three times:
    // once for itself and twice for the missing frames 6 and 7.
    const int recordedAt[12] = {0, 1, 2, 3, 4, 4, 4, 5, 6, 7, 8, 9};
    for (std::size_t f = 0; f < 12; ++f) {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> decoded = DecodeJpeg(avi.frames[f], &w, &h);
        ASSERT_EQ(640, w);
        ASSERT_EQ(480, h);
        const double psnr = Psnr(decoded, pictures[static_cast<std::size_t>(recordedAt[f])].bgra);
        EXPECT_GE(psnr, 30.0) << "video frame " << f;
        // Being close to the right picture is not enough, since neighbours share their background.
        // The next picture must score at least 3 dB worse, which catches a video shifted by one
        // frame. The check is skipped where the next video frame shows the same picture.
        if (f + 1 < 12 && recordedAt[f + 1] != recordedAt[f]) {
            EXPECT_LT(Psnr(decoded, pictures[static_cast<std::size_t>(recordedAt[f + 1])].bgra), psnr - 3) << "frame " << f << " is its own";
        }
    }

    const Json summary = Json::parse(ReadFile(run.Out() / "export.json"));
    const Json& video = summary["kinds"]["video"];
    EXPECT_EQ("color.avi", video["file"]);
    EXPECT_EQ(12, video["frames"]);
    EXPECT_EQ(10, video["colorFrames"]);
    EXPECT_EQ(30.0, video["rate"].get<double>());
    // Frame number 5 is the last before the gap and is video frame 4 counted from zero, so the
    // first repeat is video frame 5.
    EXPECT_EQ((Json::array({{{"afterFrameNumber", 5}, {"missing", 2}, {"firstRepeatedVideoFrame", 5}}})), video["repeated"]);
}

// Records simulated skeletons over flat grey pictures, exports with the overlay, and then looks
// for a ring at the pixel where the view's own mapping puts each tracked joint.
TEST(VideoExportTest, TheOverlayDrawsEachTrackedJointWhereTheColourViewDrawsIt)
{
    RunFixture run("video-overlay");
    simulated::Scene scene(7, 2);
    simulated::ScenePose pose;
    simulated::SkeletonTracker tracker;
    const std::uint32_t chosen[2] = {0, 0};
    std::vector<runtime::SkeletonFrame> skeletons;
    std::vector<Picture> pictures;
    std::vector<FrameIndexLine> lines;
    for (int n = 0; n < 6; ++n) {
        scene.PoseAt(1.0 + n / 30.0, pose);
        runtime::SkeletonFrame frame;
        tracker.BuildFrame(pose, simulated::Tilt{}, 0, chosen, 7, 1000 + n * 1000 / 30, static_cast<std::uint32_t>(n + 1), frame);
        skeletons.push_back(frame);
        Picture grey;
        grey.width = 640;
        grey.height = 480;
        // A flat grey of 60 in all channels means that anything bright in the decoded frame was
        // drawn by the overlay.
        grey.bgra.assign(640 * 480 * 4, 60);
        pictures.push_back(grey);
        FrameIndexLine line;
        line.file = std::to_string(n + 1) + "_Color.bmp";
        line.frameNumber = static_cast<std::uint32_t>(n + 1);
        // Colour times run 3 ms behind the skeleton times, for example 1036 against 1033, so a
        // skeleton cannot be matched to its picture by equal time stamps.
        line.timeStampMs = 1000 + n * 1000 / 30 + 3;
        line.width = 640;
        line.height = 480;
        line.imageType = runtime::kImageColor;
        lines.push_back(line);
    }
    run.RecordSkeleton(skeletons);
    run.RecordColor(pictures, kFormatBitmap);
    run.WriteIndex("Color", "Color_Index.csv", lines);
    std::string err;
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText(), "--video", "--overlay"}, &err)) << err;
    const Avi avi = ReadAvi(run.Out() / "color.avi");
    ASSERT_EQ(6u, avi.frames.size());

    // The view maps a joint into the depth picture and then into the colour camera's.
    const auto colourPixel = [](const runtime::Vector4& p) {
        // The packed depth goes on to the second step unchanged, because the shift between the two
        // cameras depends on distance.
        const DepthPoint d = ProjectSkeletonPoint(runtime::kResolution640x480, p.x, p.y, p.z);
        std::int32_t x = 0, y = 0;
        EXPECT_TRUE(simulated::MapDepthToColor(640, 480, 640, 480, d.x, d.y, d.packedDepth, &x, &y));
        return std::make_pair(x, y);
    };
    int joints = 0;
    for (std::size_t f = 0; f < 6; ++f) {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> decoded = DecodeJpeg(avi.frames[f], &w, &h);
        ASSERT_EQ(640, w);
        for (const runtime::SkeletonData& person : skeletons[f].skeletons) {
            for (int j = 0; j < runtime::kJointCount; ++j) {
                if (person.trackingState != runtime::kSkeletonTracked || person.jointStates[j] != runtime::kJointTracked) continue;
                const auto [x, y] = colourPixel(person.joints[j]);
                // Joints near the border are skipped so that the search below, 4 pixels to each
                // side, stays inside the picture.
                if (x < 8 || y < 8 || x > 632 || y > 472) continue;
                // A tracked joint is a light green ring of radius 3 around the joint's pixel.
                bool ring = false;
                // Searches a 9 by 9 square and stops at the first match, which leaves room for the
                // ring's radius and for a pixel of rounding.
                for (int dy = -4; dy <= 4 && !ring; ++dy) {
                    for (int dx = -4; dx <= 4 && !ring; ++dx) {
                        const std::uint8_t* q = &decoded[(static_cast<std::size_t>(y + dy) * 640 + static_cast<std::size_t>(x + dx)) * 4];
                        // The limits lie far above the grey of 60 yet leave room for JPEG loss.
                        // Green must be the strongest demand, but blue and red must be raised too,
                        // as in a light green.
                        ring = q[1] > 180 && q[0] > 100 && q[2] > 100;
                    }
                }
                EXPECT_TRUE(ring) << "frame " << f << " joint " << j << " at " << x << ", " << y;
                ++joints;
            }
        }
        // Away from everyone, the picture is untouched.
        EXPECT_NEAR(60, decoded[(5 * 640 + 5) * 4 + 1], 4);
    }
    // Guards against a test that passes because it skipped everything: more than 120 checked
    // joints means an average above 20 in each of the 6 frames.
    EXPECT_GT(joints, 6 * 20) << "two people, most of their joints tracked and in view";
}

// Drives the writer directly with a small segment limit, so that 40 frames are enough to spill
// into several RIFF chunks. The file is then checked through the walker, through the segment
// indexes and, outside Windows, with ffprobe.
TEST(VideoExportTest, ALongVideoGoesOnInFurtherSegmentsThatFfprobeReadsToTheLastFrame)
{
    const fs::path folder = fs::path(testing::TempDir()) / "pavoret-avi-segments";
    fs::create_directories(folder);
    const fs::path path = folder / "long.avi";
    // Segments of 256 KiB hold a handful of these frames each.
    exporting::MjpegAviWriter writer(256 * 1024);
    std::string error;
    ASSERT_TRUE(writer.Create(path, 640, 480, 30, 1, &error)) << error;
    std::vector<std::uint8_t> rgb;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < 40; ++n) {
        // Wrapping at 12 keeps the disc inside the picture, so some of the 40 frames are
        // identical. Comparing the whole lists still fixes their count and order.
        const Picture picture = Scene(n % 12);
        frames.push_back(jpeg::EncodeRgb(picture.bgra.data(), 640, 480, jpeg::kVideoQuality, rgb));
        ASSERT_TRUE(writer.AddFrame(frames.back(), &error)) << error;
    }
    // Reading starts only after Close has succeeded.
    ASSERT_TRUE(writer.Close(&error)) << error;

    const Avi avi = ReadAvi(path);
    ASSERT_GT(avi.forms.size(), 2u) << "several segments";
    EXPECT_EQ("AVI ", avi.forms[0]);
    for (std::size_t s = 1; s < avi.forms.size(); ++s) EXPECT_EQ("AVIX", avi.forms[s]);
    EXPECT_EQ(frames, avi.frames) << "every frame, in order, across the segments";
    EXPECT_EQ(40u, avi.totalFrames);
    EXPECT_EQ(40u, avi.length);
    EXPECT_LT(avi.idx1Entries, 40u) << "the older index covers the first segment only";
    EXPECT_GT(avi.idx1Entries, 0u);
    // Each segment's index: an "ix00" chunk whose entries point at the segment's frames, from its base offset.
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    // One super index entry is expected for each RIFF segment, the first included.
    ASSERT_EQ(avi.forms.size(), avi.superIndex.size());
    std::size_t frame = 0;
    for (const auto& [offset, count] : avi.superIndex) {
        ASSERT_EQ("ix00", Code(bytes, offset));
        // The stored offset points at the index chunk's own header, so positions here count from
        // there: 8 bytes of header and 4 of format fields come before the entry count.
        ASSERT_EQ(count, U32(bytes, offset + 12));
        // The 64-bit base lets the 32-bit entry offsets reach frames anywhere in a large file.
        const std::uint64_t base = U32(bytes, offset + 20) | (std::uint64_t{U32(bytes, offset + 24)} << 32);
        for (std::uint32_t e = 0; e < count; ++e, ++frame) {
            // Entries start 32 bytes into the chunk and take 8 bytes: an offset from the base,
            // then a size. The offset leads to the JPEG data itself, so the frame's chunk code
            // lies 8 bytes before it.
            const std::uint64_t data = base + U32(bytes, offset + 32 + 8 * e);
            ASSERT_LT(frame, frames.size());
            EXPECT_EQ("00dc", Code(bytes, data - 8)) << "frame " << frame;
            EXPECT_EQ(frames[frame].size(), U32(bytes, offset + 36 + 8 * e)) << "frame " << frame;
        }
    }
    EXPECT_EQ(40u, frame) << "the segments' indexes hold every frame";

#ifndef _WIN32
    // ffmpeg (Debian's, which the scripts install) follows the segments' indexes.
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 '" + path.string() + "'";
    std::FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, probe);
    char line[256] = {};
    // The outcome is kept in a variable so that the pipe is closed before an assertion can leave
    // the test.
    const bool read = std::fgets(line, sizeof line, probe) != nullptr;
    ::pclose(probe);
    ASSERT_TRUE(read) << "ffprobe printed nothing";
    // The fields are width, height, rate and counted frames. Because ffprobe decodes to count
    // them, 40 shows that it got past the first segment.
    EXPECT_EQ("640,480,30/1,40", std::string(line).substr(0, std::string(line).find('\n')));
#endif
    fs::remove_all(folder);
}

}  // namespace
