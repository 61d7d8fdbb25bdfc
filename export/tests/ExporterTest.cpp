// pavoret-export on small runs written by the recorder itself: every CSV value equals the binary record's, PNG
// pictures decode to the recorded pixels and millimetres, point clouds have the right header, count and points,
// frame numbers come from the index where there is one, damaged files export what is whole and exit 1, and the
// command line refuses what it cannot use with exit 2.
#include "export/CommandLine.h"
#include "export/Exporter.h"
#include "export/ImageCodec.h"
#include "export/Progress.h"
#include "export/tests/RunFixture.h"
#include "formats/DepthPoints.h"
#include "formats/FileLayouts.h"
#include "formats/RunFrames.h"
#include "recording/BackgroundTable.h"
#include "recording/WriteResult.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using fixture::DepthFrame;
using fixture::Picture;
using fixture::ReadFile;
using fixture::ReadText;
using fixture::RunFixture;
using Json = nlohmann::json;

// What one run of the command gave. The code stays -1 until the command has returned.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, with string streams in place of the standard ones, so
// that a test can check the exit code and both outputs word by word.
Result Export(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Result result;
    result.code = exporting::ExportCommand(arguments, out, err, false);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Json::parse throws on text that is not JSON, so a summary that was cut short or badly written
// fails the calling test here.
Json Summary(const RunFixture& run, const std::string& out = "out")
{
    return Json::parse(ReadText(run.Out(out) / "export.json"));
}

// Splits at every comma and knows no quoting, so it suits only tables whose fields hold neither
// commas nor line breaks. Row 0 is the header line, and the line break at the end of the text adds
// no row.
std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // For "a,,b" the commas at 1 and 2 give "a" and an empty field, and `start` ends at 3. The
        // rest, "b", has no comma after it and is added below the loop, so a line has one field
        // more than it has commas.
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        fields.push_back(line.substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Floats are compared by their bits because == takes -0 and 0 for equal and a NaN for unequal to
// itself.
std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The float a CSV field holds, read back as a reader would.
float Field(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Uses EXPECT, since gtest's ASSERT needs a function that returns nothing. A file that does not
// decode marks the test as failed and yields a default image, and the caller goes on.
png::DecodedImage DecodeFile(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    const std::optional<png::DecodedImage> image = png::Decode(bytes.data(), bytes.size());
    EXPECT_TRUE(image) << path;
    return image.value_or(png::DecodedImage{});
}

// Each decoded RGB sample equals the picture's red, green or blue.
void ExpectPicture(const Picture& picture, const png::DecodedImage& image, const std::string& what)
{
    // The sizes and the channel count must hold before the loop, which indexes the samples by the
    // picture's size. A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_EQ(picture.width, image.width) << what;
    ASSERT_EQ(picture.height, image.height) << what;
    ASSERT_EQ(3, image.channels) << what;
    EXPECT_EQ(8, image.bitDepth) << what;
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < std::size_t{picture.width} * picture.height; ++p) {
        // The recorded picture has four bytes a pixel, blue first, and the decoded one three
        // samples, red first: sample 3p is compared with byte 4p + 2. Wrong pixels are counted, so
        // a bad picture gives one message and not one per pixel.
        wrong += image.samples[3 * p] != picture.bgra[4 * p + 2] || image.samples[3 * p + 1] != picture.bgra[4 * p + 1] ||
                 image.samples[3 * p + 2] != picture.bgra[4 * p];
    }
    EXPECT_EQ(0u, wrong) << what;
}

// The file name of a frame by its position in the run, which counts from 1: Name(3, ".png") is
// "000003.png". With an empty extension it serves as a label in failure messages.
std::string Name(std::uint64_t position, const char* extension)
{
    char text[32];
    std::snprintf(text, sizeof text, "%06llu%s", static_cast<unsigned long long>(position), extension);
    return text;
}

// The expected values are read back from the recorded binary files, not taken from the frames in
// memory, so the table is held against what the recorder really wrote.
TEST(ExporterTest, EverySkeletonCsvValueEqualsTheRecordedOne)
{
    RunFixture run("skeleton");
    std::vector<runtime::SkeletonFrame> frames;
    // The sensor's numbers start at 300 and go up by 2, so they cannot be mistaken for the
    // positions in the run. The time stamps lie past 2,147,483,647, the largest signed 32-bit
    // number, so a narrowing on the way would show.
    for (std::uint32_t i = 0; i < 5; ++i) frames.push_back(fixture::MakeSkeletonFrame(300 + 2 * i, 4'000'000'000LL + 33 * i));
    run.RecordSkeleton(frames);

    const Result result = Export({run.BaseText(), run.OutText(), "--skeleton"});
    ASSERT_EQ(exporting::kExitSuccess, result.code) << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(fs::exists(run.Out() / "export.json"));
    EXPECT_FALSE(fs::exists(run.Out() / "color"));

    const std::string text = ReadText(run.Out() / "skeleton.csv");
    const std::vector<std::vector<std::string>> rows = CsvRows(text);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ("frame,frame_number,time_stamp_ms,slot,joint,joint_name,state,x,y,z,qw,qx,qy,qz,person", text.substr(0, text.find('\n')));

    const std::vector<std::uint8_t> positions = run.Read("Skel/Joint_Position.binary");
    const std::vector<std::uint8_t> orientations = run.Read("Skel/Joint_Orientation.binary");
    const std::vector<std::uint8_t> times = run.Read("Skel/liTimeStamp.binary");
    // The loop below reads record k at k times the record size, so the file must hold all five
    // records before it starts.
    ASSERT_EQ(5 * kSkeletonRecordSize, positions.size());
    // The rows the records call for, in record, slot and joint order.
    std::size_t row = 1;
    std::size_t trackedRows = 0, inferredRows = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        const TimeStampRecord stamp = ReadTimeStampRecord(&times[k * kTimeStampRecordSize]).value();
        for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
            for (int joint = 0; joint < runtime::kJointCount; ++joint) {
                const JointEntry entry = ReadJointEntry(&positions[k * kSkeletonRecordSize], slot, joint);
                // A joint with state 0 has no row in the table, so `row` stays where it is and the
                // next joint with a state is held against the same row.
                if (entry.state == 0) continue;
                ASSERT_LT(row, rows.size());
                const std::vector<std::string>& f = rows[row++];
                // `row` has already moved on, so the message gives the line of the CSV file
                // counted from 1: rows[1], the first after the header, is reported as row 2.
                ASSERT_EQ(15u, f.size()) << "row " << row;
                EXPECT_EQ(std::to_string(stamp.frameCount), f[0]);
                EXPECT_EQ(std::to_string(stamp.frameNumber), f[1]);
                EXPECT_EQ(std::to_string(stamp.timeStamp), f[2]);
                EXPECT_EQ(std::to_string(slot), f[3]);
                EXPECT_EQ(std::to_string(joint), f[4]);
                // State 2 is written as tracked; the other states that reach this line are written
                // as inferred.
                EXPECT_EQ(entry.state == 2 ? "tracked" : "inferred", f[6]);
                (entry.state == 2 ? trackedRows : inferredRows)++;
                // The text itself is free, as long as it reads back as the very same float.
                EXPECT_EQ(Bits(entry.x), Bits(Field(f[7]))) << f[7];
                EXPECT_EQ(Bits(entry.y), Bits(Field(f[8]))) << f[8];
                EXPECT_EQ(Bits(entry.z), Bits(Field(f[9]))) << f[9];
                const BoneQuaternion q = ReadBoneQuaternion(&orientations[k * kSkeletonRecordSize], slot, joint);
                EXPECT_EQ(Bits(q.w), Bits(Field(f[10]))) << f[10];
                EXPECT_EQ(Bits(q.x), Bits(Field(f[11]))) << f[11];
                EXPECT_EQ(Bits(q.y), Bits(Field(f[12]))) << f[12];
                EXPECT_EQ(Bits(q.z), Bits(Field(f[13]))) << f[13];
                // Persons count from 1 and slots from 0, so slot 1 is P2.
                EXPECT_EQ("P" + std::to_string(slot + 1), f[14]);
            }
        }
    }
    // `row` started at 1 for the header and rose by one per expected joint: 1 + 165 = 166, which
    // must use up the whole table.
    EXPECT_EQ(rows.size(), row) << "no rows besides the tracked and inferred joints";
    // Per frame: slot 1's 20 tracked joints, slot 4's 6 tracked and 7 inferred.
    EXPECT_EQ(5u * 26, trackedRows);
    // 26 tracked and 7 inferred joints make 33 rows a frame, the figure the other tests in this
    // file count with.
    EXPECT_EQ(5u * 7, inferredRows);
    // Rows 1 to 20 are slot 1 of the first frame with all its joints in order, so row 1 is joint
    // 0, row 4 is joint 3 and row 20 is joint 19.
    EXPECT_EQ("hip_centre", rows[1][5]);
    EXPECT_EQ("foot_right", rows[20][5]);
    EXPECT_EQ("-0", rows[4][7]) << "a negative zero keeps its sign";
    // The orientations are the runtime's, not zeros: the file's w, y, z, x order was undone.
    EXPECT_NE("0", rows[2][10]);

    const Json summary = Summary(run);
    EXPECT_EQ(5, summary["kinds"]["skeleton"]["frames"]);
    EXPECT_EQ(5 * 33, summary["kinds"]["skeleton"]["rows"]);
    EXPECT_TRUE(summary["complete"].get<bool>());
    EXPECT_NE(std::string::npos, result.out.find("skeleton.csv: 165 rows from 5 frames")) << result.out;
}

// Each case records three differing pictures, so a frame read from the wrong offset or written
// under the wrong number shows up as wrong pixels.
TEST(ExporterTest, ColourPicturesDecodeToTheRecordedPixelsFromBitmapsAndRawFiles)
{
    struct Case {
        const char* name;
        std::int32_t format;
        std::uint32_t width;
        std::uint32_t height;
        // Where the raw frames' size comes from: the run manifest, or nothing (the 640 x 480 of older runs).
        bool manifest;
    };
    const Case cases[] = {
        {"bitmaps", kFormatBitmap, 40, 30, false},
        {"raw-recorded-size", kFormatRaw, 1280, 960, true},
        {"raw-older-run", kFormatRaw, 640, 480, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run(std::string("color-") + c.name);
        std::vector<Picture> pictures;
        for (int i = 0; i < 3; ++i) pictures.push_back(fixture::MakePicture(c.width, c.height, i));
        run.RecordColor(pictures, c.format);
        // A raw file is bare pixels and holds no size. With a manifest the exporter can use the
        // 1280 x 960 given there; without one it takes 640 x 480, which is why the case without a
        // manifest records just that size.
        if (c.manifest) {
            RunManifest manifest;
            manifest.complete = true;
            manifest.color.recorded = true;
            manifest.color.folder = "Color";
            manifest.color.fileFormat = "raw";
            manifest.color.width = c.width;
            manifest.color.height = c.height;
            run.WriteManifest(manifest);
        }
        const Result result = Export({run.BaseText(), run.OutText()});
        ASSERT_EQ(exporting::kExitSuccess, result.code) << result.err;
        for (int i = 0; i < 3; ++i) ExpectPicture(pictures[i], DecodeFile(run.Out() / "color" / Name(i + 1, ".png")), Name(i + 1, ""));
        // Three frames were recorded, so a fourth picture would have been read from past the end
        // of the data.
        EXPECT_FALSE(fs::exists(run.Out() / "color" / Name(4, ".png")));
        const Json summary = Summary(run);
        ASSERT_EQ(3, summary["kinds"]["color"]["frames"]);
        // The list counts from 0 and the file names from 1, so files[2] is picture 3. Raw frames
        // share one source file, while every bitmap has its own.
        EXPECT_EQ(c.width, summary["kinds"]["color"]["files"][2]["width"]);
        EXPECT_EQ(c.format == kFormatRaw ? "Color/Color_Raw_0.binary" : "Color/3_Color.bmp",
                  summary["kinds"]["color"]["files"][2]["source"]);
        // An older run's raw colour frames have no recorded size: said, not silently assumed.
        EXPECT_EQ(c.format == kFormatRaw && !c.manifest, result.err.find("taken as 640 x 480") != std::string::npos)
            << result.err;
    }
}

// Checks both products of a depth frame against the same recorded millimetres: the 16-bit picture
// sample by sample, and the point cloud down to its header text and the bits of each coordinate.
TEST(ExporterTest, DepthPicturesHoldTheMillimetresAndCloudsThePointsOfEveryReading)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Case c : {Case{640, 480}, Case{320, 240}}) {
        SCOPED_TRACE(c.width);
        RunFixture run("depth-" + std::to_string(c.width));
        std::vector<DepthFrame> frames;
        for (int i = 0; i < 2; ++i) frames.push_back(fixture::MakeDepthFrame(c.width, c.height, i));
        run.RecordDepth(frames, kFormatRaw);
        // The index says the frames' size and the sensor's numbers.
        std::vector<FrameIndexLine> lines;
        for (std::uint32_t i = 0; i < 2; ++i) {
            FrameIndexLine line;
            line.file = "Depth_Raw_0.binary";
            line.index = i;
            // The two frames get the numbers 70 and 71 and the time stamps 2333 and 2366. They
            // come back in the header of each cloud file and in export.json.
            line.frameNumber = 70 + i;
            line.timeStampMs = 2333 + 33 * i;
            line.width = c.width;
            line.height = c.height;
            line.fileFormat = FrameFileFormat::Raw;
            line.imageType = 0;
            lines.push_back(line);
        }
        run.WriteIndex("Depth", "Depth_Index.csv", lines);

        // Clouds have to be named to be made. With three jobs the frames may be finished in any
        // order, yet each must land under its own number.
        const Result result = Export({run.BaseText(), run.OutText(), "--depth", "--cloud", "--jobs", "3"});
        ASSERT_EQ(exporting::kExitSuccess, result.code) << result.err;
        // The index gives the frames' size, so there is nothing to assume and nothing to warn of.
        EXPECT_EQ("", result.err);
        // This run has no manifest, so the expected points come from a default ManifestProjection
        // at the case's frame size.
        const DepthProjection projection(ManifestProjection{}, c.width, c.height);
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::uint16_t>& mm = frames[i].millimetres;
            const png::DecodedImage image = DecodeFile(run.Out() / "depth" / Name(i + 1, ".png"));
            ASSERT_EQ(c.width, image.width);
            ASSERT_EQ(c.height, image.height);
            EXPECT_EQ(1, image.channels);
            EXPECT_EQ(16, image.bitDepth);
            std::size_t wrong = 0, readings = 0;
            for (std::size_t p = 0; p < std::size_t{c.width} * c.height; ++p) {
                wrong += image.samples[p] != mm[p];
                // A pixel with 0 mm is one without a reading. The count of the others is the
                // number of points the cloud must hold.
                readings += mm[p] != 0;
            }
            EXPECT_EQ(0u, wrong);
            // The recorded frame has the highest 16-bit value at pixel 2; it must come through
            // neither clipped nor scaled.
            EXPECT_EQ(65535, image.samples[2]);

            const std::vector<std::uint8_t> ply = ReadFile(run.Out() / "cloud" / Name(i + 1, ".ply"));
            const std::string text(ply.begin(), ply.end());
            // 11 is the length of "end_header" with its line break. If the text is not found, npos
            // + 11 wraps round to 10, and the header comparison below stops the test before a
            // point is read.
            const std::size_t headerEnd = text.find("end_header\n") + 11;
            const std::string expectedHeader = "ply\nformat binary_little_endian 1.0\ncomment Pavoret depth frame " +
                                               std::to_string(i + 1) + ", sensor frame " + std::to_string(70 + i) +
                                               ", " + std::to_string(2333 + 33 * i) + " ms\nelement vertex " +
                                               std::to_string(readings) +
                                               "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
            ASSERT_EQ(expectedHeader, text.substr(0, headerEnd));
            // Each point is three floats of 4 bytes with nothing between them. As the loop moves
            // on by 12 bytes per reading, this check also keeps its reads within the file.
            ASSERT_EQ(headerEnd + readings * 12, ply.size());
            // Row by row, the pixels with a reading; at 640 x 480 exactly the background table's points.
            std::size_t at = headerEnd, mismatches = 0;
            for (std::uint32_t r = 0; r < c.height; ++r) {
                for (std::uint32_t col = 0; col < c.width; ++col) {
                    const std::uint16_t d = mm[std::size_t{r} * c.width + col];
                    if (d == 0) continue;
                    float point[3];
                    // Copied and not cast, since a header of any length may leave the floats
                    // unaligned. The file is little-endian and the bytes are taken as they are, so
                    // the test needs a little-endian machine.
                    std::memcpy(point, &ply[at], sizeof point);
                    at += 12;
                    const DepthPoint expected = projection.Point(r, col, d);
                    mismatches += Bits(point[0]) != Bits(expected.x) || Bits(point[1]) != Bits(expected.y) ||
                                  Bits(point[2]) != Bits(expected.z);
                    if (c.width == 640) {
                        const BackgroundPoint table = BackgroundPointAt(static_cast<int>(r), static_cast<int>(col), d);
                        mismatches += Bits(point[0]) != Bits(table.x) || Bits(point[1]) != Bits(table.y) ||
                                      Bits(point[2]) != Bits(table.z);
                    }
                }
            }
            EXPECT_EQ(0u, mismatches);
        }
        const Json summary = Summary(run);
        // files[1] is the second frame: number 70 + 1 and time stamp 2333 + 33. The cloud's entry
        // carries the same origin as the depth picture's.
        EXPECT_EQ(71, summary["kinds"]["depth"]["files"][1]["frameNumber"]);
        EXPECT_EQ(2366, summary["kinds"]["cloud"]["files"][1]["timeStampMs"]);
        EXPECT_EQ("millimetres", summary["kinds"]["depth"]["files"][0]["values"]);
        EXPECT_TRUE(summary["kinds"]["depth"]["indexed"].get<bool>());
    }
}

