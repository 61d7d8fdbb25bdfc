// Takes and claims: the names of a folder's takes, which take a Capture gets, and the claim on a run's folder, held
// by one claimant at a time, in one process and across processes, and let go when its holder dies.
#include "recording/FolderClaim.h"
#include "recording/TakeFolders.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(TakeFoldersTest, TheFirstTakeIsTheChosenFolderAndLaterOnesSortAfterItInOrder)
{
    struct Case {
        std::uint32_t take;
        std::u16string folder;
    };
    const Case cases[] = {
        {1, u"D:\\KinectData\\day1"},         {2, u"D:\\KinectData\\day1 (002)"},
        {10, u"D:\\KinectData\\day1 (010)"},  {999, u"D:\\KinectData\\day1 (999)"},
        {1000, u"D:\\KinectData\\day1 (1000)"}, {kMaxTake, u"D:\\KinectData\\day1 (9999)"},
    };
    std::u16string before;
    for (const Case& c : cases) {
        const std::u16string folder = TakeFolderName(u"D:\\KinectData\\day1", c.take);
        EXPECT_EQ(c.folder, folder) << c.take;
        // By name, as a file list or a script sorts them, up to the thousandth take.
        if (c.take <= 999) {
            EXPECT_LT(before, folder) << c.take;
        }
        before = folder;
    }
    // Without a folder of its own the chosen folder is the drive's KinectData: its takes stay inside it.
    const std::pair<std::u16string, std::u16string> roots[] = {
        {u"C:\\KinectData", u"C:\\KinectData\\Take (002)"}, {u"d:\\kinectdata", u"d:\\kinectdata\\Take (002)"},
        {u"C:\\KinectData\\KinectData", u"C:\\KinectData\\KinectData (002)"},
        {u"C:\\KinectDatas", u"C:\\KinectDatas (002)"},
    };
    for (const auto& [chosen, second] : roots) {
        EXPECT_EQ(chosen, TakeFolderName(chosen, 1));
        EXPECT_EQ(second, TakeFolderName(chosen, 2));
    }
    EXPECT_EQ(u"C:\\KinectData\\Take (9999)", TakeFolderName(u"C:\\KinectData", kMaxTake));
    EXPECT_EQ(13u + kRootTakeSuffixLength, TakeFolderName(u"C:\\KinectData", kMaxTake).size());
    // The longest name a take adds.
    EXPECT_EQ(TakeFolderName(u"D:\\KinectData\\day1", kMaxTake).size(),
              std::u16string(u"D:\\KinectData\\day1").size() + kTakeSuffixLength);
}

TEST(TakeFoldersTest, AFolderHoldsARunWhenItHoldsAnythingARunWrites)
{
    for (const char16_t* name : {u"Run.json", u"Run.json.tmp", u"Skel", u"Color", u"Depth", u"BackGround.csv"}) {
        FakeDisk disk;
        disk.AddFolder(u"C:\\KinectData");
        EXPECT_FALSE(HoldsARun(disk, u"C:\\KinectData"));
        if (std::u16string(name).find(u'.') == std::u16string::npos) {
            ASSERT_TRUE(disk.CreateFolder(u"C:\\KinectData\\" + std::u16string(name)));
        } else {
            ASSERT_TRUE(disk.Create(u"C:\\KinectData\\" + std::u16string(name)));
        }
        EXPECT_TRUE(HoldsARun(disk, u"C:\\KinectData")) << Narrow(name);
    }
    // Anything else is not a run: notes beside the takes, or the folders of runs recorded further down.
    FakeDisk disk;
    disk.AddFolder(u"C:\\KinectData");
    ASSERT_TRUE(disk.Create(u"C:\\KinectData\\notes.txt"));
    ASSERT_TRUE(disk.CreateFolder(u"C:\\KinectData\\day1"));
    EXPECT_FALSE(HoldsARun(disk, u"C:\\KinectData"));
}

