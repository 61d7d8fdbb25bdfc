// The frames of a run's colour and depth folders, from the index or from the files: order, places, sizes, and the
// damage and gaps the listing reports; bitmap frames read back; the depth frames' 3-D points.
#include "formats/DepthPoints.h"
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunFrames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A colour frame takes four bytes a pixel: 1,228,800 bytes here and 4,915,200 for the large size,
// exactly four times as many. A raw file of large frames therefore also divides evenly into small
// ones, which is why the frame size tests below need more than the file's length.
constexpr std::uint64_t kColorFrame = 640 * 480 * 4;
constexpr std::uint64_t kLargeColorFrame = 1280 * 960 * 4;
// This is 614,400 bytes, two for each of 640 x 480 values. The tests use it as the step between
// raw depth frames even where the picture is 320 x 240.
constexpr std::uint64_t kDepthFrame = kDepthRawFrameSize;

// Two frames count as the same when both the file name and the byte offset agree; frames of one
// raw file differ in the offset alone.
struct Place {
    std::string file;
    std::uint64_t offset;
};

std::vector<Place> Places(const RunFrameList& list)
{
    std::vector<Place> places;
    for (const RunFrame& frame : list.frames) places.push_back({frame.file, frame.offset});
    return places;
}

// Compares a whole RunFrameList with the expected places, in order and with the exact spelling of
// each file name. The empty description lets gmock word the expectation from the matcher's name.
// Place has no stream operator, so on a mismatch the listener spells out the places found as
// file@offset.
MATCHER_P(PlacesAre, expected, "")
{
    const std::vector<Place> places = Places(arg);
    bool same = places.size() == expected.size();
    // Starting from the size comparison keeps expected[i] from being read past its end when the
    // lists differ in length; the loop also ends at the first difference.
    for (std::size_t i = 0; same && i < places.size(); ++i) {
        same = places[i].file == expected[i].file && places[i].offset == expected[i].offset;
    }
    if (!same) {
        for (const Place& p : places) *result_listener << p.file << "@" << p.offset << " ";
    }
    return same;
}

// Lets a test search all warnings at once, whatever their order or number. The newline after each
// text keeps a phrase from matching across the end of one and the start of the next.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& t : texts) all += t + "\n";
    return all;
}

// Letter case is ignored, so 1234_COLOR.BMP counts. The number must be plain digits: a leading
// zero, a minus sign, no digits or a trailing letter all refuse the name, as do the other kind's
// files and an added suffix. The format and number of a refused case are placeholders that are not
// compared.
TEST(FrameFileNameTest, NamesOfTheKindWithTheirNumbersAndNothingElse)
{
    struct Case {
        FrameKind kind;
        const char* name;
        bool matches;
        FrameFileFormat format;
        std::int64_t number;
    };
    const Case cases[] = {
        {FrameKind::Color, "1_Color.bmp", true, FrameFileFormat::Bitmap, 1},
        {FrameKind::Color, "1234_COLOR.BMP", true, FrameFileFormat::Bitmap, 1234},
        {FrameKind::Color, "Color_Raw_0.binary", true, FrameFileFormat::Raw, 0},
        {FrameKind::Color, "color_raw_12.binary", true, FrameFileFormat::Raw, 12},
        {FrameKind::Depth, "7_depth.bmp", true, FrameFileFormat::Bitmap, 7},
        {FrameKind::Depth, "Depth_Raw_3.binary", true, FrameFileFormat::Raw, 3},
        {FrameKind::Color, "1_depth.bmp", false, {}, 0},
        {FrameKind::Depth, "Color_Raw_0.binary", false, {}, 0},
        {FrameKind::Color, "01_Color.bmp", false, {}, 0},
        {FrameKind::Color, "-1_Color.bmp", false, {}, 0},
        {FrameKind::Color, "_Color.bmp", false, {}, 0},
        {FrameKind::Color, "Color_Raw_.binary", false, {}, 0},
        {FrameKind::Color, "Color_Raw_1x.binary", false, {}, 0},
        {FrameKind::Color, "Color_Index.csv", false, {}, 0},
        {FrameKind::Color, "1_Color.bmp.part", false, {}, 0},
    };
    for (const Case& c : cases) {
        const std::optional<FrameFileName> name = ParseFrameFileName(c.kind, c.name);
        // A wrong answer ends the test here, so past the next line the name surely holds a value;
        // refusals that were expected go on to the next case.
        ASSERT_EQ(c.matches, name.has_value()) << c.name;
        if (!name) continue;
        EXPECT_EQ(c.format, name->fileFormat) << c.name;
        EXPECT_EQ(c.number, name->number) << c.name;
    }
}