// A depth bitmap holds display colours and no millimetres, so there is nothing to compute points
// from. With no kind named that costs only a warning; with the cloud named it is an error.
TEST(ExporterTest, DepthBitmapsBecomeEightBitPicturesWithAWarningAndNoCloud)
{
    RunFixture run("depth-bitmaps");
    // 64 x 48 is none of the raw depth sizes the exporter accepts. It works here because a bitmap
    // file carries its own width and height.
    std::vector<DepthFrame> frames = {fixture::MakeDepthFrame(64, 48, 0), fixture::MakeDepthFrame(64, 48, 1)};
    run.RecordDepth(frames, kFormatBitmap);

    Result result = Export({run.BaseText(), run.OutText()});
    ASSERT_EQ(exporting::kExitSuccess, result.code) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("warning: depth bitmaps hold the coloured picture")) << result.err;
    ExpectPicture(frames[1].display, DecodeFile(run.Out() / "depth" / Name(2, ".png")), "display image");
    EXPECT_FALSE(fs::exists(run.Out() / "cloud"));
    Json summary = Summary(run);
    EXPECT_EQ("display image", summary["kinds"]["depth"]["files"][0]["values"]);
    // contains() asks without changing anything; operator[] on this non-const object would add the
    // missing key with a null value.
    EXPECT_FALSE(summary["kinds"].contains("cloud"));
    EXPECT_FALSE(summary["kinds"]["depth"]["indexed"].get<bool>());
    EXPECT_TRUE(summary["kinds"]["depth"]["files"][0]["frameNumber"].is_null()) << "an older run has no numbers";

    // Asked for by name, a cloud that cannot be made is a failure, not a quiet omission.
    result = Export({run.BaseText(), run.OutText("asked"), "--cloud"});
    EXPECT_EQ(exporting::kExitFailure, result.code);
    EXPECT_NE(std::string::npos, result.err.find("no point cloud can be made")) << result.err;
}

