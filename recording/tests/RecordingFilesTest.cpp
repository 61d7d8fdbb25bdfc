// The pieces every recorded file is made of: path formatting and checking, the record layouts, the bitmap headers,
// the background table, the buffered stream and the platform's files.
#include "platform/File.h"
#include "recording/BackgroundTable.h"
#include "recording/BufferPool.h"
#include "recording/BufferedFile.h"
#include "recording/LockstepFiles.h"
#include "formats/FileLayouts.h"
#include "recording/RecordingPaths.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace {

// A refusal is an empty result and never a shortened path, so a caller can't open a file under a
// name it did not ask for. The comparisons with plain text fail on an empty result too, which
// covers both outcomes.
TEST(PrintPathTest, FormatsTextAndNumbersAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(u"D:\\KinectData\\Color\\12_Color.bmp", PrintPath(u"%s\\%ld_Color.bmp", {u"D:\\KinectData\\Color", 12}));
    EXPECT_EQ(u"x\\Depth_Raw_-3.binary", PrintPath(u"%s\\Depth_Raw_%ld.binary", {u"x", -3}));
    EXPECT_EQ(u"100%", PrintPath(u"%ld%%", {100}));

    // The limit itself is still allowed: exactly kMaxPathLength characters pass, and the added
    // backslash below makes it one too many.
    const std::u16string fits(kMaxPathLength, u'a');
    EXPECT_EQ(fits, PrintPath(u"%s", {fits}));
    // One character more is refused, not cut.
    EXPECT_FALSE(PrintPath(u"%s\\", {fits}));
    // Arguments that do not match the format.
    EXPECT_FALSE(PrintPath(u"%s", {7}));
    EXPECT_FALSE(PrintPath(u"%ld", {u"x"}));
    // Too few and too many arguments are both refused, so the count must match the format exactly;
    // the surplus "b" is not quietly ignored.
    EXPECT_FALSE(PrintPath(u"%s", {}));
    EXPECT_FALSE(PrintPath(u"%s", {u"a", u"b"}));
}

// Blanks around the letter are dropped and its case is kept, so " D " gives D and "e" stays e.
// Empty text is not an error but means drive C.
TEST(DriveTextTest, TakesOneLetterWithOrWithoutAColon)
{
    struct Case {
        std::u16string text;
        char16_t drive;  // 0: refused
    };
    // The refused rows each break one rule: more than one letter, something after the colon, a
    // digit, no letter at all, a network path, and a letter outside A to Z.
    const Case cases[] = {
        {u"", u'C'}, {u"D", u'D'}, {u"D:", u'D'}, {u"e", u'e'}, {u" D ", u'D'}, {u"d: ", u'd'},
        {u"DD", 0},  {u"D:\\", 0}, {u"1", 0},     {u":", 0},    {u"D::", 0},  {u"\\\\server", 0}, {u"Ä", 0},
    };
    for (const Case& c : cases) {
        std::u16string message;
        const std::optional<char16_t> drive = ParseDriveText(c.text, &message);
        if (c.drive) {
            // With value_or(0) a wrongly refused text shows up as a mismatch against 0 instead of
            // reading an empty optional.
            EXPECT_EQ(c.drive, drive.value_or(0)) << Narrow(c.text);
        } else {
            EXPECT_FALSE(drive) << Narrow(c.text);
            // A refusal must also explain itself, since the message is what is left to show when
            // no drive comes back.
            EXPECT_FALSE(message.empty()) << Narrow(c.text);
        }
    }
}

