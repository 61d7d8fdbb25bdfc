// Reading recorded runs back: small runs written with the recorder's own layout code (skeleton records, bitmap
// headers, frame index lines, the manifest), whole and damaged: cut records, skeleton files of different lengths,
// missing kinds and index files, mixed frame sizes across raw files, names in an index that lead out of the folder.
// How the colour and depth frames are listed is RunFrames.h's (its own tests); these check what the run adds: the
// files read, the bitmaps' sizes, the notes, the frames' bytes.
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RecordedRun.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "recording/SkeletonBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

using Bytes = std::vector<std::uint8_t>;

// A picture whose every byte says which frame and which pixel it is.
Bytes Picture(std::uint32_t width, std::uint32_t height, int seed)
{
    // Widens before multiplying, so the size is computed in size_t and not in 32 bits.
    Bytes pixels(std::size_t{width} * height * 4);
    // The byte is kept modulo 256. Two small seeds differ at every position: seeds 1 and 2 are 31
    // apart everywhere, so a frame read from the wrong place or in the wrong order does not
    // compare equal.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    return pixels;
}

// A raw depth frame takes kDepthRawFrameSize bytes whatever its resolution. The values stand
// packed at the start, low byte first, and the rest stays zero. The seed shifts every value, which
// tells frames apart.
Bytes DepthFrame(std::uint32_t width, std::uint32_t height, int seed)
{
    Bytes frame(kDepthRawFrameSize, 0);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const auto value = static_cast<std::uint16_t>(500 + i % 4000 + static_cast<std::size_t>(seed));
        frame[2 * i] = static_cast<std::uint8_t>(value);
        frame[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return frame;
}

// Headers followed directly by the pixels. Rows of four-byte pixels need no padding, so the
// picture's bytes are the file's bytes from the end of the headers on.
Bytes Bitmap(const Bytes& pixels, std::uint32_t width, std::uint32_t height)
{
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(width, height, headers);
    Bytes file(sizeof headers + pixels.size());
    std::memcpy(file.data(), headers, sizeof headers);
    std::memcpy(file.data() + sizeof headers, pixels.data(), pixels.size());
    return file;
}

// Skeleton frame k: slot 1 holds a person whose joints sit at known places.
void SkeletonRecords(int k, Bytes* positions, Bytes* timeStamp, std::uint32_t frameNumber, std::int64_t stamp)
{
    runtime::SkeletonData empty{};
    runtime::SkeletonData person{};
    // The height of z says which frame it is: 2.000 for frame 0, 2.004 for frame 4. Every third
    // joint is inferred, so both states occur in a record.
    for (int j = 0; j < runtime::kJointCount; ++j) {
        person.joints[j] = {0.01f * static_cast<float>(j), 0.5f, 2.0f + 0.001f * static_cast<float>(k), 1.0f};
        person.jointStates[j] = j % 3 == 0 ? runtime::kJointInferred : runtime::kJointTracked;
    }
    Bytes record(kSkeletonRecordSize);
    // Every slot is written, the empty ones with a zeroed skeleton, because a record always has
    // room for all of them.
    for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
        FillPositionBlock(slot == 1 ? person : empty, record.data() + slot * kSkeletonBlockSize);
    }
    positions->insert(positions->end(), record.begin(), record.end());
    std::uint8_t stampRecord[kTimeStampRecordSize];
    // The frame count in a record starts at 1, while k starts at 0.
    FillTimeStampRecord(k + 1, frameNumber, stamp, stampRecord);
    timeStamp->insert(timeStamp->end(), stampRecord, stampRecord + sizeof stampRecord);
}

