// The pieces every recorded file is made of: path formatting and checking, the record layouts, the bitmap headers,
// the background table, the buffered stream and the platform's files.
#include "platform/File.h"
#include "recording/BackgroundTable.h"
#include "recording/BufferPool.h"
#include "recording/BufferedFile.h"
#include "formats/FileLayouts.h"
#include "recording/RecordingPaths.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace {

TEST(PrintPathTest, FormatsTextAndNumbersAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(u"D:\\KinectData\\Color\\12_Color.bmp", PrintPath(u"%s\\%ld_Color.bmp", {u"D:\\KinectData\\Color", 12}));
    EXPECT_EQ(u"x\\Depth_Raw_-3.binary", PrintPath(u"%s\\Depth_Raw_%ld.binary", {u"x", -3}));
    EXPECT_EQ(u"100%", PrintPath(u"%ld%%", {100}));

    const std::u16string fits(kMaxPathLength, u'a');
    EXPECT_EQ(fits, PrintPath(u"%s", {fits}));
    // One character more is refused, not cut.
    EXPECT_FALSE(PrintPath(u"%s\\", {fits}));
    // Arguments that do not match the format.
    EXPECT_FALSE(PrintPath(u"%s", {7}));
    EXPECT_FALSE(PrintPath(u"%ld", {u"x"}));
    EXPECT_FALSE(PrintPath(u"%s", {}));
    EXPECT_FALSE(PrintPath(u"%s", {u"a", u"b"}));
}

TEST(DriveTextTest, TakesOneLetterWithOrWithoutAColon)
{
    struct Case {
        std::u16string text;
        char16_t drive;  // 0: refused
    };
    const Case cases[] = {
        {u"", u'C'}, {u"D", u'D'}, {u"D:", u'D'}, {u"e", u'e'}, {u" D ", u'D'}, {u"d: ", u'd'},
        {u"DD", 0},  {u"D:\\", 0}, {u"1", 0},     {u":", 0},    {u"D::", 0},  {u"\\\\server", 0}, {u"Ä", 0},
    };
    for (const Case& c : cases) {
        std::u16string message;
        const std::optional<char16_t> drive = ParseDriveText(c.text, &message);
        if (c.drive) {
            EXPECT_EQ(c.drive, drive.value_or(0)) << Narrow(c.text);
        } else {
            EXPECT_FALSE(drive) << Narrow(c.text);
            EXPECT_FALSE(message.empty()) << Narrow(c.text);
        }
    }
}

TEST(FolderTextTest, AcceptsNamesInsideTheTreeAndRefusesEverythingElse)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> names;  // empty with refused
        bool refused;
    };
    const Case cases[] = {
        {u"", {}, false},
        {u"session", {u"session"}, false},
        {u"a\\b\\c", {u"a", u"b", u"c"}, false},
        {u"two words", {u"two words"}, false},
        {u"v1.2", {u"v1.2"}, false},
        {u"console", {u"console"}, false},
        {u"COM10", {u"COM10"}, false},
        {u"\\abs", {}, true},
        {u"/abs", {}, true},
        {u"C:\\x", {}, true},
        {u"C:x", {}, true},
        {u"..", {}, true},
        {u"a\\..\\b", {}, true},
        {u".", {}, true},
        {u"a\\\\b", {}, true},
        {u"a\\", {}, true},
        {u"a/b", {}, true},
        {u"a*b", {}, true},
        {u"a?", {}, true},
        {u"a|b", {}, true},
        {u"a\"b", {}, true},
        {u"a<b>", {}, true},
        {std::u16string(u"a\tb"), {}, true},
        {u"name.", {}, true},
        {u"name ", {}, true},
        {u"CON", {}, true},
        {u"con", {}, true},
        {u"nul.txt", {}, true},
        {u"a\\Lpt3", {}, true},
        {u"COM1", {}, true},
        {u"aux .x", {}, true},
    };
    for (const Case& c : cases) {
        std::u16string message;
        const auto names = ParseFolderText(c.text, u"Folder Name", &message);
        if (c.refused) {
            EXPECT_FALSE(names) << Narrow(c.text);
            EXPECT_EQ(0u, message.find(u"Folder Name: ")) << Narrow(c.text);
        } else {
            ASSERT_TRUE(names) << Narrow(c.text) << " " << Narrow(message);
            EXPECT_EQ(c.names, *names) << Narrow(c.text);
        }
    }
}