// Accepted text comes back split at its backslashes, one name per level, so the folders can be
// made from the top down. Empty text is accepted and gives no names, which differs from a refusal:
// that gives no list at all.
TEST(FolderTextTest, AcceptsNamesInsideTheTreeAndRefusesEverythingElse)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> names;  // empty with refused
        bool refused;
    };
    // Device names are matched without regard to case and on the part before the first dot, with
    // blanks before that dot ignored: "nul.txt" and "aux .x" are refused. The match covers the
    // whole part, so "console" and "COM10" pass. Windows drops a dot or blank at the end of a
    // name, so such a name would not be the folder that was typed.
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
            // Position 0 means the message starts with the caller's label; an empty message makes
            // find return npos and fails here as well.
            EXPECT_EQ(0u, message.find(u"Folder Name: ")) << Narrow(c.text);
        } else {
            // This has to be an ASSERT because the next line dereferences the result.
            ASSERT_TRUE(names) << Narrow(c.text) << " " << Narrow(message);
            EXPECT_EQ(c.names, *names) << Narrow(c.text);
        }
    }
}

// What a C++ stream writes for the background table, the reference the fast writer must match byte for byte.
std::string StreamFixed(float value)
{
    // A stream's default precision gives the six decimals, and widening a float to double is
    // exact, so the only rounding is the one done while printing.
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
    // The sign survives even when all digits round away: -4e-7 prints as -0.000000, and the fast
    // writer has to keep that minus.
    for (float value : values) {
        std::string fast;
        AppendFixed(fast, value);
        EXPECT_EQ(StreamFixed(value), fast) << value;
    }
    // The literal pins the rule without leaning on the stream: 0.0078125 lies halfway between
    // 0.007812 and 0.007813 and goes to the even 2. Its neighbour 0.0234375 goes up to 0.023438 by
    // the same rule.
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
    // The expected numbers follow x = (column - 320) * z * 0.0017505 with z in metres: column 0 at
    // 2000 mm gives -320 * 2 * 0.0017505 = -1.120320. For y the factor is negative and multiplies
    // (row - 240), which is why row 240 gives -0; multiplying (240 - row) by a positive factor
    // would give +0 and change the text.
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
        // The pointer is to the whole 640 x 480 grid and the row is picked by index, so the text
        // starts at column 0 of that row.
        AppendBackgroundRows(depth.data(), c.row, 1, text);
        std::istringstream lines(text);
        std::string line;
        // Reading column + 1 lines leaves the wanted one in line. getline removes only the line
        // feed, so the carriage return stays and is part of the comparison.
        for (int i = 0; i <= c.column; ++i) std::getline(lines, line);
        EXPECT_EQ(std::string(c.line) + "\r", line) << c.row << "," << c.column;
    }
}

// At a lower depth resolution every line of the table takes the frame's own pixel under its grid position.
TEST(BackgroundTableTest, TheGridTakesTheFramesPixelUnderEachPositionAtEveryResolution)
{
    struct Case {
        std::uint32_t width, height;
    };
    for (const Case& c : {Case{640, 480}, Case{320, 240}, Case{80, 60}}) {
        // One pixel to the right changes the value by 1 and one row down by 641, so a swapped or
        // shifted index shows. The remainder stays below 65521, which keeps 65535 free to mark
        // stale values.
        SCOPED_TRACE(c.width);
        // Each pixel of the frame tells where it is; values past the frame are stale ones of a larger frame.
        auto at = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint16_t>((y * 641 + x) % 65521); };
        std::vector<std::uint16_t> depth(640 * 480, 65535);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            // Rows are packed at the frame's own width, not at 640, so a small frame fills only
            // the start of the buffer.
            for (std::uint32_t x = 0; x < c.width; ++x) depth[y * c.width + x] = at(x, y);
        }
        std::vector<std::uint16_t> grid(640 * 480, 1);
        BackgroundGrid(depth.data(), c.width, c.height, grid.data());
        for (std::uint32_t r : {0u, 1u, 239u, 240u, 479u}) {
            for (std::uint32_t col : {0u, 7u, 8u, 320u, 639u}) {
                // Integer division picks the pixel: at width 80, column 7 gives 560 / 640 = 0 and
                // column 8 gives 1, the first step to the next pixel. Column 639 gives 79, the
                // last pixel in the row.
                const std::uint32_t x = col * c.width / 640;
                const std::uint32_t y = r * c.height / 480;
                EXPECT_EQ(at(x, y), grid[r * 640 + col]) << r << "," << col;
            }
        }
        // A single 65535 in the grid would mean that a position was read from beyond the frame.
        EXPECT_EQ(0, std::count(grid.begin(), grid.end(), std::uint16_t{65535}));
    }
    // With no frame the grid must be all zeros, which the table treats as no reading. Starting
    // from ones proves that every entry is written and not left as it was.
    std::vector<std::uint16_t> grid(640 * 480, 1);
    BackgroundGrid(nullptr, 0, 0, grid.data());
    EXPECT_EQ(640 * 480, std::count(grid.begin(), grid.end(), std::uint16_t{0}));
}