// Gives each test a folder of its own to lay out as a run. Tests write their files with the
// helpers first and call Open afterwards, since files written later are not part of what was
// listed.
class RecordedRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name keeps tests that run at the same time apart. Anything left by an earlier
        // run that did not reach TearDown is removed first, as a stray file would change the
        // frames found.
        base = fs::temp_directory_path() / (std::string("pavoret-recorded-run-") + test->name());
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override
    {
        // Uses the overload that reports through an error code, so a file that cannot be deleted
        // does not throw out of the clean-up.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void Write(const std::string& relative, const Bytes& bytes)
    {
        const fs::path path = base / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        // Binary mode, as text mode on Windows would turn each byte 0x0A into two and shift
        // everything behind it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed assertion leaves this helper, not the test that called it; the test is marked
        // as failed and goes on.
        ASSERT_TRUE(file.good()) << path;
    }
    void WriteText(const std::string& relative, const std::string& text) { Write(relative, Bytes(text.begin(), text.end())); }
    void Append(Bytes* file, const Bytes& bytes) { file->insert(file->end(), bytes.begin(), bytes.end()); }

    // The three skeleton files of `frames` frames, frame numbers from 41, 33 ms apart.
    void WriteSkeleton(int frames)
    {
        Bytes positions, stamps;
        // Frame k has number 41 + k and time stamp 1000 + 33 * k. The orientations are zeros of
        // the same length as the positions, so the three files agree on the number of frames.
        for (int k = 0; k < frames; ++k) SkeletonRecords(k, &positions, &stamps, 41u + static_cast<std::uint32_t>(k), 1000 + 33 * k);
        Write("Skel/Joint_Position.binary", positions);
        Write("Skel/Joint_Orientation.binary", Bytes(positions.size(), 0));
        Write("Skel/liTimeStamp.binary", stamps);
    }

    // Reports the reason when the run does not open but still returns the null pointer, so a test
    // has to assert on the result before using it.
    std::shared_ptr<const RecordedRun> Open()
    {
        std::string error;
        auto run = RecordedRun::Open(base.u16string(), &error);
        EXPECT_TRUE(run) << error;
        return run;
    }

    // Joins the notes into one text, so that a test can look for a phrase without depending on the
    // order or number of notes.
    static std::string Notes(const RecordedRun& run)
    {
        std::string all;
        for (const std::string& note : run.Notes()) all += note + "\n";
        return all;
    }

    fs::path base;
};

// The third folder does have a Skel folder, but an empty one: a run needs frames, not just the
// folders for them.
TEST_F(RecordedRunTest, FoldersThatHoldNoRunAreRefusedWithTheReason)
{
    WriteText("a-file", "x");
    fs::create_directories(base / "empty" / "Skel");
    struct Case {
        fs::path folder;
        const char* reason;
    };
    const Case cases[] = {
        {base / "missing", "the folder does not exist"},
        {base / "a-file", "not a folder"},
        {base / "empty", "no recorded frames"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(nullptr, RecordedRun::Open(c.folder.u16string(), &error)) << c.folder;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.folder;
        // Only the last part of the path is looked for, which leaves the message free in how it
        // writes the rest.
        EXPECT_THAT(error, HasSubstr(c.folder.filename().string())) << "the message names the folder";
    }
}

// Frame 3 has number 41 + 3 = 44 and time stamp 1000 + 33 * 3 = 1099.
TEST_F(RecordedRunTest, SkeletonFramesComeBackWithTheirNumbersStampsAndPositions)
{
    WriteSkeleton(5);
    auto run = Open();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->Notes().empty()) << Notes(*run);
    ASSERT_EQ(5u, run->SkeletonFrames());
    ASSERT_EQ(5u, run->SkeletonStamps().size());
    EXPECT_EQ(44u, run->SkeletonStamps()[3].frameNumber);
    EXPECT_EQ(1099, run->SkeletonStamps()[3].timeStamp);
    EXPECT_TRUE(run->Frames(FrameKind::Color).empty());

    RecordedRunReader reader(run);
    std::uint8_t record[kSkeletonRecordSize];
    std::string error;
    ASSERT_TRUE(reader.ReadPositions(4, record, &error)) << error;
    // Slot 1 holds the person. Joint 3 has x = 0.03, and its state is inferred because 3 is a
    // multiple of 3; in frame 4 z is 2.004.
    const JointEntry joint = ReadJointEntry(record, 1, 3);
    EXPECT_FLOAT_EQ(0.03f, joint.x);
    EXPECT_FLOAT_EQ(2.004f, joint.z);
    EXPECT_EQ(runtime::kJointInferred, joint.state);
    // Slot 0 was written from a zeroed skeleton and reads as not tracked.
    EXPECT_EQ(runtime::kJointNotTracked, ReadJointEntry(record, 0, 3).state);
    EXPECT_TRUE(reader.ReadOrientations(4, record, &error)) << error;
    // The frames are 0 to 4, so 5 is the first index past the end and has to be refused.
    EXPECT_FALSE(reader.ReadPositions(5, record, &error));
}