// Three selections from one run of six frames, each into its own folder: a range with two kinds,
// no selection at all, and clouds alone.
TEST(ExporterTest, FramesAndKindsAskedForAreWhatIsWritten)
{
    RunFixture run("selection");
    const std::vector<Picture> pictures = run.RecordEveryKind(6, 8, 6, 80, 60).pictures;
    RunManifest manifest;
    // The raw depth frames do not say their size, so the manifest has to: 80 x 60. The picture's
    // width checked further down shows that it was used.
    manifest.complete = true;
    manifest.depth.recorded = true;
    manifest.depth.width = 80;
    manifest.depth.height = 60;
    run.WriteManifest(manifest);

    // Both ends of the range count, so 2:3 means two frames.
    const Result result = Export({run.BaseText(), run.OutText(), "--frames", "2:3", "--color", "--skeleton"});
    ASSERT_EQ(exporting::kExitSuccess, result.code) << result.err;
    std::vector<std::string> written;
    // The whole folder is listed, so a file nobody asked for fails the test just as a missing one
    // does. generic_string gives forward slashes on every platform, and the sort is needed because
    // a directory is walked in no fixed order.
    for (const auto& entry : fs::recursive_directory_iterator(run.Out())) {
        if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), run.Out()).generic_string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ((std::vector<std::string>{"color/000002.png", "color/000003.png", "export.json", "skeleton.csv"}), written);
    ExpectPicture(pictures[2], DecodeFile(run.Out() / "color" / "000003.png"), "frame 3");
    const std::vector<std::vector<std::string>> rows = CsvRows(ReadText(run.Out() / "skeleton.csv"));
    // The header and 33 rows for each of the two frames: 67 rows.
    ASSERT_EQ(1u + 2 * 33, rows.size());
    // Selected frames keep their position in the run and are not counted anew from 1, in the table
    // as in the picture names.
    EXPECT_EQ("2", rows[1][0]);
    EXPECT_EQ("3", rows.back()[0]);
    const Json summary = Summary(run);
    EXPECT_EQ(2, summary["frames"]["first"]);
    EXPECT_EQ(3, summary["frames"]["last"]);
    EXPECT_FALSE(summary["kinds"].contains("depth"));

    // With no kind named: the table and the pictures, and no point clouds (many times their size). The same again
    // with one worker thread: the same bytes.
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText("all")}).code);
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText("one"), "--jobs", "1"}).code);
    // The paths of all files below an output folder, relative to it and sorted, so that the lists
    // of two exports can be compared directly.
    const auto files = [&](const std::string& out) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(run.Out(out))) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), run.Out(out)).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> all = files("all");
    // export.json is compared as well, so the summary must hold nothing that depends on the output
    // folder, the number of jobs or the moment of the export.
    for (const std::string& name : all) EXPECT_EQ(ReadFile(run.Out("all") / name), ReadFile(run.Out("one") / name)) << name;
    // skeleton.csv, export.json, 6 colour and 6 depth pictures.
    EXPECT_EQ(14u, all.size());
    // The loop above goes only through the first export's files; equal lists show that the second
    // has no others.
    EXPECT_EQ(all, files("one"));
    EXPECT_EQ(0, std::count_if(all.begin(), all.end(), [](const std::string& n) { return n.find("cloud") == 0; }));
    EXPECT_EQ(80u, DecodeFile(run.Out("all") / "depth" / "000006.png").width) << "the manifest's depth size";
    EXPECT_FALSE(Summary(run, "all")["kinds"].contains("cloud"));

    // Point clouds when asked for: those alone.
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText(), run.OutText("clouds"), "--cloud"}).code);
    const std::vector<std::string> clouds = files("clouds");
    // Six clouds and the summary. Sorted, the names in the cloud folder come before export.json.
    ASSERT_EQ(7u, clouds.size());
    EXPECT_EQ("cloud/000001.ply", clouds[0]);
    EXPECT_EQ("export.json", clouds.back());
}