TEST(BackgroundTableTest, TheFileHas307200CrLfLinesAndMatchesAStreamLoopByteForByte)
{
    std::vector<std::uint16_t> depth(640 * 480);
    // 7919 and 8000 share no factor, so each run of 8000 pixels goes through every depth from 0 to
    // 7999 once, the zero of a pixel without a reading included.
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<std::uint16_t>((i * 7919) % 8000);
    FakeDisk disk;
    disk.AddFolder(u"D:\\KinectData");
    ASSERT_TRUE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
    const std::vector<std::uint8_t> file = disk.Contents(u"D:\\KinectData\\BackGround.csv");

    std::ostringstream reference;
    for (int r = 0; r < 480; ++r) {
        for (int c = 0; c < 640; ++c) {
            // The points come from the same function family under test, so this comparison covers
            // number format, order and line ends; the coordinates themselves are checked against
            // literals in PointsComeFromTheDepthInMillimetres.
            const BackgroundPoint p = BackgroundPointAt(r, c, depth[static_cast<std::size_t>(r) * 640 + c]);
            reference << std::fixed << static_cast<double>(p.x) << "," << std::fixed << static_cast<double>(p.y)
                      << "," << std::fixed << static_cast<double>(p.z) << "\r\n";
        }
    }
    const std::string expected = reference.str();
    // The sizes must agree before std::equal runs, because it reads as many bytes from the file as
    // the reference has.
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
    // The last row ends with a line break too, so the file has no unfinished line.
    EXPECT_EQ('\n', file.back());
}

// The two failures come at different points: without the folder the fake disk refuses to create
// the file, while at 1000 bytes creation works and a later write is cut short.
TEST(BackgroundTableTest, AFullDiskOrAMissingFolderIsReported)
{
    std::vector<std::uint16_t> depth(640 * 480, 1500);
    FakeDisk disk;
    EXPECT_FALSE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
    disk.AddFolder(u"D:\\KinectData");
    disk.capacity = 1000;
    EXPECT_FALSE(WriteBackgroundTable(disk, u"D:\\KinectData\\BackGround.csv", depth.data()));
}