// A frame is read only when each skeleton file that is present holds it whole, so the shortest
// file decides. A missing file does not limit the count, and a damaged time stamp ends the frames
// before its record.
TEST_F(RecordedRunTest, DamagedSkeletonFilesGiveTheirWholeCommonFramesAndSayWhy)
{
    struct Case {
        const char* name;
        int cutPositionsBy;      // bytes taken off the end of the positions file
        int dropOrientations;    // whole records taken off the orientations file (-1: no file)
        bool stamps;
        int damagedStamp;        // 1-based record whose halves disagree, 0 for none
        std::size_t frames;
        const char* note;
    };
    const Case cases[] = {
        {"a cut last record", 100, 0, true, 0, 4, "Joint_Position.binary ends in a part of a record"},
        {"different lengths", 0, 2, true, 0, 3, "hold 5, 3, 5 whole records; the first 3 frames are read"},
        {"no time stamps", 0, 0, false, 0, 5, "liTimeStamp.binary is missing"},
        {"a damaged stamp", 0, 0, true, 3, 2, "record 3 is damaged; the 2 frames before it are read"},
        {"no orientations", 0, -1, true, 0, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base / "Skel");
        Bytes positions, stamps;
        for (int k = 0; k < 5; ++k) SkeletonRecords(k, &positions, &stamps, 10u + static_cast<std::uint32_t>(k), 33 * k);
        // Flips a bit in the low half, at byte 24 of the record, so it no longer matches the whole
        // time stamp. For record 3 the two records before it stay good, hence 2 frames.
        if (c.damagedStamp > 0) stamps[static_cast<std::size_t>(c.damagedStamp - 1) * kTimeStampRecordSize + 24] ^= 1;
        // Sized from the positions before they are cut, so that each case damages one file on its
        // own. A value of -1 counts as 0 here because the file is then not written at all.
        Bytes orientations(positions.size() - static_cast<std::size_t>(std::max(c.dropOrientations, 0)) * kSkeletonRecordSize);
        // Taking off 100 bytes leaves four whole records and a part of the fifth.
        positions.resize(positions.size() - static_cast<std::size_t>(c.cutPositionsBy));
        Write("Skel/Joint_Position.binary", positions);
        if (c.dropOrientations >= 0) Write("Skel/Joint_Orientation.binary", orientations);
        if (c.stamps) Write("Skel/liTimeStamp.binary", stamps);
        auto run = Open();
        ASSERT_TRUE(run);
        EXPECT_EQ(c.frames, run->SkeletonFrames());
        // Without the time stamp file the frames still count, but there are no stamps to go with
        // them.
        EXPECT_EQ(c.stamps ? c.frames : 0u, run->SkeletonStamps().size());
        EXPECT_EQ(c.dropOrientations >= 0, run->HasOrientations());
        // An empty note means that the run must open without remarks: a missing orientations file
        // is shown by HasOrientations, not by a note.
        if (*c.note) {
            EXPECT_THAT(Notes(*run), HasSubstr(c.note));
        } else {
            EXPECT_TRUE(run->Notes().empty()) << Notes(*run);
        }
    }
}