// The folder is given out of order on purpose. Sorting by text would put 10_Color.bmp before
// 2_Color.bmp, while sorting by number gives 1, 2, 10. The raw file of two frames follows with
// offsets 0 and 1,228,800, and notes.txt is passed over without a problem.
TEST(RunFramesTest, WithoutAnIndexBitmapsComeInNumberOrderThenRawFilesSplitIntoFrames)
{
    const std::vector<FolderFile> folder = {
        {"10_Color.bmp", 54 + kColorFrame}, {"2_Color.bmp", 54 + kColorFrame}, {"notes.txt", 5},
        {"1_color.BMP", 54 + kColorFrame},  {"Color_Raw_0.binary", 2 * kColorFrame},
    };
    const RunFrameList list = ListRunFrames(FrameKind::Color, folder, nullptr, FrameSize{640, 480});
    const std::vector<Place> expected = {{"1_color.BMP", 0},
                                         {"2_Color.bmp", 0},
                                         {"10_Color.bmp", 0},
                                         {"Color_Raw_0.binary", 0},
                                         {"Color_Raw_0.binary", kColorFrame}};
    EXPECT_THAT(list, PlacesAre(expected));
    EXPECT_FALSE(list.indexed);
    EXPECT_TRUE(list.problems.empty());
    // Bitmaps say their own size; raw frames take the recorded one. Nothing is known of the sensor's numbering.
    EXPECT_EQ(0u, list.frames[0].width);
    EXPECT_EQ(54 + kColorFrame, list.frames[0].size);
    EXPECT_EQ(640u, list.frames[3].width);
    EXPECT_EQ(kColorFrame, list.frames[3].size);
    for (const RunFrame& frame : list.frames) EXPECT_FALSE(frame.frameNumber);
    EXPECT_NE(std::string::npos, Joined(list.warnings).find("bitmaps are taken first")) << Joined(list.warnings);
}

// The first file gives 200 frames and the second 2, so index 201 is the last whole frame, at
// offset 614,400 of its file. The 100 bytes left over make no frame but a problem at offset
// 1,228,800, where the cut frame starts. The absent files 1 and 2 are a warning instead, since no
// listed file is damaged by the gap.
TEST(RunFramesTest, RawFramesCutShortAndMissingRawFilesAreReported)
{
    const std::vector<FolderFile> folder = {
        {"Depth_Raw_0.binary", 200 * kDepthFrame},
        {"Depth_Raw_3.binary", 2 * kDepthFrame + 100},
    };
    const RunFrameList list = ListRunFrames(FrameKind::Depth, folder, nullptr, FrameSize{320, 240});
    ASSERT_EQ(202u, list.frames.size());
    EXPECT_EQ("Depth_Raw_3.binary", list.frames[201].file);
    EXPECT_EQ(kDepthFrame, list.frames[201].offset);
    // Depth frames always take 640 x 480 values in the file; the picture is the recorded size.
    EXPECT_EQ(kDepthFrame, list.frames[201].size);
    EXPECT_EQ(320u, list.frames[201].width);
    EXPECT_EQ(240u, list.frames[201].height);
    ASSERT_EQ(1u, list.problems.size());
    EXPECT_EQ("Depth_Raw_3.binary", list.problems[0].file);
    EXPECT_EQ(2 * kDepthFrame, list.problems[0].offset);
    EXPECT_NE(std::string::npos, list.problems[0].message.find("100 of its 614400 bytes")) << list.problems[0].message;
    EXPECT_NE(std::string::npos, Joined(list.warnings).find("Depth_Raw_1.binary to Depth_Raw_2.binary are missing"))
        << Joined(list.warnings);
}