// Each case records a fresh run of four frames, damages one file, and expects the other kinds to
// keep all four. The message must give the offset where the whole data ends or the damage begins.
TEST(ExporterTest, DamagedFilesExportWhatIsWholeNameTheFileAndOffsetAndExitOne)
{
    struct Case {
        const char* name;
        // Damages the recorded run.
        void (*damage)(const RunFixture&);
        const char* message;
        // How many frames of each kind must still come out. The depth figure also holds for the
        // clouds, each of which is made from one depth frame.
        std::size_t skeletonFrames;
        std::size_t colorFrames;
        std::size_t depthFrames;
    };
    // The offsets follow from the record sizes: three joint records of 1920 bytes end at byte
    // 5760, two time-stamp records of 40 at 80, and two depth frames of 614,400 at 1,228,800. What
    // lies beyond such an offset is a part of a record and is not exported.
    const Case cases[] = {
        {"positions-cut",
         [](const RunFixture& run) { run.Cut("Skel/Joint_Position.binary", 3 * kSkeletonRecordSize + 100); },
         "Skel/Joint_Position.binary: byte 5760: the file ends within record 4 (100 of its 1920 bytes)", 3, 4, 4},
        {"time-stamps-shorter",
         [](const RunFixture& run) { run.Cut("Skel/liTimeStamp.binary", 2 * kTimeStampRecordSize); },
         "Skel/liTimeStamp.binary: byte 80: holds only 2 whole records where another skeleton file holds 4", 2, 4, 4},
        {"time-stamp-damaged",
         [](const RunFixture& run) {
             std::vector<std::uint8_t> times = run.Read("Skel/liTimeStamp.binary");
             // Flips one bit inside the second record, which starts at byte 40. The file keeps its
             // length, so only the record's content can give the damage away. That one frame is
             // dropped and the ones after it are kept, which leaves 3 of 4.
             times[kTimeStampRecordSize + 20] ^= 0x40;
             run.Write("Skel/liTimeStamp.binary", times);
         },
         "Skel/liTimeStamp.binary: byte 40: time-stamp record 2 is damaged", 3, 4, 4},
        {"raw-depth-cut", [](const RunFixture& run) { run.Cut("Depth/Depth_Raw_0.binary", 2 * kDepthRawFrameSize + 7); },
         "Depth/Depth_Raw_0.binary: byte 1228800: the file ends within a frame (7 of its 614400 bytes)", 4, 4, 2},
        {"bitmap-cut", [](const RunFixture& run) { run.Cut("Color/2_Color.bmp", 500); },
         "Color/2_Color.bmp: byte 500: the file ends within the picture", 4, 3, 4},
        {"bitmap-not-a-bitmap",
         [](const RunFixture& run) { run.Write("Color/3_Color.bmp", std::vector<std::uint8_t>(100, 'x')); },
         "Color/3_Color.bmp: byte 0: not a top-down 32-bit bitmap", 4, 3, 4},
        {"manifest-not-json",
         [](const RunFixture& run) {
             // The bracket opened for the list is closed by a brace, and that brace is byte 36,
             // counted from 0. The recorded frames are untouched, so all of them must still come
             // out.
             const std::string text = "{\"format\": \"pavoret-run\", \"kinds\": [}";
             run.Write("Run.json", std::vector<std::uint8_t>(text.begin(), text.end()));
         },
         "Run.json: byte 36: not JSON", 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run(std::string("damaged-") + c.name);
        const std::vector<Picture> pictures = run.RecordEveryKind(4, 16, 12, 640, 480).pictures;
        c.damage(run);

        // All four kinds are named, as the clouds would otherwise be left out. --quiet must empty
        // standard output, while the problems still go to standard error.
        const Result result =
            Export({run.BaseText(), run.OutText(), "--skeleton", "--color", "--depth", "--cloud", "--quiet"});
        EXPECT_EQ(exporting::kExitFailure, result.code);
        EXPECT_NE(std::string::npos, result.err.find("pavoret-export: " + std::string(c.message))) << result.err;
        EXPECT_EQ("", result.out) << "--quiet";
        const Json summary = Summary(run);
        EXPECT_FALSE(summary["complete"].get<bool>());
        // The problems have to be in export.json too, for a reader who never saw standard error.
        EXPECT_FALSE(summary["problems"].empty());
        EXPECT_EQ(c.skeletonFrames, summary["kinds"]["skeleton"]["frames"].get<std::size_t>());
        EXPECT_EQ(c.colorFrames, summary["kinds"]["color"]["frames"].get<std::size_t>());
        EXPECT_EQ(c.depthFrames, summary["kinds"]["depth"]["frames"].get<std::size_t>());
        EXPECT_EQ(c.depthFrames, summary["kinds"]["cloud"]["frames"].get<std::size_t>());
        // What was whole is exported as it was recorded.
        ExpectPicture(pictures[0], DecodeFile(run.Out() / "color" / "000001.png"), "first colour frame");
        // The header line is not a row of data.
        const std::size_t rows = CsvRows(ReadText(run.Out() / "skeleton.csv")).size() - 1;
        // 33 rows per whole frame, so three frames give 99. A frame that was only partly there
        // must not leave some of its joints in the table.
        EXPECT_EQ(c.skeletonFrames * 33, rows);
    }
}

// Files that say what cannot be: a manifest whose sizes no sensor has, an index line that lies, names and numbers no
// reader can hold, a run that was cut short. Each is exported as far as it is true, with exit status 1 and
// export.json saying what is wrong and where.
TEST(ExporterTest, RunsThatLieOrDidNotFinishExportWhatIsTrueAndSaySo)
{
    struct Case {
        const char* name;
        // A std::function, because these steps capture the helpers below; the plain function
        // pointer of the test above can hold only lambdas without captures.
        std::function<void(RunFixture&)> make;
        const char* message;
        std::size_t colorFrames;
        std::size_t depthFrames;
    };
    // Marks the run as complete, so that the sizes are the only thing wrong with it. The braces
    // fill the fields in the order of their declaration and have to follow any change to that
    // order.
    const auto manifest = [](RunFixture& run, FrameSize colorSize, FrameSize depthSize) {
        RunManifest m;
        m.complete = true;
        m.color = {true, "Color", "raw", 1, colorSize.width, colorSize.height, 2, 0, 0, ""};
        m.depth = {true, "Depth", "raw", 0, depthSize.width, depthSize.height, 2, 0, 0, ""};
        run.WriteManifest(m);
    };
    // Two frames of each kind, truly 640 x 480, whatever the manifest or the index then says of
    // them.
    const auto rawRun = [](RunFixture& run) {
        run.RecordColor({fixture::MakePicture(640, 480, 0), fixture::MakePicture(640, 480, 1)}, kFormatRaw);
        run.RecordDepth({fixture::MakeDepthFrame(640, 480, 0), fixture::MakeDepthFrame(640, 480, 1)}, kFormatRaw);
    };
    // A line for frame `index` of the raw file, counted from 0; the width and the height are left
    // to the case, so that it can give false ones.
    const auto indexLine = [](std::uint32_t index, std::uint32_t width, std::uint32_t height) {
        return FrameIndexLine{"Color_Raw_0.binary", index, 70 + index, 2333 + 33 * index, width, height,
                              FrameFileFormat::Raw, 1, false};
    };
    const Case cases[] = {
        // Their frame size overflows to nothing (colour) or reaches past the frame (depth).
        {"colour size overflows",
         [&](RunFixture& run) {
             rawRun(run);
             // 2147483648 is 2 to the 31st. Squared and times 4 bytes a pixel it is 2 to the 64th,
             // which is 0 in 64-bit arithmetic, so a check of the byte count alone would let this
             // size pass.
             manifest(run, {2147483648u, 2147483648u}, {640, 480});
         },
         "Run.json: \"kinds.color.width\": 2147483648 by 2147483648 is no sensor's frame size", 2, 2},
        {"depth size too large",
         [&](RunFixture& run) {
             rawRun(run);
             // 1280 x 960 is a size colour frames may have, but no depth frame does. Believing it
             // would mean reading four times the bytes a recorded frame has.
             manifest(run, {640, 480}, {1280, 960});
         },
         "Run.json: \"kinds.depth.width\": 1280 by 960 is no sensor's frame size (80 x 60, 320 x 240 or 640 x 480)", 2, 2},
        {"number too large for any reader",
         [&](RunFixture& run) {
             rawRun(run);
             // The text is well-formed JSON, but a double ends near 1.8e308, so the parser gives
             // up at the number, which starts at byte 59. The manifest is then treated as
             // unreadable and the frames are exported without it.
             const std::string text = "{\"format\": \"pavoret-run\", \"complete\": true, \"tiltDegrees\": 1e320}";
             run.Write("Run.json", std::vector<std::uint8_t>(text.begin(), text.end()));
         },
         "Run.json: byte 59: not JSON (number overflow parsing '1e320')", 2, 2},
        {"index line lies about its size",
         [&](RunFixture& run) {
             rawRun(run);
             run.WriteIndex("Color", "Color_Index.csv", {indexLine(0, 640, 480), indexLine(1, 2147483648u, 2147483648u)});
         },
         "Color_Index.csv line 3: a raw colour frame of 2147483648 x 2147483648 cannot be", 1, 2},
        {"index names no file that is UTF-8",
         [&](RunFixture& run) {
             rawRun(run);
             run.WriteIndex("Color", "Color_Index.csv", {indexLine(0, 640, 480), indexLine(1, 640, 480)});
             std::vector<std::uint8_t> index = run.Read("Color/Color_Index.csv");
             // The bytes ff and fe occur nowhere in UTF-8. The name is repeated in the messages
             // and the summary, and the JSON library by default throws when it writes a string
             // that is not UTF-8, so the export must cope with it to leave an export.json at all.
             const std::string bad = "\xff\xfe_Color.bmp,0,1,2,640,480,bitmap,1,\r\n";
             index.insert(index.end(), bad.begin(), bad.end());
             run.Write("Color/Color_Index.csv", index);
         },
         "_Color.bmp: byte 0: listed in Color_Index.csv line 4 but not in the folder", 2, 2},
        {"run did not finish",
         [&](RunFixture& run) {
             rawRun(run);
             RunManifest m;
             // Nothing is damaged here and every frame comes out, yet the exit status is still 1,
             // because the recording itself was cut short.
             m.complete = false;
             run.WriteManifest(m);
         },
         "warning: Run.json says the run did not finish", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run(std::string("lies-") + c.name);
        c.make(run);
        const Result result = Export({run.BaseText(), run.OutText()});
        EXPECT_EQ(exporting::kExitFailure, result.code) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.message)) << result.err;
        EXPECT_NE(std::string::npos, result.out.find("export.json: the export is incomplete")) << result.out;
        ASSERT_TRUE(fs::exists(run.Out() / "export.json")) << result.err;
        // Not const: a key that is missing reads as null and fails the checks below.
        Json summary = Summary(run);
        EXPECT_FALSE(summary["complete"].get<bool>());
        EXPECT_EQ(c.colorFrames, summary["kinds"]["color"]["frames"].get<std::size_t>());
        EXPECT_EQ(c.depthFrames, summary["kinds"]["depth"]["frames"].get<std::size_t>());
        // Three answers are possible: false where the manifest says the run did not finish, true
        // where a manifest was read and says it did, and null where none was read, so that nothing
        // is claimed about the run's end.
        EXPECT_EQ(std::string(c.name) == "run did not finish" ? Json(false)
                                                                : summary["runManifest"].get<bool>() ? Json(true) : Json(nullptr),
                  summary["runFinished"]);
        // What was true is exported as it was recorded: the first frames, at the sensor's size.
        ExpectPicture(fixture::MakePicture(640, 480, 0), DecodeFile(run.Out() / "color" / "000001.png"), "colour 1");
        // Also holds in the case whose manifest gives 1280 x 960 for depth: the false size must
        // not reach the picture.
        EXPECT_EQ(640u, DecodeFile(run.Out() / "depth" / "000002.png").width);
    }
}