// With an index, each frame's size comes from its own line, so the offsets are right although the
// two raw files hold frames of different sizes.
TEST_F(RecordedRunTest, TheIndexGivesRawFramesOfMixedSizesTheirPlacesNumbersAndStamps)
{
    // File 0: two 640 x 480 frames; then (the resolution changed) file 1: two 1280 x 960 frames.
    Bytes file0, file1;
    Append(&file0, Picture(640, 480, 1));
    Append(&file0, Picture(640, 480, 2));
    Append(&file1, Picture(1280, 960, 3));
    Append(&file1, Picture(1280, 960, 4));
    Write("Color/Color_Raw_0.binary", file0);
    Write("Color/Color_Raw_1.binary", file1);
    // The background bitmap really is in the folder, so it is its role in the index that keeps it
    // out of the frames.
    Write("Color/9_Color.bmp", Bitmap(Picture(8, 6, 9), 8, 6));
    std::string index = FrameIndexHeader();
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 0, 70, 2333, 640, 480, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 1, 71, 2366, 640, 480, FrameFileFormat::Raw, 1, false});
    // The one-off background frame is not one of the run's frames.
    index += FormatFrameIndexLine({"9_Color.bmp", 0, 71, 2366, 8, 6, FrameFileFormat::Bitmap, 1, true});
    index += FormatFrameIndexLine({"Color_Raw_1.binary", 0, 73, 2433, 1280, 960, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"Color_Raw_1.binary", 1, 74, 2466, 1280, 960, FrameFileFormat::Raw, 1, false});
    WriteText("Color/Color_Index.csv", index);

    auto run = Open();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->Notes().empty()) << Notes(*run);
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Color);
    ASSERT_EQ(4u, frames.size());
    // The second frame of file 1 starts after one frame of its own size, 1280 * 960 * 4 = 4915200
    // bytes; offsets start again at 0 in each file.
    EXPECT_EQ(1280u * 960 * 4, frames[3].offset);
    EXPECT_EQ(1280u, frames[3].width);
    EXPECT_EQ(74u, frames[3].frameNumber.value_or(0));
    EXPECT_EQ(2466, frames[3].timeStampMs.value_or(0));
    EXPECT_EQ(1, run->ImageTypeOf(FrameKind::Color, frames[0]).value_or(-1));

    RecordedRunReader reader(run);
    // The seeds in the order the frames were recorded: comparing whole pictures checks the file,
    // the offset and the order together.
    const int seeds[] = {1, 2, 3, 4};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Bytes pixels(std::size_t{frames[i].width} * frames[i].height * 4);
        std::string error;
        ASSERT_TRUE(reader.ReadPicture(FrameKind::Color, i, pixels.data(), &error)) << error;
        EXPECT_EQ(Picture(frames[i].width, frames[i].height, seeds[i]), pixels) << "frame " << i;
    }
}

// Bad lines in the index cost only their own frames. Of nine lines two are usable, and each of the
// others has to leave a note that says where it stands.
TEST_F(RecordedRunTest, WhatAnIndexGetsWrongIsLeftOutAndSaid)
{
    Bytes file0;
    Append(&file0, Picture(640, 480, 1));
    Append(&file0, Picture(640, 480, 2));
    Write("Color/Color_Raw_0.binary", file0);
    // The file exists one level above the Color folder. The lines naming it must still be reported
    // as not in the folder, which shows that the names are not followed out of it.
    WriteText("secret.binary", "not the run's");
    std::string index = FrameIndexHeader();
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 0, 1, 0, 640, 480, FrameFileFormat::Raw, 1, false});
    // Names that would lead out of the folder.
    index += FormatFrameIndexLine({"..\\secret.binary", 0, 2, 33, 640, 480, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"../secret.binary", 0, 2, 33, 640, 480, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 1, 3, 66, 640, 480, FrameFileFormat::Raw, 1, false});
    // Beyond the end of the file (the disk filled up), and a file that is not there.
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 2, 4, 99, 640, 480, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"Color_Raw_1.binary", 0, 5, 133, 640, 480, FrameFileFormat::Raw, 1, false});
    // Sizes no sensor delivers: nothing says where such frames begin, and their bytes would be read past the frame.
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 0, 6, 166, 2147483648u, 2147483648u, FrameFileFormat::Raw, 1, false});
    index += FormatFrameIndexLine({"Color_Raw_0.binary", 0, 7, 199, 320, 240, FrameFileFormat::Raw, 1, false});
    index += "Color_Raw_1.binary,1,6,1";  // cut in the middle of the line
    WriteText("Color/Color_Index.csv", index);

    auto run = Open();
    ASSERT_TRUE(run);
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Color);
    ASSERT_EQ(2u, frames.size());
    // Frame number 3 belongs to the second picture in the raw file; the refused lines between the
    // two good ones do not disturb it.
    EXPECT_EQ(3u, frames[1].frameNumber.value_or(0));
    const std::string notes = Notes(*run);
    EXPECT_THAT(notes, HasSubstr("Color: Color_Index.csv at byte"));
    EXPECT_THAT(notes, HasSubstr("line 10: the line has no line end"));
    EXPECT_THAT(notes, HasSubstr("Color_Index.csv line 8: a raw colour frame of 2147483648 x 2147483648 cannot be "
                                 "(a sensor's are 640 x 480 or 1280 x 960)"));
    EXPECT_THAT(notes, HasSubstr("Color_Index.csv line 9: a raw colour frame of 320 x 240 cannot be"));
    EXPECT_THAT(notes, HasSubstr("..\\secret.binary at byte 0: listed in Color_Index.csv line 3 but not in the folder"));
    EXPECT_THAT(notes, HasSubstr("../secret.binary at byte 0: listed in Color_Index.csv line 4 but not in the folder"));
    // The file holds two frames of 1228800 bytes, so a third would have to start at byte 2457600,
    // which is just where the file ends.
    EXPECT_THAT(notes, HasSubstr("Color: Color_Raw_0.binary at byte 2457600: the file ends before the end of frame 2"));
    EXPECT_THAT(notes, HasSubstr("Color_Raw_1.binary at byte 0: listed in Color_Index.csv line 7 but not in the folder"));
}