TEST(RunFramesTest, TheColourFrameSizeOfOlderRunsComesFromTheRunManifestOrAFullRawFile)
{
    struct Case {
        const char* what;
        std::vector<FolderFile> folder;
        std::optional<FrameSize> recorded;
        FrameSize expected;
        // True where the size is a mere assumption, which the listing must say; a 640 x 480 found
        // from a full file comes without that warning.
        bool warned;
    };
    // A recorded 0 x 0 is treated like no recorded size, so the full file decides in that case.
    // There the file is number 4 and holds 201 frames, so neither the number 0 nor exactly 200
    // frames is required. In the last case 2^31 x 2^31 pixels of 4 bytes make 2^64, which wraps to
    // 0 in 64 bits; dividing a file's length by that would fail.
    const Case cases[] = {
        {"recorded", {{"Color_Raw_0.binary", 3 * kLargeColorFrame}}, FrameSize{1280, 960}, {1280, 960}, false},
        {"a full first file of 640 x 480",
         {{"Color_Raw_0.binary", 200 * kColorFrame}, {"Color_Raw_1.binary", 4 * kColorFrame}},
         std::nullopt,
         {640, 480},
         false},
        // 200 frames of 1280 x 960 would also be 800 frames of 640 x 480: only the full file tells them apart.
        {"a full first file of 1280 x 960",
         {{"Color_Raw_0.binary", 200 * kLargeColorFrame}, {"Color_Raw_1.binary", kLargeColorFrame}},
         std::nullopt,
         {1280, 960},
         false},
        {"a full later file",
         {{"Color_Raw_4.binary", 201 * kLargeColorFrame}, {"Color_Raw_5.binary", 0}},
         FrameSize{0, 0},
         {1280, 960},
         false},
        {"nothing to tell", {{"Color_Raw_0.binary", 4 * kLargeColorFrame}}, std::nullopt, {640, 480}, true},
        // A manifest's size that no sensor has is not used: this one's frame bytes overflow to 0.
        {"recorded wrongly", {{"Color_Raw_0.binary", 2 * kColorFrame}}, FrameSize{2147483648u, 2147483648u}, {640, 480}, true},
    };
    for (const Case& c : cases) {
        const RunFrameList list = ListRunFrames(FrameKind::Color, c.folder, nullptr, c.recorded);
        ASSERT_FALSE(list.frames.empty()) << c.what;
        EXPECT_EQ(c.expected.width, list.frames[0].width) << c.what;
        EXPECT_EQ(c.expected.height, list.frames[0].height) << c.what;
        // Both sides are booleans, so this fails when an expected warning is absent as well as
        // when an unexpected one appears.
        EXPECT_EQ(c.warned, Joined(list.warnings).find("taken as 640 x 480") != std::string::npos)
            << c.what << ": " << Joined(list.warnings);
    }
}