TEST(BufferedFileTest, TakesWritesWholeAndRetriesWhatAFullDiskDidNotTake)
{
    FakeDisk disk;
    disk.AddFolder(u"D:\\x");
    BufferedFile file;
    EXPECT_TRUE(file.Close());  // nothing open, nothing lost
    EXPECT_FALSE(file.Open(disk, u"D:\\missing\\f"));
    // After a failed open the object holds no file, so a write is refused rather than buffered for
    // nowhere.
    EXPECT_FALSE(file.Write("a", 1));

    ASSERT_TRUE(file.Open(disk, u"D:\\x\\f"));
    const std::vector<std::uint8_t> small(1000, 1);
    // Twice the buffer size can't be held back, so this block has to reach the disk during the
    // call, after the small one already waiting.
    const std::vector<std::uint8_t> big(BufferedFile::kBufferSize * 2, 2);
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    EXPECT_TRUE(file.Write(big.data(), big.size()));
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    // BytesTaken counts every accepted byte, whether it is still in the buffer or already in the
    // file.
    EXPECT_EQ(small.size() * 2 + big.size(), file.BytesTaken());
    EXPECT_TRUE(file.Close());
    const std::vector<std::uint8_t> written = disk.Contents(u"D:\\x\\f");
    ASSERT_EQ(small.size() * 2 + big.size(), written.size());
    // The 1, 2, 1 pattern proves that the big block did not overtake the bytes buffered before it.
    EXPECT_EQ(1, written.front());
    EXPECT_EQ(2, written[small.size()]);
    EXPECT_EQ(1, written.back());

    // The disk fills while records sit in the buffer: the flush takes what fits, keeps the rest in order, refuses
    // records it cannot hold whole, and writes everything once the disk has room again.
    disk.capacity = disk.Used() + 1500;
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\g"));
    std::size_t taken = 0;
    std::vector<std::uint8_t> record(1000);
    for (int i = 0; i < 300; ++i) {
        std::fill(record.begin(), record.end(), static_cast<std::uint8_t>(i));
        if (file.Write(record.data(), record.size())) ++taken;
    }
    // At least a bufferful is accepted though the disk has room for only 1500 bytes, and fewer
    // than 300 records, so the refusal path did run.
    EXPECT_GE(taken, BufferedFile::kBufferSize / 1000);
    EXPECT_LT(taken, 300u);
    EXPECT_FALSE(file.Flush());
    // 1500 bytes end in the middle of the second record. The next flush must go on from that byte,
    // neither repeating nor skipping the half already written.
    EXPECT_EQ(1500u, disk.Size(u"D:\\x\\g"));
    disk.capacity = SIZE_MAX;
    EXPECT_TRUE(file.Close());
    const std::vector<std::uint8_t> g = disk.Contents(u"D:\\x\\g");
    ASSERT_EQ(taken * 1000, g.size());
    // Checking the last byte of each 1000-byte slot shows that the accepted records are the first
    // ones, whole and in order; a fragment of a refused record would shift all that follow. The
    // cast wraps at 256 just as it did when the records were filled.
    for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(static_cast<std::uint8_t>(i), g[i * 1000 + 999]) << i;

    // What the disk never takes is lost at the close, which says so; a large block cut short says so at once.
    disk.capacity = disk.Used() + 10;
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\h"));
    // The write succeeds because the bytes only go into the buffer; the full disk is not noticed
    // until the close.
    EXPECT_TRUE(file.Write(small.data(), small.size()));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(10u, file.BytesInFile());
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\i"));
    EXPECT_FALSE(file.Write(big.data(), big.size()));
}

TEST(BufferedFileTest, FlushesWhenTheOldestBufferedByteHasWaitedTheInterval)
{
    using namespace std::chrono_literals;
    FakeDisk disk;
    disk.AddFolder(u"D:\\x");
    BufferedFile file;
    ASSERT_TRUE(file.Open(disk, u"D:\\x\\f"));
    // Times are made up and passed in, so the test never sleeps and gives the same result on a
    // slow machine.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_TRUE(file.FlushIfDue(start, 500ms));
    EXPECT_TRUE(file.Write("abc", 3));
    // Write takes no time argument, so the wait of "abc" starts at this call, the first to see it
    // buffered. The later "def" does not restart it, and both go out together at 500 ms.
    EXPECT_TRUE(file.FlushIfDue(start, 500ms));
    EXPECT_TRUE(file.Write("def", 3));
    EXPECT_TRUE(file.FlushIfDue(start + 499ms, 500ms));
    EXPECT_EQ(0u, disk.Size(u"D:\\x\\f"));
    EXPECT_TRUE(file.FlushIfDue(start + 500ms, 500ms));
    EXPECT_EQ(6u, disk.Size(u"D:\\x\\f"));
    // A failed flush is tried again an interval later, not at every call.
    EXPECT_TRUE(file.Write("g", 1));
    disk.capacity = disk.Used();
    // This call starts the wait of "g" at 600 ms, which makes it due at 1100 ms. That attempt
    // fails and moves the next one to 1600 ms, so the call at 1200 ms returns true without trying
    // although the disk is still full.
    EXPECT_TRUE(file.FlushIfDue(start + 600ms, 500ms));
    EXPECT_FALSE(file.FlushIfDue(start + 1100ms, 500ms));
    EXPECT_TRUE(file.FlushIfDue(start + 1200ms, 500ms));
    disk.capacity = SIZE_MAX;
    EXPECT_TRUE(file.FlushIfDue(start + 1600ms, 500ms));
    EXPECT_EQ(7u, disk.Size(u"D:\\x\\f"));
}