// Without an index the number in a bitmap's name gives the order and its headers give the size.
// Frame number, time stamp and image type are then unknown and stay empty.
TEST_F(RecordedRunTest, WithoutAnIndexBitmapsAreReadByTheirNumbersAndHeaders)
{
    for (int n : {1, 2, 3, 5}) Write("Color/" + std::to_string(n) + "_Color.bmp", Bitmap(Picture(8, 6, n), 8, 6));
    // A bitmap that the full disk cut short, and a file that is no bitmap of the recorder.
    Bytes cut = Bitmap(Picture(8, 6, 4), 8, 6);
    // Ten bytes short: the headers are whole and name a size that the pixels no longer fill.
    cut.resize(cut.size() - 10);
    Write("Color/4_Color.bmp", cut);
    WriteText("Color/6_Color.bmp", "not a bitmap");
    Write("Depth/1_depth.bmp", Bitmap(Picture(8, 6, 9), 8, 6));
    auto run = Open();
    ASSERT_TRUE(run);
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Color);
    ASSERT_EQ(4u, frames.size());
    const char* names[] = {"1_Color.bmp", "2_Color.bmp", "3_Color.bmp", "5_Color.bmp"};
    // 4_Color.bmp and 6_Color.bmp are left out, so 5_Color.bmp follows 3_Color.bmp as frame index
    // 3.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(names[i], frames[i].file);
        EXPECT_EQ(FrameFileFormat::Bitmap, frames[i].fileFormat);
        EXPECT_EQ(8u, frames[i].width) << "from the headers";
        EXPECT_FALSE(frames[i].frameNumber);
        EXPECT_FALSE(run->ImageTypeOf(FrameKind::Color, frames[i]));
    }
    // Both files share one note, which names the first of them.
    EXPECT_THAT(Notes(*run), HasSubstr("2 frames in bitmaps cannot be read (the first: 4_Color.bmp)"));
    RecordedRunReader reader(run);
    Bytes pixels(8 * 6 * 4);
    std::string error;
    ASSERT_TRUE(reader.ReadPicture(FrameKind::Color, 3, pixels.data(), &error)) << error;
    EXPECT_EQ(Picture(8, 6, 5), pixels);
    // Depth bitmaps are pictures too; they hold no depth values.
    ASSERT_EQ(1u, run->Frames(FrameKind::Depth).size());
    ASSERT_TRUE(reader.ReadPicture(FrameKind::Depth, 0, pixels.data(), &error)) << error;
    EXPECT_EQ(Picture(8, 6, 9), pixels);
    std::vector<std::uint16_t> values(8 * 6);
    // A depth bitmap can be shown as a picture, but asking for its depth values has to fail.
    EXPECT_FALSE(reader.ReadDepthValues(0, values.data(), &error));

    // A bitmap changed after the run was opened is reported, not misread (another file is read first, so that
    // the reader lets go of this one).
    ASSERT_TRUE(reader.ReadPicture(FrameKind::Color, 0, pixels.data(), &error)) << error;
    // The new bitmap is valid but 4 x 6, while the run still lists 8 x 6 and the caller's buffer
    // was sized by that. The reader has to check the headers again before it copies pixels.
    Write("Color/5_Color.bmp", Bitmap(Picture(4, 6, 5), 4, 6));
    EXPECT_FALSE(reader.ReadPicture(FrameKind::Color, 3, pixels.data(), &error));
    EXPECT_THAT(error, HasSubstr("5_Color.bmp: the bitmap is 4 x 6"));
}