TEST(RunFramesTest, BitmapFilesLargerThanAnyFramesAreLeftOut)
{
    // A file would be read whole for its picture: one of gigabytes is damage, not a frame.
    const std::uint64_t largest = kBitmapHeaderSize + kLargestBitmapPixels * 4;
    // The second file is one byte over the limit and so tests the boundary itself; the third is 10
    // GiB, a length that does not fit 32 bits.
    const std::vector<FolderFile> folder = {{"1_Color.bmp", 54 + kColorFrame}, {"2_Color.bmp", largest + 1},
                                            {"3_Color.bmp", 10ull << 30}};
    const std::string index = FrameIndexHeader() +
                              FormatFrameIndexLine({"3_Color.bmp", 0, 3, 99, 640, 480, FrameFileFormat::Bitmap, 1, false}) +
                              FormatFrameIndexLine({"1_Color.bmp", 0, 1, 33, 640, 480, FrameFileFormat::Bitmap, 1, false});
    // The same folder is listed by file order and then by an index that names the 10 GiB file
    // first. The cast gives both elements one type, without which the braced list could not be
    // deduced from nullptr and a string pointer.
    for (const std::string* text : {static_cast<const std::string*>(nullptr), &index}) {
        const RunFrameList list = ListRunFrames(FrameKind::Color, folder, text, std::nullopt);
        ASSERT_EQ(1u, list.frames.size()) << (text ? "index" : "file order");
        EXPECT_EQ("1_Color.bmp", list.frames[0].file);
        // File and message are joined so that the search below ties the message to its file. It
        // looks for 3_Color.bmp because the index does not name 2_Color.bmp.
        std::string problems;
        for (const RunFrameProblem& p : list.problems) problems += p.file + ": " + p.message + "\n";
        EXPECT_NE(std::string::npos, problems.find("3_Color.bmp: the file is larger than any frame's bitmap")) << problems;
    }
}

TEST(RunFramesTest, ARawDepthSizeNoSensorHasIsNotUsed)
{
    // Frames larger than a raw depth frame's 640 x 480 values would be read past their end.
    const std::vector<FolderFile> folder = {{"Depth_Raw_0.binary", 2 * kDepthFrame}};
    // One size is too large, one is the extreme of 32 bits, and 8 x 6 is small enough to fit but
    // still not a size on the list. All three fall back to 640 x 480, and the second frame stays
    // at offset 614,400 because the recorded size has no part in splitting a depth file.
    for (const FrameSize recorded : {FrameSize{1280, 960}, FrameSize{4294967295u, 4294967295u}, FrameSize{8, 6}}) {
        const RunFrameList list = ListRunFrames(FrameKind::Depth, folder, nullptr, recorded);
        ASSERT_EQ(2u, list.frames.size()) << recorded.width;
        EXPECT_EQ(640u, list.frames[1].width);
        EXPECT_EQ(480u, list.frames[1].height);
        EXPECT_EQ(kDepthFrame, list.frames[1].offset);
        EXPECT_NE(std::string::npos, Joined(list.warnings).find("is no sensor's (80 x 60, 320 x 240 or 640 x 480)"))
            << Joined(list.warnings);
    }
}

// Builds an index line whose time follows from its number, so a test can check both from one
// value: number 58 gives 1000 + 33 * 58 = 2914 ms. The number is widened before the multiplication
// so that large ones do not wrap at 32 bits.
FrameIndexLine Line(const char* file, std::uint32_t index, std::uint32_t number, FrameFileFormat format,
                    std::uint32_t width = 640, std::uint32_t height = 480)
{
    FrameIndexLine line;
    line.file = file;
    line.index = index;
    line.frameNumber = number;
    line.timeStampMs = 1000 + 33 * std::int64_t{number};
    line.width = width;
    line.height = height;
    line.fileFormat = format;
    line.imageType = 4;
    return line;
}

std::string IndexText(const std::vector<FrameIndexLine>& lines)
{
    std::string text = FrameIndexHeader();
    for (const FrameIndexLine& line : lines) text += FormatFrameIndexLine(line);
    return text;
}