// Three files of 8-, 8- and 4-byte records, as the skeleton files are of 1920, 1920 and 40, on a disk of their own:
// frame f's records hold the byte f throughout.
struct LockstepTrio {
    LockstepTrio() { disk.AddFolder(u"D:\\x"); }
    bool OpenAll()
    {
        bool ok = true;
        for (std::size_t i = 0; i < 3; ++i) ok = files.Open(i, disk, Path(i), CreateMode::New) && ok;
        return ok;
    }
    static std::u16string Path(std::size_t i) { return u"D:\\x\\f" + std::u16string(1, static_cast<char16_t>(u'0' + i)); }
    bool Append(int frame)
    {
        if (!files.MakeRoom()) return false;
        const std::vector<std::uint8_t> a(8, static_cast<std::uint8_t>(frame)), b(8, static_cast<std::uint8_t>(frame)),
            c(4, static_cast<std::uint8_t>(frame));
        const void* const records[] = {a.data(), b.data(), c.data()};
        files.Append(records);
        return true;
    }
    // Every file holds the same whole frames, 1, 2, 3, ... in order; returns how many.
    std::size_t InStep()
    {
        const std::size_t sizes[] = {8, 8, 4};
        const std::size_t frames = disk.Size(Path(2)) / 4;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> bytes = disk.Contents(Path(i));
            EXPECT_EQ(frames * sizes[i], bytes.size()) << "file " << i;
            for (std::size_t at = 0; at < bytes.size(); ++at) {
                EXPECT_EQ(at / sizes[i] + 1, bytes[at]) << "file " << i << " byte " << at;
                if (at / sizes[i] + 1 != bytes[at]) break;
            }
        }
        EXPECT_EQ(frames, files.FramesInFiles());
        return frames;
    }

    FakeDisk disk;
    LockstepFiles files{{8, 8, 4}, 10};
};

// Wherever the disk fills, in the middle of any file's records, the flush leaves every file with the frames all of
// them took, and keeps the rest for a flush with room; at the end what never went is lost from all three alike.
TEST(LockstepFilesTest, AFullDiskLeavesEveryFileWithTheSameWholeFrames)
{
    // Room for nothing; part of file 0's frames; file 0 and part of file 1; files 0 and 1 and part of file 2.
    for (std::size_t room : {std::size_t{0}, std::size_t{13}, std::size_t{45}, std::size_t{85}}) {
        SCOPED_TRACE(room);
        LockstepTrio trio;
        ASSERT_TRUE(trio.OpenAll());
        for (int f = 1; f <= 5; ++f) ASSERT_TRUE(trio.Append(f));
        trio.disk.capacity = room;
        EXPECT_FALSE(trio.files.Flush());
        const std::size_t first = trio.InStep();
        EXPECT_LT(first, 5u);
        EXPECT_EQ(5u - first, trio.files.FramesBuffered());
        // More frames while it is full: taken while there is room in memory, refused once there is none.
        int appended = 5;
        while (trio.Append(appended + 1)) ++appended;
        EXPECT_EQ(static_cast<int>(first) + 10, appended);
        // Room again: everything goes out in order.
        trio.disk.capacity = SIZE_MAX;
        EXPECT_TRUE(trio.files.Flush());
        EXPECT_EQ(static_cast<std::size_t>(appended), trio.InStep());
        // Full until the end: the close loses the frames still waiting from all files alike, and says so.
        for (int f = appended + 1; f <= appended + 3; ++f) ASSERT_TRUE(trio.Append(f));
        trio.disk.capacity = trio.disk.Used() + room % 20;
        EXPECT_FALSE(trio.files.Close());
        EXPECT_EQ(static_cast<std::size_t>(appended), trio.InStep());
    }
}