// The frames of the raw file come after the bitmaps. The seeds run from 1 to 5 across both, so
// picture i must equal seed i + 1.
TEST_F(RecordedRunTest, WithoutAnIndexRawFramesTakeTheManifestsSizeAndTypeAndFollowTheBitmaps)
{
    // The form was switched on the panel: bitmaps and a raw file; no index says their order.
    Write("Color/1_Color.bmp", Bitmap(Picture(1280, 960, 1), 1280, 960));
    Write("Color/2_Color.bmp", Bitmap(Picture(1280, 960, 2), 1280, 960));
    Bytes raw;
    for (int seed : {3, 4, 5}) Append(&raw, Picture(1280, 960, seed));
    // The 17 extra bytes are no whole frame: they add a note but no sixth frame.
    raw.resize(raw.size() + 17);  // and a part of a frame
    Write("Color/Color_Raw_0.binary", raw);
    RunManifest manifest;
    manifest.color.recorded = true;
    manifest.color.folder = "Color";
    // The manifest names only one form, here the bitmaps, but its size and image type also serve
    // for the raw frames, which have no headers to say so themselves.
    manifest.color.fileFormat = "bitmap";
    manifest.color.imageType = 5;
    manifest.color.width = 1280;
    manifest.color.height = 960;
    manifest.complete = true;
    manifest.tiltDegrees = 7;
    WriteText("Run.json", FormatRunManifest(manifest));

    auto run = Open();
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Manifest());
    EXPECT_EQ(7, run->Manifest()->tiltDegrees.value_or(0));
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Color);
    ASSERT_EQ(5u, frames.size());
    RecordedRunReader reader(run);
    Bytes pixels(1280 * 960 * 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(5, run->ImageTypeOf(FrameKind::Color, frames[i]).value_or(-1)) << "from the manifest";
        std::string error;
        ASSERT_TRUE(reader.ReadPicture(FrameKind::Color, i, pixels.data(), &error)) << error;
        // Compares with == inside EXPECT_TRUE, so that a failure does not print two pictures of
        // almost five million bytes each.
        EXPECT_TRUE(Picture(1280, 960, static_cast<int>(i) + 1) == pixels) << "frame " << i + 1;
    }
    EXPECT_EQ(FrameFileFormat::Raw, frames[2].fileFormat);
    const std::string notes = Notes(*run);
    // Three frames of 4915200 bytes end at byte 14745600, where the incomplete one begins.
    EXPECT_THAT(notes, HasSubstr("Color: Color_Raw_0.binary at byte 14745600: the file ends within a frame"));
    EXPECT_THAT(notes, HasSubstr("the bitmaps are taken first"));
}

// Nothing gives the size here, so 640 x 480 is assumed and a note says so. The file of 2457600
// bytes then splits into two frames, the second at 1228800.
TEST_F(RecordedRunTest, WithoutIndexOrManifestARawColourFileIsSplitAt640x480)
{
    Bytes raw;
    Append(&raw, Picture(640, 480, 1));
    Append(&raw, Picture(640, 480, 2));
    Write("Color/Color_Raw_0.binary", raw);
    auto run = Open();
    ASSERT_TRUE(run);
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Color);
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(640u, frames[1].width);
    EXPECT_EQ(1228800u, frames[1].offset);
    EXPECT_THAT(Notes(*run), HasSubstr("taken as 640 x 480"));
}