// The bitmap stands between raw frames 1 and 2 of the index and must stay there, unlike in file
// order. A raw frame's offset is its index times 614,400, though its picture is 320 x 240. The
// lower-case name on the second line must find the folder's file and come back in the folder's
// spelling.
TEST(RunFramesTest, AnIndexGivesTheOrderThePlacesAndTheSensorsNumbers)
{
    FrameIndexLine background = Line("1_depth.bmp", 0, 60, FrameFileFormat::Bitmap);
    background.background = true;
    const std::string index = IndexText({
        Line("Depth_Raw_0.binary", 0, 57, FrameFileFormat::Raw, 320, 240),
        Line("depth_raw_0.binary", 1, 58, FrameFileFormat::Raw, 320, 240),
        background,
        Line("Depth_Raw_0.binary", 2, 61, FrameFileFormat::Raw, 320, 240),
    });
    const std::vector<FolderFile> folder = {
        {"Depth_Raw_0.binary", 3 * kDepthFrame}, {"1_depth.bmp", 54 + kColorFrame}, {"Depth_Index.csv", index.size()}};
    const RunFrameList list = ListRunFrames(FrameKind::Depth, folder, &index, FrameSize{640, 480});
    const std::vector<Place> expected = {
        {"Depth_Raw_0.binary", 0}, {"Depth_Raw_0.binary", kDepthFrame}, {"1_depth.bmp", 0},
        {"Depth_Raw_0.binary", 2 * kDepthFrame}};
    EXPECT_THAT(list, PlacesAre(expected));
    EXPECT_TRUE(list.indexed);
    EXPECT_TRUE(list.problems.empty());
    EXPECT_TRUE(list.warnings.empty()) << Joined(list.warnings);
    ASSERT_EQ(4u, list.frames.size());
    // The fallback values differ from the expected ones, so a missing value shows up as a failed
    // comparison instead of an access to an empty optional.
    EXPECT_EQ(58u, list.frames[1].frameNumber.value_or(0));
    EXPECT_EQ(1000 + 33 * 58, list.frames[1].timeStampMs.value_or(0));
    EXPECT_EQ(4, list.frames[1].imageType.value_or(-1));
    // The index's own sizes win over the manifest's first frame.
    EXPECT_EQ(320u, list.frames[1].width);
    EXPECT_TRUE(list.frames[2].background);
    EXPECT_EQ(640u, list.frames[2].width);
}

// Each refused line fails for its own reason. Raw frame 1 would need bytes 1,228,800 to 2,457,600
// of a file that ends at 1,228,810, 5_Color.bmp is absent, and the last line gives a size of 0 x
// 0. The problems keep the order of the index lines, and the good first line is still served.
TEST(RunFramesTest, IndexLinesThatTheFolderCannotServeAreReportedAndLeftOut)
{
    const std::string index = IndexText({
        Line("Color_Raw_0.binary", 0, 1, FrameFileFormat::Raw),
        Line("Color_Raw_0.binary", 1, 2, FrameFileFormat::Raw),
        Line("5_Color.bmp", 0, 3, FrameFileFormat::Bitmap),
        Line("Color_Raw_1.binary", 0, 4, FrameFileFormat::Raw, 0, 0),
    });
    const std::vector<FolderFile> folder = {{"Color_Raw_0.binary", kColorFrame + 10}, {"Color_Raw_1.binary", 99}};
    const RunFrameList list = ListRunFrames(FrameKind::Color, folder, &index, std::nullopt);
    EXPECT_THAT(list, PlacesAre(std::vector<Place>{{"Color_Raw_0.binary", 0}}));
    ASSERT_EQ(3u, list.problems.size());
    EXPECT_EQ("Color_Raw_0.binary", list.problems[0].file);
    EXPECT_EQ(kColorFrame, list.problems[0].offset);
    EXPECT_NE(std::string::npos, list.problems[0].message.find("Color_Index.csv line 3")) << list.problems[0].message;
    EXPECT_EQ("5_Color.bmp", list.problems[1].file);
    EXPECT_NE(std::string::npos, list.problems[1].message.find("not in the folder"));
    // A bad size is the index's own fault, so the problem names the index; the two above name the
    // frame file that is short or absent.
    EXPECT_EQ("Color_Index.csv", list.problems[2].file);
    EXPECT_NE(std::string::npos, list.problems[2].message.find("0 x 0")) << list.problems[2].message;
}