// What a C++ stream writes for the background table, the reference the fast writer must match byte for byte.
std::string StreamFixed(float value)
{
    std::ostringstream out;
    out << std::fixed << static_cast<double>(value);
    return out.str();
}

TEST(BackgroundTableTest, NumbersAreWhatAStreamPrintsInFixedNotationTiesIncluded)
{
    // 2^-7 and 3 x 2^-7 end in a 5 at the seventh decimal: exact ties, rounded to even.
    const float values[] = {0.0f,    -0.0f,   0.0078125f, -0.0078125f, 0.0234375f, 2.0f,   0.031f,   1e-7f,
                            -4e-7f,  5e-7f,   36.7f,      -36.7f,      0.1f,       65.535f, 1.5e-6f, -0.0000005f,
                            123.25f, 9.9999995f};
    for (float value : values) {
        std::string fast;
        AppendFixed(fast, value);
        EXPECT_EQ(StreamFixed(value), fast) << value;
    }
    std::string tie;
    AppendFixed(tie, 0.0078125f);
    EXPECT_EQ("0.007812", tie);
}

TEST(BackgroundTableTest, PointsComeFromTheDepthInMillimetres)
{
    struct Case {
        int row;
        int column;
        std::uint16_t depth;
        const char* line;
    };
    const Case cases[] = {
        // No reading: zeros with the sign of their pixel factor.
        {0, 0, 0, "-0.000000,0.000000,0.000000"},
        {0, 320, 0, "0.000000,0.000000,0.000000"},
        {240, 100, 0, "-0.000000,-0.000000,0.000000"},
        {479, 639, 0, "0.000000,-0.000000,0.000000"},
        // Column 320 gives x = 0 and row 240 y = -0 at any depth.
        {240, 320, 2000, "0.000000,-0.000000,2.000000"},
        {100, 320, 63, "0.000000,0.015439,0.063000"},
        {0, 0, 2000, "-1.120320,0.840240,2.000000"},
        {479, 639, 1234, "0.689077,-0.516268,1.234000"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> depth(640 * 480, 0);
        depth[static_cast<std::size_t>(c.row) * 640 + c.column] = c.depth;
        std::string text;
        AppendBackgroundRows(depth.data(), c.row, 1, text);
        std::istringstream lines(text);
        std::string line;
        for (int i = 0; i <= c.column; ++i) std::getline(lines, line);
        EXPECT_EQ(std::string(c.line) + "\r", line) << c.row << "," << c.column;
    }
}

TEST(BackgroundTableTest, TheFileHas307200CrLfLinesAndMatchesAStreamLoopByteForByte)
{
    std::vector<std::uint16_t> depth(640 * 480);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<std::uint16_t>((i * 7919) % 8000);
    FakeDisk disk;
    disk.AddFolder(u"D:\\KinectData");
    ASSERT_TRUE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
    const std::vector<std::uint8_t> file = disk.Contents(u"D:\\KinectData\\BackGround.csv");

    std::ostringstream reference;
    for (int r = 0; r < 480; ++r) {
        for (int c = 0; c < 640; ++c) {
            const BackgroundPoint p = BackgroundPointAt(r, c, depth[static_cast<std::size_t>(r) * 640 + c]);
            reference << std::fixed << static_cast<double>(p.x) << "," << std::fixed << static_cast<double>(p.y)
                      << "," << std::fixed << static_cast<double>(p.z) << "\r\n";
        }
    }
    const std::string expected = reference.str();
    ASSERT_EQ(expected.size(), file.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));

    std::size_t lines = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n') {
            ++lines;
            EXPECT_EQ('\r', file[i - 1]);
        }
    }
    EXPECT_EQ(307200u, lines);
    EXPECT_EQ('\n', file.back());
}

TEST(BackgroundTableTest, AFullDiskOrAMissingFolderIsReported)
{
    std::vector<std::uint16_t> depth(640 * 480, 1500);
    FakeDisk disk;
    EXPECT_FALSE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
    disk.AddFolder(u"D:\\KinectData");
    disk.capacity = 1000;
    EXPECT_FALSE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
}