// The note is an upper bound worked out before the frames are exported. Four clouds of 640 x 480
// points at 12 bytes are 14,745,600 bytes, or 14.7 MB; four depth pictures at 2 bytes a pixel add
// 2,457,600, which makes 17.2 MB.
TEST(ExporterTest, AnExportThatMayBeLargeSaysHowLargeFirst)
{
    RunFixture run("large");
    run.RecordEveryKind(4, 16, 12, 640, 480);
    struct Case {
        std::vector<std::string> kinds;
        // The note on standard output, or empty for none.
        const char* note;
    };
    // Four point clouds of up to 640 x 480 points: up to 14.7 MB; the table and pictures: some 2.6 MB.
    const Case cases[] = {
        {{"--cloud"}, "pavoret-export: this export may write up to 14.7 MB into "},
        {{"--depth", "--cloud"}, "pavoret-export: this export may write up to 17.2 MB into "},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.empty() ? "no kind named" : c.kinds.back());
        // Calls RunExport directly, because the test sets the limit for the note itself. At
        // 10,000,000 bytes the cloud cases lie above it and the case without a named kind below,
        // with no need for a huge run.
        exporting::ExportOptions options;
        options.runFolder = run.BaseText();
        options.outFolder = run.OutText();
        for (const std::string& kind : c.kinds) {
            // With no kind in the list both stay as they were, which is the same as naming none on
            // the command line.
            options.depth = options.depth || kind == "--depth";
            options.cloud = options.cloud || kind == "--cloud";
        }
        options.largeOutput = 10'000'000;
        std::ostringstream out, err;
        ASSERT_EQ(exporting::kExitSuccess, exporting::RunExport(options, out, err)) << err.str();
        const std::string said = out.str();
        if (*c.note == 0) {
            EXPECT_EQ(std::string::npos, said.find("may write")) << said;
        } else {
            // Position 0: the note must be the first thing on standard output, and it names the
            // folder that is about to fill.
            EXPECT_EQ(0u, said.find(std::string(c.note) + run.OutText())) << said;
            // The share of the clouds is given apart from the total, so it reads 14.7 MB in the
            // 17.2 MB case too.
            EXPECT_NE(std::string::npos, said.find("(point clouds: up to 14.7 MB)")) << said;
        }
        // The cases share one output folder; each starts without the files of the one before.
        fs::remove_all(run.Out());
    }
}