TEST(RunFramesTest, AfterADamagedIndexLineTheRestOfTheFramesFollowInFileOrder)
{
    // A run cut short: the index's last line lacks its end, the raw file holds two frames more than it lists.
    std::string index = IndexText({
        Line("Depth_Raw_0.binary", 0, 10, FrameFileFormat::Raw),
        Line("Depth_Raw_0.binary", 1, 11, FrameFileFormat::Raw),
    });
    // Taken before the broken text is added, so it is the offset of the damaged line's first byte.
    // With the header and two good lines ahead of it, that line is number 4.
    const std::size_t damagedAt = index.size();
    index += "Depth_Raw_0.binary,2,1";
    const std::vector<FolderFile> folder = {{"Depth_Raw_0.binary", 4 * kDepthFrame}};
    const RunFrameList list = ListRunFrames(FrameKind::Depth, folder, &index, std::nullopt);
    const std::vector<Place> expected = {{"Depth_Raw_0.binary", 0},
                                         {"Depth_Raw_0.binary", kDepthFrame},
                                         {"Depth_Raw_0.binary", 2 * kDepthFrame},
                                         {"Depth_Raw_0.binary", 3 * kDepthFrame}};
    EXPECT_THAT(list, PlacesAre(expected));
    EXPECT_TRUE(list.indexed);
    EXPECT_EQ(11u, list.frames[1].frameNumber.value_or(0));
    // Frames found past the damage have a place but no sensor number, since no readable index line
    // speaks of them.
    EXPECT_FALSE(list.frames[2].frameNumber);
    ASSERT_EQ(1u, list.problems.size());
    EXPECT_EQ("Depth_Index.csv", list.problems[0].file);
    EXPECT_EQ(damagedAt, list.problems[0].offset);
    EXPECT_NE(std::string::npos, list.problems[0].message.find("line 4")) << list.problems[0].message;
    EXPECT_NE(std::string::npos, Joined(list.warnings).find("2 depth frames after the damaged line"))
        << Joined(list.warnings);

    // An index without even its header: every frame in file order.
    const std::string broken = "garbage\r\n";
    // With no usable header the list does not count as indexed, yet the four frames are still
    // found from the raw file's length and the damage is reported at offset 0.
    const RunFrameList fallback = ListRunFrames(FrameKind::Depth, folder, &broken, std::nullopt);
    EXPECT_EQ(4u, fallback.frames.size());
    EXPECT_FALSE(fallback.indexed);
    ASSERT_EQ(1u, fallback.problems.size());
    EXPECT_EQ(0u, fallback.problems[0].offset);
}

