// The recorded files' layouts read back as written, the frame index files and the run manifest.
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "recording/SkeletonBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Puts a little-endian value together from its highest byte down, whatever the byte order of the
// machine running the test.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// The 64-bit counterpart of Read32, for the fields of the time stamp records.
std::uint64_t Read64(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Checks the header bytes at their fixed offsets, without ReadBitmapHeaders, so that a mistake
// shared by writer and reader would still show.
TEST(FileLayoutsTest, BitmapHeadersDescribeATopDown32BitPicture)
{
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(640, 480, headers);
    const std::vector<std::uint8_t> h(headers, headers + sizeof headers);
    EXPECT_EQ('B', h[0]);
    EXPECT_EQ('M', h[1]);
    // The whole file's size: 54 header bytes and 640 * 480 * 4 = 1228800 pixel bytes.
    EXPECT_EQ(1228854u, Read32(h, 2));
    EXPECT_EQ(0u, Read32(h, 6));
    EXPECT_EQ(54u, Read32(h, 10));
    EXPECT_EQ(40u, Read32(h, 14));
    EXPECT_EQ(640u, Read32(h, 18));
    // -480: the first row in the file is the top row.
    EXPECT_EQ((std::vector<std::uint8_t>{0x20, 0xFE, 0xFF, 0xFF}), std::vector<std::uint8_t>(h.begin() + 22, h.begin() + 26));
    // The 16-bit fields: one plane, then 32 bits per pixel.
    EXPECT_EQ(1u, h[26] | h[27] << 8);
    EXPECT_EQ(32u, h[28] | h[29] << 8);
    EXPECT_EQ(0u, Read32(h, 30));
    EXPECT_EQ(1228800u, Read32(h, 34));
    // The last four 32-bit header fields, at 38, 42, 46 and 50, are zero.
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(0u, Read32(h, at)) << at;
}

// A record is five 64-bit fields: frame count, frame number, high half, low half and the whole
// time stamp. The cases set the top bit of either half, where a wrong sign extension would show.
TEST(FileLayoutsTest, TimeStampRecordSplitsTheTimeStampIntoSignedHighAndUnsignedLowHalves)
{
    struct Case {
        std::int64_t timeStamp;
        std::uint64_t high;
        std::uint64_t low;
    };
    const Case cases[] = {
        {0x0000000012345678, 0, 0x12345678},
        {0x0000000180000000, 1, 0x80000000},
        {0x7FFFFFFF00000001, 0x7FFFFFFF, 1},
        // A negative high half is sign-extended; the low half never is.
        {static_cast<std::int64_t>(0xFFFFFFFF87654321u), 0xFFFFFFFFFFFFFFFFu, 0x87654321},
        {static_cast<std::int64_t>(0x8000000000000000u), 0xFFFFFFFF80000000u, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t record[kTimeStampRecordSize];
        // The frame number has its top bit set as well, so reading it back as 0xFFFFFFF0 shows
        // that it is widened without a sign.
        FillTimeStampRecord(7, 0xFFFFFFF0u, c.timeStamp, record);
        const std::vector<std::uint8_t> r(record, record + sizeof record);
        EXPECT_EQ(7u, Read64(r, 0));
        EXPECT_EQ(0xFFFFFFF0u, Read64(r, 8));
        EXPECT_EQ(c.high, Read64(r, 16)) << c.timeStamp;
        EXPECT_EQ(c.low, Read64(r, 24)) << c.timeStamp;
        EXPECT_EQ(static_cast<std::uint64_t>(c.timeStamp), Read64(r, 32));
    }
}

// Gives each joint its own position and quaternion, so that swapped joints or components would be
// noticed. The comparisons are exact because the floats are stored and read back, not computed
// again.
TEST(FileLayoutsTest, SkeletonRecordsReadBackAsWritten)
{
    runtime::SkeletonData skeleton{};
    runtime::BoneOrientation bones[runtime::kJointCount]{};
    for (int j = 0; j < runtime::kJointCount; ++j) {
        skeleton.joints[j] = {0.1f * j, -0.2f * j, 1.5f + j, 1.0f};
        skeleton.jointStates[j] = j % 3;
        bones[j].hierarchical.quaternion = {0.01f * j, 0.02f * j, 0.03f * j, 1.0f - 0.01f * j};
    }
    std::uint8_t positions[kSkeletonRecordSize]{};
    std::uint8_t orientations[kSkeletonRecordSize]{};
    // The writers fill one person's block and leave the choice of slot to the caller, while the
    // readers take the slot number. Using slot 4 rather than 0 checks that both mean the same
    // offset.
    FillPositionBlock(skeleton, positions + 4 * kSkeletonBlockSize);
    FillOrientationBlock(bones, orientations + 4 * kSkeletonBlockSize);
    for (int j = 0; j < runtime::kJointCount; ++j) {
        const JointEntry entry = ReadJointEntry(positions, 4, j);
        EXPECT_EQ(skeleton.joints[j].x, entry.x);
        EXPECT_EQ(skeleton.joints[j].y, entry.y);
        EXPECT_EQ(skeleton.joints[j].z, entry.z);
        EXPECT_EQ(skeleton.jointStates[j], entry.state);
        const BoneQuaternion q = ReadBoneQuaternion(orientations, 4, j);
        const runtime::Vector4& written = bones[j].hierarchical.quaternion;
        EXPECT_EQ(written.x, q.x);
        EXPECT_EQ(written.y, q.y);
        EXPECT_EQ(written.z, q.z);
        EXPECT_EQ(written.w, q.w);
    }
    // The file order is w, y, z, x.
    float first;
    // Reads the first float of joint 5 directly. Its w is 0.95 and its x is 0.05, so an entry that
    // began with x would fail here even if the writer and ReadBoneQuaternion agreed with each
    // other.
    std::memcpy(&first, orientations + 4 * kSkeletonBlockSize + 5 * kJointEntrySize, 4);
    EXPECT_EQ(bones[5].hierarchical.quaternion.w, first);
}

// The state is stored as a float, so a damaged file can hold values that no state has. 1.5 must
// not be truncated to 1, and 3.0e9, NaN and infinity do not fit a 32-bit integer at all; each has
// to read as -1.
TEST(FileLayoutsTest, AJointStateThatIsNotZeroOneOrTwoReadsAsDamaged)
{
    std::uint8_t record[kSkeletonRecordSize] = {};
    const float states[] = {0.0f, 1.0f, 2.0f, 1.5f, -1.0f, 3.0e9f, std::nanf(""), INFINITY};
    const std::int32_t expected[] = {0, 1, 2, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        // Overwrites the state of joint 7 in slot 3: it is the fourth float of the entry, 12 bytes
        // in, after x, y and z.
        std::memcpy(record + 3 * kSkeletonBlockSize + 7 * kJointEntrySize + 12, &states[i], 4);
        EXPECT_EQ(expected[i], ReadJointEntry(record, 3, 7).state) << states[i];
    }
}

// The time stamp is negative with a nonzero low half, so reading it back needs both the signed
// high half and the unsigned low half to be right.
TEST(FileLayoutsTest, TimeStampRecordsReadBackAndDamageIsSeen)
{
    std::uint8_t record[kTimeStampRecordSize];
    FillTimeStampRecord(12, 0xFFFFFFF0u, static_cast<std::int64_t>(0xFFFFFFFF87654321u), record);
    const std::optional<TimeStampRecord> read = ReadTimeStampRecord(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(12, read->frameCount);
    EXPECT_EQ(0xFFFFFFF0u, read->frameNumber);
    EXPECT_EQ(static_cast<std::int64_t>(0xFFFFFFFF87654321u), read->timeStamp);

    // Byte 20 lies in the high half, which takes bytes 16 to 23. The whole time stamp at byte 32
    // is left alone, so the two copies disagree.
    record[20] ^= 1;
    EXPECT_FALSE(ReadTimeStampRecord(record)) << "the high half no longer matches the whole time stamp";
}

TEST(FileLayoutsTest, BitmapHeadersReadBackAndOtherFilesAreRefused)
{
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(320, 240, headers);
    const std::optional<BitmapInfo> info = ReadBitmapHeaders(headers, sizeof headers);
    ASSERT_TRUE(info);
    EXPECT_EQ(320u, info->width);
    EXPECT_EQ(240u, info->height);
    EXPECT_EQ(54u, info->pixelOffset);

    // One byte short of the headers is refused, so a file cut within them is not taken for a
    // bitmap.
    EXPECT_FALSE(ReadBitmapHeaders(headers, sizeof headers - 1));
    std::uint8_t bottomUp[kBitmapHeaderSize];
    std::memcpy(bottomUp, headers, sizeof headers);
    // Bytes 22 to 25 are the height. Replacing -240 by +240 makes the picture bottom-up, a valid
    // bitmap in general but not the layout FillBitmapHeaders writes.
    bottomUp[22] = 240;
    bottomUp[23] = bottomUp[24] = bottomUp[25] = 0;
    EXPECT_FALSE(ReadBitmapHeaders(bottomUp, sizeof bottomUp));
    std::uint8_t text[kBitmapHeaderSize] = {'x', ',', 'y'};
    EXPECT_FALSE(ReadBitmapHeaders(text, sizeof text));
}

// The first raw file holds one frame fewer than those after it. Code that works out a frame's file
// from its number has to allow for this.
TEST(FileLayoutsTest, RawFilesHoldTwoHundredFramesThenTwoHundredAndOne)
{
    EXPECT_EQ(200, RawFramesInFile(0));
    EXPECT_EQ(201, RawFramesInFile(1));
    EXPECT_EQ(201, RawFramesInFile(7));
}

// The lines cover the largest frame number, a negative time stamp, both file formats and a
// background frame.
TEST(FrameIndexTest, LinesReadBackAsWritten)
{
    std::vector<FrameIndexLine> lines = {
        {"1_Color.bmp", 0, 57, 1900, 640, 480, FrameFileFormat::Bitmap, 1, false},
        {"Color_Raw_0.binary", 12, 0xFFFFFFFFu, -3, 1280, 960, FrameFileFormat::Raw, 6, false},
        {"3_depth.bmp", 0, 70, 2333, 320, 240, FrameFileFormat::Bitmap, 0, true},
    };
    std::string text = FrameIndexHeader();
    for (const FrameIndexLine& line : lines) text += FormatFrameIndexLine(line);
    EXPECT_EQ(0u, text.find("file,index,frame_number,time_stamp_ms,width,height,file_format,image_type,role\r\n"));
    // An ordinary frame has an empty role, so its line ends with a comma before the CR LF.
    EXPECT_NE(std::string::npos, text.find("\r\n1_Color.bmp,0,57,1900,640,480,bitmap,1,\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\n3_depth.bmp,0,70,2333,320,240,bitmap,0,background\r\n"));

    const FrameIndex index = ParseFrameIndex(text);
    EXPECT_EQ(0u, index.damagedLine) << index.damage;
    // An assertion, because the loop below indexes the parsed lines by the count of the written
    // ones.
    ASSERT_EQ(lines.size(), index.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].file, index.lines[i].file);
        EXPECT_EQ(lines[i].index, index.lines[i].index);
        EXPECT_EQ(lines[i].frameNumber, index.lines[i].frameNumber);
        EXPECT_EQ(lines[i].timeStampMs, index.lines[i].timeStampMs);
        EXPECT_EQ(lines[i].width, index.lines[i].width);
        EXPECT_EQ(lines[i].height, index.lines[i].height);
        EXPECT_EQ(lines[i].fileFormat, index.lines[i].fileFormat);
        EXPECT_EQ(lines[i].imageType, index.lines[i].imageType);
        EXPECT_EQ(lines[i].background, index.lines[i].background);
    }
}

TEST(FrameIndexTest, DamageKeepsTheLinesBeforeIt)
{
    const std::string good = FrameIndexHeader() + FormatFrameIndexLine({"1_Color.bmp", 0, 1, 0, 640, 480,
                                                                         FrameFileFormat::Bitmap, 1, false});
    struct Case {
        std::string text;
        std::size_t lines;
        std::size_t damagedLine;
    };
    const Case cases[] = {
        {"", 0, 1},
        {"frame,time\r\n", 0, 1},
        {good + "2_Color.bmp,0,2,33,640,4", 1, 3},
        {good + "2_Color.bmp,0,x,33,640,480,bitmap,1\r\n", 1, 3},
        {good + "2_Color.bmp,0,2,33,640,480,jpeg,1\r\n", 1, 3},
        {good + "2_Color.bmp,0,2,33\r\n", 1, 3},
        // LF alone is read too, and lines and a header without the role column.
        {good + "2_Color.bmp,0,2,33,640,480,bitmap,1\n", 2, 0},
        {"file,index,frame_number,time_stamp_ms,width,height,file_format,image_type\r\n"
         "1_Color.bmp,0,1,0,640,480,bitmap,1\r\n",
         1, 0},
    };
    for (const Case& c : cases) {
        const FrameIndex index = ParseFrameIndex(c.text);
        EXPECT_EQ(c.lines, index.lines.size()) << c.text;
        EXPECT_EQ(c.damagedLine, index.damagedLine) << c.text;
        if (c.damagedLine != 0) {
            EXPECT_FALSE(index.damage.empty()) << c.text;
        }
    }
}

// Fills in one recorded kind without a failure, one with a failure and leaves the third out, so
// that a mix of present and missing kinds is read back.
TEST(RunManifestTest, ReadsBackWhatItWrites)
{
    RunManifest manifest;
    // The backslashes have to be escaped in the JSON and come back single.
    manifest.sensorId = "USB\\VID_045E&PID_02AE\\A00362A0";
    manifest.started = "2026-12-23T23:35:40Z";
    manifest.ended = "2026-12-23T23:36:00Z";
    manifest.complete = true;
    manifest.nearRange = true;
    manifest.tiltDegrees = -7;
    manifest.skeleton = {true, "Skel", "", 0, 0, 0, 600, 1, 2, ""};
    manifest.depth = {true, "Depth", "raw", 0, 320, 240, 598, 0, 3, "Cannot write Depth_Raw_1.binary: the disk is full"};
    manifest.backgroundRequested = true;
    manifest.backgroundWritten = false;
    manifest.backgroundFailure = "Cannot write BackGround.csv";

    const std::string text = FormatRunManifest(manifest);
    EXPECT_EQ('\n', text.back());
    EXPECT_EQ(std::string::npos, text.find("\"color\"")) << "a kind not recorded is left out";
    std::string error;
    const std::optional<RunManifest> read = ParseRunManifest(text, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(manifest.sensorId, read->sensorId);
    EXPECT_EQ(manifest.started, read->started);
    EXPECT_EQ(manifest.ended, read->ended);
    EXPECT_TRUE(read->complete);
    EXPECT_TRUE(read->nearRange);
    EXPECT_FALSE(read->seated);
    // The fallback of 0 differs from the written -7, so a missing tilt fails the test too.
    EXPECT_EQ(-7, read->tiltDegrees.value_or(0));
    // The factor is a float widened to double. Its text must carry enough digits to give back that
    // same double, which is not the double nearest to 0.003501.
    EXPECT_EQ(static_cast<double>(0.003501f), read->projection.radiansPerPixel);
    EXPECT_EQ(0, read->projection.depthShift);
    EXPECT_TRUE(read->skeleton.recorded);
    EXPECT_EQ(600u, read->skeleton.framesWritten);
    EXPECT_EQ(2u, read->skeleton.framesMissed);
    EXPECT_FALSE(read->color.recorded);
    EXPECT_EQ("raw", read->depth.fileFormat);
    EXPECT_EQ(320u, read->depth.width);
    EXPECT_EQ(3u, read->depth.framesMissed);
    EXPECT_EQ(manifest.depth.failure, read->depth.failure);
    EXPECT_TRUE(read->backgroundRequested);
    EXPECT_FALSE(read->backgroundWritten);
    EXPECT_EQ(manifest.backgroundFailure, read->backgroundFailure);
}

// A run that is still going has an end of null in the file, which reads back as an empty string
// rather than as an error.
TEST(RunManifestTest, AnIncompleteRunHasNoEndAndOtherTextIsRefused)
{
    RunManifest manifest;
    manifest.started = UtcNow();
    const std::string text = FormatRunManifest(manifest);
    EXPECT_NE(std::string::npos, text.find("\"ended\": null"));
    EXPECT_NE(std::string::npos, text.find("\"complete\": false"));
    // Passing no error string is allowed, even though the refusals below ask for one.
    const std::optional<RunManifest> read = ParseRunManifest(text, nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->ended.empty());
    // "YYYY-MM-DDTHH:MM:SSZ" has 20 characters, so UtcNow writes whole seconds.
    EXPECT_EQ(20u, read->started.size()) << read->started;

    // The texts fail at different stages: no text, cut JSON, an array instead of an object,
    // another format's name, and the right name with a string where a boolean belongs.
    for (const char* other : {"", "{", "[1, 2]", "{\"format\": \"something else\"}", "{\"format\": \"pavoret-run\", "
                                                                                      "\"complete\": \"yes\"}"}) {
        std::string error;
        EXPECT_FALSE(ParseRunManifest(other, &error)) << other;
        EXPECT_FALSE(error.empty()) << other;
    }
}

// Readers copy the example of the recording README: its projection has to be the one the recorder writes, or a
// reader's depths come out scaled wrong.
TEST(RunManifestTest, TheRecordingReadmesExampleHasTheProjectionTheRecorderWrites)
{
    // The path comes from a macro that has to be defined when the test is built.
    std::ifstream readme(PAVORET_RECORDING_README);
    ASSERT_TRUE(readme) << PAVORET_RECORDING_README;
    std::string line;
    // The empty body skips forward to the section's heading, so that an indented block earlier in
    // the README is not taken for the example.
    while (std::getline(readme, line) && line.rfind("## Run manifest", 0) != 0) {
    }
    std::string example;
    while (std::getline(readme, line) && line != "    {") {
    }
    // Collects the indented block up to the first line that is not indented. The line breaks are
    // dropped, which JSON does not mind between its tokens.
    example = line;
    while (std::getline(readme, line) && line.rfind("    ", 0) == 0) example += line;
    std::string error;
    const std::optional<RunManifest> read = ParseRunManifest(example, &error);
    ASSERT_TRUE(read) << error << "\n" << example;

    // The defaults are formatted and parsed too, so both projections have been through the same
    // text conversion and can be compared exactly.
    const std::optional<RunManifest> written = ParseRunManifest(FormatRunManifest(RunManifest{}), &error);
    ASSERT_TRUE(written) << error;
    const ManifestProjection& a = read->projection;
    const ManifestProjection& b = written->projection;
    EXPECT_EQ(a.gridWidth, b.gridWidth);
    EXPECT_EQ(a.gridHeight, b.gridHeight);
    EXPECT_EQ(a.centreColumn, b.centreColumn);
    EXPECT_EQ(a.centreRow, b.centreRow);
    EXPECT_EQ(a.pixelFactor, b.pixelFactor);
    EXPECT_EQ(a.radiansPerPixel, b.radiansPerPixel);
    EXPECT_EQ(a.depthShift, b.depthShift);
    EXPECT_EQ(a.depthDivisor, b.depthDivisor);
}

// An error has to name the key by its full path and show the refused value. The byte offset is
// given only when the text is not JSON; a wrong value in valid JSON has none.
TEST(RunManifestTest, ValuesNoRunCanHaveAreRefusedWithTheirKeyAndWhere)
{
    // The cases complete this opening, so the expected offsets are counted from its length: the
    // number 1e320 starts 15 bytes after it and the byte 0xFF stands 14 bytes after it.
    const std::string head = "{\"format\": \"pavoret-run\", \"complete\": true, ";
    struct Case {
        std::string text;
        const char* message;
        std::optional<std::uint64_t> offset;
    };
    // In the first case 2147483648 * 2147483648 * 4 is 2 to the power 64, which would wrap to 0 in
    // a 64-bit frame size. 4294967296 is one more than a 32-bit width can hold, and a width
    // without a height is judged as 640 by 0.
    const Case cases[] = {
        {head + "\"kinds\": {\"color\": {\"width\": 2147483648, \"height\": 2147483648}}}",
         "\"kinds.color.width\": 2147483648 by 2147483648 is no sensor's frame size (640 x 480 or 1280 x 960)", std::nullopt},
        {head + "\"kinds\": {\"depth\": {\"width\": 1280, \"height\": 960}}}",
         "\"kinds.depth.width\": 1280 by 960 is no sensor's frame size (80 x 60, 320 x 240 or 640 x 480)", std::nullopt},
        {head + "\"kinds\": {\"depth\": {\"width\": 640}}}", "640 by 0 is no sensor's frame size", std::nullopt},
        {head + "\"kinds\": {\"color\": {\"width\": 4294967296}}}", "\"kinds.color.width\": 4294967296 is not a whole number from 0 to 4294967295", std::nullopt},
        {head + "\"kinds\": {\"skeleton\": {\"framesWritten\": -1}}}", "\"kinds.skeleton.framesWritten\": -1 is not a whole number", std::nullopt},
        {head + "\"kinds\": {\"color\": {\"width\": 640.5}}}", "\"kinds.color.width\": 640.5 is not a whole number", std::nullopt},
        {head + "\"tiltDegrees\": 3000000000}", "\"tiltDegrees\": 3000000000 is not a whole number from -2147483648", std::nullopt},
        {head + "\"projection\": {\"gridWidth\": 1e10}}", "\"projection.gridWidth\": 10000000000.0 is not a whole number", std::nullopt},
        {head + "\"projection\": {\"pixelFactor\": \"half\"}}", "\"projection.pixelFactor\": \"half\" is not a number", std::nullopt},
        // Numbers no double holds, and bytes that are not UTF-8, are not JSON.
        {head + "\"tiltDegrees\": 1e320}", "not JSON (number overflow parsing '1e320')", head.size() + 15},
        {head + "\"sensorId\": \"x\xff\"}", "not JSON (parse error", head.size() + 14},
    };
    for (const Case& c : cases) {
        std::string error;
        // Starts with a value no case expects, so an offset left untouched by the parser is
        // noticed, also where nullopt is expected.
        std::optional<std::uint64_t> offset = 12345;
        EXPECT_FALSE(ParseRunManifest(c.text, &error, &offset)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.text << "\n" << error;
        EXPECT_EQ(c.offset, offset) << c.text;
    }
    // Whole numbers at the edges of their fields read.
    std::string error;
    // The smallest 32-bit tilt and the largest 64-bit frame count would lose digits or change sign
    // if they were read through a narrower type or a double.
    const std::optional<RunManifest> edges = ParseRunManifest(
        head + "\"tiltDegrees\": -2147483648, \"kinds\": {\"skeleton\": {\"framesWritten\": 18446744073709551615}, "
               "\"depth\": {\"width\": 80, \"height\": 60}}}",
        &error);
    ASSERT_TRUE(edges) << error;
    EXPECT_EQ(INT32_MIN, edges->tiltDegrees.value_or(0));
    EXPECT_EQ(UINT64_MAX, edges->skeleton.framesWritten);
    EXPECT_EQ(80u, edges->depth.width);
}

TEST(TextTest, Utf16AndUtf8RoundTripAndBadSequencesAreReplaced)
{
    // The last character lies beyond U+FFFF, so it takes a surrogate pair in UTF-16 and four bytes
    // in UTF-8.
    const std::u16string wide = u"Kinect \u00e9\u4e2d \U0001F600 end";
    EXPECT_EQ(wide, Utf16FromUtf8(Utf8FromUtf16(wide)));
    EXPECT_EQ("Kinect \xc3\xa9", Utf8FromUtf16(u"Kinect \u00e9"));
    EXPECT_EQ(u"a\uFFFDzb", Utf16FromUtf8("a\xff" "zb"));
    // The bytes C0 AF would be a two-byte spelling of "/". Each byte is replaced by its own
    // U+FFFD, so no slash appears.
    EXPECT_EQ(u"\uFFFD\uFFFD", Utf16FromUtf8("\xc0\xaf")) << "an overlong form is not accepted";
    // 0xD800 opens a surrogate pair that the y does not complete. The 0 ends the array, which is
    // passed as a terminated string.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ("x\xef\xbf\xbdy", Utf8FromUtf16(lone));
}

}  // namespace