// Arguments that make no sense, or would put output among the recorded files, exit with the usage
// code. Arguments that are well formed but meet a folder that does not serve exit with the failure
// code.
TEST(ExporterTest, CommandLinesThatCannotBeUsedExitTwo)
{
    RunFixture run("usage");
    // One small picture makes this a valid run, so a refusal comes from the arguments and not from
    // the data.
    run.RecordColor({fixture::MakePicture(4, 4, 0)}, kFormatBitmap);
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{}, exporting::kExitUsage, "RUN_FOLDER is required"},
        {{run.BaseText()}, exporting::kExitUsage, "OUT_FOLDER is required"},
        {{run.BaseText(), run.OutText(), "--colour"}, exporting::kExitUsage, "--colour"},
        {{run.BaseText(), run.OutText(), "--frames", "0:5"}, exporting::kExitUsage, "FIRST must be a frame number"},
        {{run.BaseText(), run.OutText(), "--frames", "5:2"}, exporting::kExitUsage, "LAST must be"},
        {{run.BaseText(), run.OutText(), "--frames", "5"}, exporting::kExitUsage, "--frames takes FIRST:LAST"},
        {{run.BaseText(), run.OutText(), "--frames", "a:b"}, exporting::kExitUsage, "FIRST must be"},
        {{run.BaseText(), run.OutText(), "--jobs", "0"}, exporting::kExitUsage, "--jobs"},
        {{run.BaseText() + "-missing", run.OutText()}, exporting::kExitFailure, "no such folder"},
        {{run.Base().parent_path().string(), run.OutText()}, exporting::kExitFailure, "not a recorded run"},
        {{run.BaseText(), run.OutText(), "--skeleton"}, exporting::kExitFailure, "the run has no skeleton data"},
        {{run.BaseText(), run.BaseText() + "/"}, exporting::kExitUsage, "cannot go into the run folder"},
        {{run.BaseText(), run.BaseText() + "/Color/export"}, exporting::kExitUsage, "cannot go into the run folder"},
        {{run.BaseText(), run.BaseText() + "/Color/1_Color.bmp"}, exporting::kExitUsage, "cannot go into the run folder"},
        // An output that cannot be made: a file stands where its folder would be.
        {{run.BaseText(), run.OutText("file")}, exporting::kExitFailure, "the export stopped: "},
        {{"--help"}, exporting::kExitSuccess, ""},
    };
    // Has to stand before the loop, which relies on this file. The unnamed stream is destroyed at
    // the end of the statement, so the text is written and the file closed by then.
    std::ofstream(run.Out("file")) << "in the way";
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += a + " ";
        const Result result = Export(c.arguments);
        EXPECT_EQ(c.code, result.code) << line << "\n" << result.err;
        // An empty message is found at position 0 in any text, so for --help only the exit code
        // counts here.
        EXPECT_NE(std::string::npos, result.err.find(c.message)) << line << "\n" << result.err;
    }
    // Help that was asked for goes to standard output, not to standard error.
    EXPECT_NE(std::string::npos, Export({"--help"}).out.find("--frames FIRST:LAST"));
    // Nothing was exported by the refused command lines, and nothing went among the recorded files.
    EXPECT_FALSE(fs::exists(run.Out() / "color"));
    EXPECT_FALSE(fs::exists(run.Base() / "export.json"));
    EXPECT_FALSE(fs::exists(run.Base() / "Color" / "export"));
    // A run named with a trailing separator keeps its name in the summary.
    ASSERT_EQ(exporting::kExitSuccess, Export({run.BaseText() + "/", run.OutText("named")}).code);
    EXPECT_EQ("run", Summary(run, "named")["run"]);
}