// A take is free when its folder is not claimed, holds no run and is not a file; the first free one is claimed.
TEST(TakeFoldersTest, TheFirstFreeTakeIsClaimed)
{
    FakeDisk disk;
    disk.AddFolder(u"C:\\KinectData");
    const std::u16string chosen = u"C:\\KinectData\\day1";
    std::u16string error;
    // A folder that does not exist yet, or an empty one, is free.
    std::optional<ClaimedTake> first = ClaimFreeTake(disk, chosen, &error);
    ASSERT_TRUE(first);
    EXPECT_EQ(chosen, first->folder);
    EXPECT_EQ(1u, first->take);
    // Take 1 is claimed (being recorded); take 2 holds an earlier run; take 3 is a file; take 4 is an empty folder.
    ASSERT_TRUE(disk.CreateFolder(chosen + u" (002)"));
    ASSERT_TRUE(disk.Create(chosen + u" (002)\\Run.json"));
    ASSERT_TRUE(disk.Create(chosen + u" (003)"));
    ASSERT_TRUE(disk.CreateFolder(chosen + u" (004)"));
    std::optional<ClaimedTake> next = ClaimFreeTake(disk, chosen, &error);
    ASSERT_TRUE(next);
    EXPECT_EQ(chosen + u" (004)", next->folder);
    EXPECT_EQ(4u, next->take);
    // A take claimed and not yet made is not handed out twice.
    std::optional<ClaimedTake> other = ClaimFreeTake(disk, chosen, &error);
    ASSERT_TRUE(other);
    EXPECT_EQ(chosen + u" (005)", other->folder);
    // A claim let go frees its take again while its folder holds no run.
    first.reset();
    std::optional<ClaimedTake> again = ClaimFreeTake(disk, chosen, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(1u, again->take);
    EXPECT_EQ(3u, disk.ClaimsHeld());
}

TEST(TakeFoldersTest, WhenEveryTakeIsUsedNoneIsClaimedAndTheErrorSaysSo)
{
    FakeDisk disk;
    disk.AddFolder(u"C:\\KinectData");
    // Every name a file: nothing is free.
    disk.refuse = nullptr;
    for (std::uint32_t take = 1; take <= kMaxTake; ++take) {
        ASSERT_TRUE(disk.Create(TakeFolderName(u"C:\\KinectData\\x", take)));
    }
    std::u16string error;
    EXPECT_FALSE(ClaimFreeTake(disk, u"C:\\KinectData\\x", &error));
    EXPECT_EQ(u"Every take of C:\\KinectData\\x up to (9999) is in use: choose another folder.", error);
    EXPECT_EQ(0u, disk.ClaimsHeld());
}

// --- The claim on the real file system ---

class FolderClaimTest : public ::testing::Test {
protected:
    // A folder name of this test process alone: the claims are seen by every process of the computer.
    std::u16string Folder(const char* name)
    {
        const std::string text = std::string("C:\\KinectData\\claim-test-") + std::to_string(::getpid()) + "-" + name;
        return std::u16string(text.begin(), text.end());
    }
    RecordingFileSystem& files = PlatformRecordingFileSystem();
};

TEST_F(FolderClaimTest, TwoClaimantsInOneProcessNeverHoldOneFolder)
{
    const std::u16string folder = Folder("one-process");
    std::optional<FolderClaim> first = FolderClaim::Take(files, folder);
    ASSERT_TRUE(first);
    // The same folder written another way is the same folder.
    EXPECT_FALSE(FolderClaim::Take(files, folder));
    std::u16string upper = folder;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    EXPECT_FALSE(FolderClaim::Take(files, upper + u"\\"));
    // Another folder, and one whose name only starts like it, are free.
    EXPECT_TRUE(FolderClaim::Take(files, folder + u" (002)"));
    EXPECT_NE(FolderClaim::KeyOf(files, folder), FolderClaim::KeyOf(files, folder + u" (002)"));
    // A moved claim is still held; once it goes, the folder is free.
    FolderClaim moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(FolderClaim::Take(files, folder));
    { FolderClaim gone = std::move(moved); }
    EXPECT_TRUE(FolderClaim::Take(files, folder));
}

// A child process that takes the claim and holds it until the parent says so, or dies holding it.
class Holder {
public:
    Holder(RecordingFileSystem& files, const std::u16string& folder, bool dieHolding)
    {
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
        pid = ::fork();
        if (pid != 0) return;
        // The child: claim, report, wait, and end without any destructor, as a crash or a kill ends a program.
        std::optional<FolderClaim> claim = FolderClaim::Take(files, folder);
        const char held = claim ? 'y' : 'n';
        (void)!::write(toParent[1], &held, 1);
        if (dieHolding) ::raise(SIGKILL);
        char go = 0;
        (void)!::read(toChild[0], &go, 1);
        claim.reset();
        (void)!::write(toParent[1], &held, 1);
        ::_exit(0);
    }
    // What the child said: whether it holds the claim.
    bool Held()
    {
        char held = 0;
        return pid > 0 && ::read(toParent[0], &held, 1) == 1 && held == 'y';
    }
    // Lets the child give the claim back and waits until it has.
    void LetGo()
    {
        const char go = 'g';
        (void)!::write(toChild[1], &go, 1);
        char done = 0;
        (void)!::read(toParent[0], &done, 1);
    }
    ~Holder()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    }
    void Reap()
    {
        ::waitpid(pid, nullptr, 0);
    }

private:
    int toParent[2] = {-1, -1};
    int toChild[2] = {-1, -1};
    pid_t pid = -1;
};

TEST_F(FolderClaimTest, AFolderClaimedByAnotherProcessIsRefusedUntilItIsLetGo)
{
    const std::u16string folder = Folder("two-processes");
    Holder other(files, folder, false);
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(FolderClaim::Take(files, folder)) << "the other process holds it";
    EXPECT_TRUE(FolderClaim::Take(files, folder + u" (002)"));
    other.LetGo();
    EXPECT_TRUE(FolderClaim::Take(files, folder));

    // And the other way round: the other process cannot take what this one holds.
    std::optional<FolderClaim> mine = FolderClaim::Take(files, folder);
    ASSERT_TRUE(mine);
    Holder refused(files, folder, false);
    EXPECT_FALSE(refused.Held());
}

TEST_F(FolderClaimTest, AClaimEndsWithAProcessThatDiesHoldingIt)
{
    const std::u16string folder = Folder("killed");
    Holder killed(files, folder, true);
    ASSERT_TRUE(killed.Held());
    killed.Reap();
    EXPECT_TRUE(FolderClaim::Take(files, folder));
}

}  // namespace