// A file that cannot be cut back holds records the others lack: nothing more goes into any of them until the cut
// succeeds, and then they are in step again.
TEST(LockstepFilesTest, AFailedCutIsTriedAgainBeforeAnythingMoreIsWritten)
{
    LockstepTrio trio;
    ASSERT_TRUE(trio.OpenAll());
    for (int f = 1; f <= 3; ++f) ASSERT_TRUE(trio.Append(f));
    trio.disk.capacity = 8 * 3 + 8 * 2;  // file 0 whole, file 1 two of three frames, file 2 nothing
    trio.disk.refuseTruncate = true;
    EXPECT_FALSE(trio.files.Flush());
    EXPECT_EQ(0u, trio.files.FramesInFiles());
    trio.disk.capacity = SIZE_MAX;
    EXPECT_FALSE(trio.files.Flush());
    EXPECT_EQ(24u, trio.disk.Size(LockstepTrio::Path(0))) << "nothing went after records that are not in every file";
    trio.disk.refuseTruncate = false;
    EXPECT_TRUE(trio.files.Flush());
    EXPECT_EQ(3u, trio.InStep());
    EXPECT_TRUE(trio.files.Close());
}

// Files opened at different moments (one failed to open, and opened later) still begin in step: frames go in only
// once all are open. A file that is there already is not opened over.
TEST(LockstepFilesTest, FramesGoInOnlyOnceEveryFileIsOpenAndNoFileIsOpenedOverAnother)
{
    LockstepTrio trio;
    trio.disk.refuse = [](const std::u16string& p) { return p == u"D:\\x\\f1"; };
    EXPECT_FALSE(trio.OpenAll());
    EXPECT_FALSE(trio.files.MakeRoom());
    trio.disk.refuse = nullptr;
    EXPECT_TRUE(trio.files.Open(1, trio.disk, LockstepTrio::Path(1), CreateMode::New));
    ASSERT_TRUE(trio.Append(1));
    EXPECT_TRUE(trio.files.Close());
    EXPECT_EQ(1u, trio.InStep());
    LockstepFiles again({8, 8, 4}, 10);
    EXPECT_FALSE(again.Open(0, trio.disk, LockstepTrio::Path(0), CreateMode::New));
    EXPECT_EQ(std::vector<std::uint8_t>(8, 1), trio.disk.Contents(LockstepTrio::Path(0)));
}