#ifndef _WIN32
// The Windows program's exit codes are checked under Wine by the end-to-end test.
TEST(ExporterTest, TheProgramsOwnExitCodesAndOutputs)
{
    RunFixture run("program");
    run.RecordColor({fixture::MakePicture(4, 4, 0)}, kFormatBitmap);
    const std::string program = PAVORET_EXPORT_PROGRAM;
    // Lies beside the output folder, not in it, and is written anew by each run, so it only ever
    // holds the latest output.
    const std::string log = run.OutText("log.txt");
    struct Case {
        std::string arguments;
        int code;
        // What standard error says.
        std::string message;
    };
    // An output folder whose name is longer than any file system takes.
    const std::string tooLong = run.OutText() + "/" + std::string(300, 'a') + "/out";
    // Every path stands in single quotes, so that the shell does not split one at a space.
    for (const Case& c : {Case{"'" + run.BaseText() + "' '" + run.OutText() + "'", 0, ""},
                          Case{"'" + run.BaseText() + "' '" + run.OutText() + "' --frames x", 2, "--frames"},
                          Case{"'" + run.BaseText() + "' '" + run.OutText() + "' --skeleton", 1, "no skeleton data"},
                          Case{"'" + run.BaseText() + "-missing' '" + run.OutText() + "'", 1, "no such folder"},
                          Case{"'" + run.BaseText() + "' '" + tooLong + "'", 1, "cannot be created: File name too long"}}) {
        // Standard output is sent to the log first and standard error then joined to it; in the
        // other order the errors would miss the log. system() returns a wait status and not the
        // exit code, so it has to be shown to be a normal exit before the code is taken out.
        const int status = std::system(("'" + program + "' " + c.arguments + " >'" + log + "' 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments << "\n" << ReadText(log);
        EXPECT_EQ(c.code, WEXITSTATUS(status)) << c.arguments << "\n" << ReadText(log);
        EXPECT_NE(std::string::npos, ReadText(log).find(c.message)) << c.arguments << "\n" << ReadText(log);
    }
    // Standard error is no terminal here: no progress bar.
    std::system(("'" + program + "' '" + run.BaseText() + "' '" + run.OutText() + "' 2>'" + log + "' >/dev/null").c_str());
    EXPECT_EQ("", ReadText(log));
}
#endif

// The bar has 30 places. The rate is the frames done divided by the seconds gone, and the time
// left is the frames still to do divided by that rate.
TEST(ProgressTest, TheLineShowsFramesRateAndTimeLeft)
{
    // With no frame done there is no rate to work with, so both the rate and the time left are
    // missing.
    EXPECT_EQ("0/300 frames [>                             ]", ProgressLine(0, 300, 0.0));
    // Half of 30 places is 15 signs, then the arrow head. 150 frames in 3 s are 50 a second, and
    // the other 150 need 3 s more.
    EXPECT_EQ("150/300 frames [===============>              ] 50 frames/s, 3 s left", ProgressLine(150, 300, 3.0));
    // When all is done the arrow head and the time left go away, and the rate stays.
    EXPECT_EQ("300/300 frames [==============================] 100 frames/s", ProgressLine(300, 300, 3.0));
    // At 1 frame a second the other 8990 frames take 8990 s, which is 2 h 29 min 50 s; the seconds
    // are dropped. 10 of 9000 is less than one place, so the bar shows only its head.
    EXPECT_EQ("10/9000 frames [>                             ] 1 frames/s, 2 h 29 min left", ProgressLine(10, 9000, 10.0));
    // A total of 0 counts as done and gives a full bar, with no division by zero.
    EXPECT_EQ("0/0 frames [==============================]", ProgressLine(0, 0, 1.0));
}

}  // namespace