// Makes a whole file in memory, headers first and then four bytes a pixel: 4 x 3 gives 54 + 48 =
// 102 bytes. The width is widened first so that the product is computed as a size_t.
std::vector<std::uint8_t> Bitmap(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> file(kBitmapHeaderSize + std::size_t{width} * height * 4);
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(width, height, headers);
    std::memcpy(file.data(), headers, sizeof headers);
    for (std::size_t i = kBitmapHeaderSize; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    return file;
}

TEST(RunFramesTest, BitmapFramesReadBackAndDamageNamesItsOffset)
{
    const std::vector<std::uint8_t> file = Bitmap(4, 3);
    RunFrame frame;
    frame.file = "1_Color.bmp";
    RunFrameProblem problem;
    const std::optional<BitmapFrame> read = ReadBitmapFrame(frame, file.data(), file.size(), &problem);
    ASSERT_TRUE(read);
    EXPECT_EQ(4u, read->width);
    EXPECT_EQ(3u, read->height);
    // The pixels point into the caller's buffer and are no copy, so the file's bytes must outlive
    // the BitmapFrame.
    EXPECT_EQ(file.data() + 54, read->pixels);

    struct Case {
        const char* what;
        std::size_t size;
        std::uint32_t indexWidth;
        std::uint64_t offset;
        const char* message;
    };
    // A cut picture is reported where the bytes end, at 101 of 102, and cut headers at 0. A size
    // that disagrees with the index is reported at 18, where a bitmap's headers keep the width.
    const Case cases[] = {
        {"cut in the picture", file.size() - 1, 0, file.size() - 1, "ends within the picture"},
        {"cut in the headers", 20, 0, 0, "ends within the bitmap's headers"},
        {"another size than its index line", file.size(), 5, 18, "its index line says 5 x 3"},
    };
    for (const Case& c : cases) {
        RunFrame listed = frame;
        // A size of 0 x 0 means the listing knows none, so nothing is compared with the headers.
        // In the last case the height 3 is right and the width alone, 5 against 4, causes the
        // refusal.
        listed.width = c.indexWidth;
        listed.height = c.indexWidth ? 3 : 0;
        EXPECT_FALSE(ReadBitmapFrame(listed, file.data(), c.size, &problem)) << c.what;
        EXPECT_EQ("1_Color.bmp", problem.file) << c.what;
        EXPECT_EQ(c.offset, problem.offset) << c.what;
        EXPECT_NE(std::string::npos, problem.message.find(c.message)) << c.what << ": " << problem.message;
    }
}

TEST(DepthPointsTest, PointsInMetresAboutTheCentreAndScaledForSmallerFrames)
{
    const ManifestProjection projection;
    ASSERT_TRUE(DepthProjection::Usable(projection));
    const DepthProjection full(projection, 640, 480);
    // The factor is a float widened to double, which is not the same value as the double literal
    // 0.003501. The comparisons below are exact, so the expected values must be computed from the
    // same widened number.
    const double k = static_cast<double>(0.003501f);

    // Point takes the row, then the column, then the depth in millimetres. The top left pixel at
    // 2000 mm lies 320 columns and 240 rows from the centre, which gives about x = -1.120, y =
    // 0.840 and z = 2 metres.
    DepthPoint p = full.Point(0, 0, 2000);
    EXPECT_EQ(2.0f, p.z);
    EXPECT_EQ(static_cast<float>(-320 * 0.5 * k * 2.0), p.x);
    EXPECT_EQ(static_cast<float>(-240 * 0.5 * -k * 2.0), p.y);
    EXPECT_GT(p.y, 0.0f) << "rows above the centre are up";
    // The centre row's factor is a negative zero, as in the background table.
    p = full.Point(240, 320, 1234);
    EXPECT_EQ(0.0f, p.x);
    // Negative and positive zero compare equal, so the sign bit has to be checked separately to
    // tell them apart.
    EXPECT_FALSE(std::signbit(p.x));
    EXPECT_TRUE(std::signbit(p.y));
    EXPECT_EQ(static_cast<float>(1234 / 1000.0), p.z);

    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t scale;
    };
    // The scale is 640 divided by the width. Pixel (59, 79) of an 80 x 60 frame must give exactly
    // the x and y of pixel (472, 632) of a full one at the same depth, so the rows and columns
    // tried include both edges and the centre.
    for (const Case c : {Case{320, 240, 2}, Case{80, 60, 8}}) {
        const DepthProjection small(projection, c.width, c.height);
        for (std::uint32_t r : {0u, 1u, c.height / 2, c.height - 1}) {
            for (std::uint32_t col : {0u, 3u, c.width / 2, c.width - 1}) {
                const DepthPoint a = small.Point(r, col, 3001);
                const DepthPoint b = full.Point(r * c.scale, col * c.scale, 3001);
                EXPECT_EQ(b.x, a.x) << c.width << " " << r << "," << col;
                EXPECT_EQ(b.y, a.y) << c.width << " " << r << "," << col;
            }
        }
    }

    ManifestProjection broken;
    broken.gridWidth = 0;
    EXPECT_FALSE(DepthProjection::Usable(broken));
    // Resetting to the defaults, found usable at the start of the test, makes the NaN the sole
    // reason for the second refusal.
    broken = ManifestProjection{};
    broken.radiansPerPixel = std::nan("");
    EXPECT_FALSE(DepthProjection::Usable(broken));
}

}  // namespace