TEST(BufferedFileTest, KeepsItsFailedStateAndReportsLostBytesAtClose)
{
    FakeDisk disk;
    disk.AddFolder(u"D:\\x");
    BufferedFile file;
    EXPECT_TRUE(file.Close());  // nothing open, nothing lost
    EXPECT_FALSE(file.Open(disk, u"D:\\missing\\f"));
    EXPECT_FALSE(file.Good());
    EXPECT_FALSE(file.Write("a", 1));

    ASSERT_TRUE(file.Open(disk, u"D:\\x\\f"));
    const std::vector<std::uint8_t> small(1000, 1);
    const std::vector<std::uint8_t> big(BufferedFile::kBufferSize * 2, 2);
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    EXPECT_TRUE(file.Write(big.data(), big.size()));
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    EXPECT_TRUE(file.Close());
    const std::vector<std::uint8_t> written = disk.Contents(u"D:\\x\\f");
    ASSERT_EQ(small.size() * 2 + big.size(), written.size());
    EXPECT_EQ(1, written.front());
    EXPECT_EQ(2, written[small.size()]);
    EXPECT_EQ(1, written.back());

    // The disk fills while bytes still sit in the buffer: the close says so.
    disk.capacity = disk.Size(u"D:\\x\\f") + 10;
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\g"));
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\h"));
    EXPECT_FALSE(file.Write(big.data(), big.size()));
    EXPECT_FALSE(file.Write(small.data(), small.size()));
    EXPECT_FALSE(file.Close());
}

TEST(BufferPoolTest, GivesBackBuffersForReuseAndLetsThemOutliveThePool)
{
    auto pool = BufferPool<std::uint16_t>::Make(1000 * sizeof(std::uint16_t));
    std::shared_ptr<std::uint16_t[]> first = pool->Take(1000);
    std::uint16_t* const address = first.get();
    first[999] = 7;
    first.reset();
    // The same size comes back; another size does not take it.
    std::shared_ptr<std::uint16_t[]> other = pool->Take(10);
    EXPECT_NE(address, other.get());
    std::shared_ptr<std::uint16_t[]> again = pool->Take(1000);
    EXPECT_EQ(address, again.get());
    // Beyond what the pool keeps, a returned buffer is freed (the sanitizers watch both).
    std::shared_ptr<std::uint16_t[]> second = pool->Take(1000);
    again.reset();
    second.reset();
    // A buffer that outlives its pool is freed when it goes.
    std::shared_ptr<std::uint16_t[]> late = pool->Take(1000);
    pool.reset();
    late[0] = 1;
    late.reset();
}

// The platform's own files, in a fresh folder of the test machine.
class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("pavoret-recording-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string text = folder.string();
        base = std::u16string(text.begin(), text.end());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::u16string base;
};

TEST_F(PlatformFileTest, CreatesFoldersLevelByLevelWithBackslashes)
{
    EXPECT_EQ(platform::FolderState::Folder, platform::QueryFolder(base));
    EXPECT_EQ(platform::FolderState::Missing, platform::QueryFolder(base + u"\\a"));
    EXPECT_FALSE(platform::CreateFolder(base + u"\\a\\b"));  // the parent must exist
    EXPECT_TRUE(platform::CreateFolder(base + u"\\a"));
    EXPECT_TRUE(platform::CreateFolder(base + u"\\a\\b"));
    EXPECT_FALSE(platform::CreateFolder(base + u"\\a"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b"));
    EXPECT_TRUE(EnsureFolder(PlatformRecordingFileSystem(), base + u"\\a\\b"));
    EXPECT_TRUE(EnsureFolder(PlatformRecordingFileSystem(), base + u"\\c"));
}

TEST_F(PlatformFileTest, WritesTruncatesAndRefusesAFileWithoutItsFolder)
{
    {
        platform::OutputFile file = platform::OutputFile::Create(base + u"\\f.bin");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Write("abcdef", 6));
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(file.Write("x", 1));
    }
    EXPECT_EQ(6u, std::filesystem::file_size(folder / "f.bin"));
    {
        platform::OutputFile file = platform::OutputFile::Create(base + u"\\f.bin");
        ASSERT_TRUE(file.IsOpen());
        platform::OutputFile moved = std::move(file);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(moved.Write("xy", 2));
    }
    EXPECT_EQ(2u, std::filesystem::file_size(folder / "f.bin"));
    EXPECT_EQ(platform::FolderState::NotAFolder, platform::QueryFolder(base + u"\\f.bin"));
    EXPECT_FALSE(EnsureFolder(PlatformRecordingFileSystem(), base + u"\\f.bin"));
    EXPECT_FALSE(platform::OutputFile::Create(base + u"\\missing\\f.bin").IsOpen());
    EXPECT_FALSE(PlatformRecordingFileSystem().Create(base + u"\\missing\\f.bin"));
}

}  // namespace