// The same file is read three times, with the size given by the index, by the manifest or by
// neither. The number of frames and their offsets must not change, because a raw depth frame has
// the same length at each resolution.
TEST_F(RecordedRunTest, RawDepthTakesItsResolutionFromTheIndexOrManifestElse640x480)
{
    Bytes raw;
    Append(&raw, DepthFrame(320, 240, 1));
    Append(&raw, DepthFrame(320, 240, 2));
    Write("Depth/Depth_Raw_0.binary", raw);
    struct Case {
        const char* name;
        const char* index;     // Depth_Index.csv lines, or null for none
        bool manifest;
        std::uint32_t width;
    };
    const std::string line0 = FormatFrameIndexLine({"Depth_Raw_0.binary", 0, 5, 100, 320, 240, FrameFileFormat::Raw, 0, false});
    const std::string line1 = FormatFrameIndexLine({"Depth_Raw_0.binary", 1, 6, 133, 320, 240, FrameFileFormat::Raw, 0, false});
    const std::string index = FrameIndexHeader() + line0 + line1;
    const Case cases[] = {
        {"index", index.c_str(), false, 320},
        {"manifest", nullptr, true, 320},
        {"neither", nullptr, false, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left behind, so that each case sees only its own source of
        // the size.
        fs::remove(base / "Depth" / "Depth_Index.csv");
        fs::remove(base / "Run.json");
        if (c.index) WriteText("Depth/Depth_Index.csv", c.index);
        if (c.manifest) {
            RunManifest manifest;
            manifest.complete = true;
            manifest.depth = {true, "Depth", "raw", 0, 320, 240, 2, 0, 0, ""};
            WriteText("Run.json", FormatRunManifest(manifest));
        }
        auto run = Open();
        ASSERT_TRUE(run);
        const std::vector<RunFrame>& frames = run->Frames(FrameKind::Depth);
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ(c.width, frames[1].width);
        EXPECT_EQ(kDepthRawFrameSize, frames[1].offset);
        RecordedRunReader reader(run);
        // Sized from the listed frame: 76800 values at 320 x 240 and 307200 when the size is
        // assumed.
        std::vector<std::uint16_t> values(std::size_t{frames[1].width} * frames[1].height);
        std::string error;
        ASSERT_TRUE(reader.ReadDepthValues(1, values.data(), &error)) << error;
        // Frame 1 was made with seed 2, so its first value is 500 + 0 + 2.
        EXPECT_EQ(502u, values[0]);
        // Index 76799 is the last value of a 320 x 240 frame: 500 + 799 + 2 = 1301. It is found
        // there in the assumed 640 x 480 too, as the values are packed from the start.
        EXPECT_EQ(500u + 76799 % 4000 + 2, values[76799]);
        // A frame number can come from the index alone; the manifest supplies a size but no
        // numbers for single frames.
        EXPECT_EQ(c.index != nullptr, frames[1].frameNumber.has_value());
    }
}

// The run has skeletons and depth but no colour, and a manifest of another format. None of this
// keeps the kinds that are there from being read.
TEST_F(RecordedRunTest, KindsAreReadEachOnItsOwnAndAnUnusableManifestIsSaid)
{
    WriteSkeleton(3);
    Write("Depth/Depth_Raw_0.binary", DepthFrame(640, 480, 0));
    WriteText("Run.json", "{\"format\": \"something else\"}");
    auto run = Open();
    ASSERT_TRUE(run);
    EXPECT_EQ(3u, run->SkeletonFrames());
    EXPECT_TRUE(run->Frames(FrameKind::Color).empty());
    EXPECT_EQ(1u, run->Frames(FrameKind::Depth).size());
    // The refused manifest is absent as a whole, and the note carries the reason.
    EXPECT_FALSE(run->Manifest());
    EXPECT_THAT(Notes(*run), HasSubstr("Run.json is not used: not a Pavoret run manifest"));
}

}  // namespace