TEST(FolderTreeTest, RemovesWhatItMadeUnlessKeptAndLeavesWhatExistedOrWasFilled)
{
    FakeDisk disk;
    disk.AddFolder(u"D:\\KinectData");
    {
        // The inner scopes matter: the cleanup runs in the tree's destructor, and the checks after
        // each brace look at what it left behind.
        FolderTree tree(disk);
        // Ensure succeeds on a folder that is already there but does not count it as made by the
        // tree, so it survives the cleanup.
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData"));
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a"));
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a\\b"));
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a\\b\\Skel"));
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a\\b\\Color"));
    }
    // The disk removes only empty folders, so a can disappear only if the tree works from the
    // deepest folder up.
    EXPECT_FALSE(disk.HasFolder(u"D:\\KinectData\\a"));
    EXPECT_TRUE(disk.HasFolder(u"D:\\KinectData"));
    {
        FolderTree tree(disk);
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a"));
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a\\Skel"));
        // Another program put a file in one of the new folders meanwhile: it stays, with the folders above it.
        disk.Create(u"D:\\KinectData\\a\\notes.txt");
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\a\\Depth"));
    }
    EXPECT_TRUE(disk.HasFolder(u"D:\\KinectData\\a"));
    // One folder that can't be removed must not stop the cleanup of the others: a stays because of
    // the file, its empty subfolder still goes.
    EXPECT_FALSE(disk.HasFolder(u"D:\\KinectData\\a\\Skel"));
    {
        FolderTree tree(disk);
        EXPECT_TRUE(tree.Ensure(u"D:\\KinectData\\c"));
        tree.Keep();
    }
    EXPECT_TRUE(disk.HasFolder(u"D:\\KinectData\\c"));
}

TEST(BufferPoolTest, GivesBackBuffersForReuseAndLetsThemOutliveThePool)
{
    // The limit is given in bytes while Take counts elements, so this pool keeps 2000 bytes,
    // exactly one buffer of 1000 values.
    auto pool = BufferPool<std::uint16_t>::Make(1000 * sizeof(std::uint16_t));
    std::shared_ptr<std::uint16_t[]> first = pool->Take(1000);
    std::uint16_t* const address = first.get();
    first[999] = 7;
    first.reset();
    // The same size comes back; another size does not take it.
    std::shared_ptr<std::uint16_t[]> other = pool->Take(10);
    // The first buffer is still held by the pool, so its memory can't have been handed out again
    // by the allocator and the addresses must differ.
    EXPECT_NE(address, other.get());
    std::shared_ptr<std::uint16_t[]> again = pool->Take(1000);
    EXPECT_EQ(address, again.get());
    // Beyond what the pool keeps, a returned buffer is freed (the sanitizers watch both).
    std::shared_ptr<std::uint16_t[]> second = pool->Take(1000);
    // The first return uses up the pool's 2000 bytes, so the second has to be freed instead of
    // kept.
    again.reset();
    second.reset();
    // A buffer that outlives its pool is freed when it goes.
    std::shared_ptr<std::uint16_t[]> late = pool->Take(1000);
    // The buffer's release must cope with the pool being gone: the write shows the memory is still
    // valid, and the reset after it runs the deleter without a pool to return to.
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
        // The same seed and test name give the same path again, so leftovers of an earlier run are
        // cleared first.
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
    // CreateFolder reports false for a folder that exists, while EnsureFolder below accepts it;
    // callers that only need the folder to be there use the latter.
    EXPECT_FALSE(platform::CreateFolder(base + u"\\a"));
    // Looking through std::filesystem proves that the backslashes made two nested folders and not
    // one with a backslash in its name.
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
        // Moving hands over the open file: the source reports closed, and only the new owner
        // writes and closes it.
        platform::OutputFile moved = std::move(file);
        EXPECT_FALSE(file.IsOpen());
        // No Close is called here, so the size check after the brace also relies on the destructor
        // finishing the file. Two bytes instead of six show that the second Create emptied the old
        // content.
        EXPECT_TRUE(moved.Write("xy", 2));
    }
    EXPECT_EQ(2u, std::filesystem::file_size(folder / "f.bin"));
    EXPECT_EQ(platform::FolderState::NotAFolder, platform::QueryFolder(base + u"\\f.bin"));
    EXPECT_FALSE(EnsureFolder(PlatformRecordingFileSystem(), base + u"\\f.bin"));
    EXPECT_FALSE(platform::OutputFile::Create(base + u"\\missing\\f.bin").IsOpen());
    // The recording wrapper reports the same failure as a null pointer, the convention the fake
    // disk follows too.
    EXPECT_FALSE(PlatformRecordingFileSystem().Create(base + u"\\missing\\f.bin"));
}

}  // namespace
