// Fakes for the recording tests: an in-memory disk that can fill up or refuse names, the panel's controls and the
// streams' latest frames. The runtime's bone orientations come from runtime/testing/TestRuntime.h.
#pragma once

#include "recording/DataSaver.h"
#include "recording/RecordingFileSystem.h"
#include "recording/RecordingPanel.h"
#include "recording/RecordingStep.h"
#include "recording/WriterLoop.h"
#include "runtime/SensorRuntime.h"
#include "runtime/testing/TestRuntime.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Files and folders in memory. Thread-safe: the window thread and the writer thread(s) use it at once.
class FakeDisk final : public RecordingFileSystem {
public:
    // Bytes the disk takes in all before it is full.
    std::size_t capacity = SIZE_MAX;
    // Paths that cannot be created (files and folders).
    std::function<bool(const std::u16string&)> refuse;
    // Whether FreeBytes answers (a disk of fixed capacity), or says it cannot tell.
    bool tellsFreeSpace = true;
    // Runs before every write, outside the disk's lock, with the file's path: lets a test hold a writer up.
    std::function<void(const std::u16string&)> beforeWrite;
    // Files cannot be cut.
    bool refuseTruncate = false;

    // Succeeds only when the parent folder exists and no folder has this name. Replace empties a
    // file that is already there, while New refuses it and leaves its bytes alone. The returned
    // handle refers back to this disk, so the disk must outlive it.
    std::unique_ptr<RecordingFile> Create(const std::u16string& path, CreateMode mode = CreateMode::Replace) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The refuse hook runs with the mutex held, here and in CreateFolder and MoveFile. A hook
        // that called one of the disk's locking methods would lock the same mutex twice.
        if ((refuse && refuse(path)) || !HasParentLocked(path) || folders.count(path)) return nullptr;
        if (mode == CreateMode::New && files.count(path)) return nullptr;
        ++creations[path];
        files[path].clear();
        open.insert(path);
        return std::make_unique<File>(*this, path);
    }
    platform::FolderState QueryFolder(const std::u16string& path) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (folders.count(path)) return platform::FolderState::Folder;
        if (files.count(path)) return platform::FolderState::NotAFolder;
        return platform::FolderState::Missing;
    }
    // Makes one level only, and a folder that is already there counts as a failure, so callers
    // must query first or build the path from the top down.
    bool CreateFolder(const std::u16string& path) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if ((refuse && refuse(path)) || folders.count(path) || files.count(path) || !HasParentLocked(path)) {
            return false;
        }
        folders.insert(path);
        createdFolders.push_back(path);
        return true;
    }
    bool RemoveEmptyFolder(const std::u16string& path) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!folders.count(path)) return false;
        for (const auto& entry : files) {
            // The backslash belongs to the prefix, so a file under D:\ab does not keep D:\a from
            // being removed.
            if (entry.first.compare(0, path.size() + 1, path + u"\\") == 0) return false;
        }
        for (const std::u16string& folder : folders) {
            if (folder.compare(0, path.size() + 1, path + u"\\") == 0) return false;
        }
        folders.erase(path);
        return true;
    }
    // No value means the disk cannot tell, which is also the answer while capacity is unlimited. A
    // test may lower capacity below what is used, and the answer is then 0 instead of a
    // wrapped-around huge number.
    std::optional<std::uint64_t> FreeBytes(const std::u16string&) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (capacity == SIZE_MAX || !tellsFreeSpace) return std::nullopt;
        return capacity > used ? capacity - used : 0;
    }
    // An open file can be neither the source nor the replaced target. An existing target also
    // needs replace to be set.
    bool MoveFile(const std::u16string& from, const std::u16string& to, bool replace) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if ((refuse && refuse(to)) || !files.count(from) || open.count(from) || folders.count(to)) return false;
        if (files.count(to) && (!replace || open.count(to))) return false;
        // The replaced file's bytes go back to the disk, and the moved bytes stay counted because
        // they only change name. With 10 bytes moved over 20, used drops from 30 to 10.
        if (files.count(to)) used -= files[to].size();
        files[to] = std::move(files[from]);
        files.erase(from);
        ++moves[to];
        return true;
    }
    bool RemoveFile(const std::u16string& path) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!files.count(path) || open.count(path)) return false;
        used -= files[path].size();
        files.erase(path);
        return true;
    }
    // Claims are the disk's own: two recorders on one fake disk see each other's, as two programs see each other's
    // on a real one.
    std::unique_ptr<HeldFolderClaim> ClaimFolder(const std::string& key) override
    {
        std::lock_guard<std::mutex> guard(claims->mutex);
        // Insert reports whether the key was new, so testing for a claim and taking it are one
        // step under the lock. Of two threads asking for one key, one gets nullptr.
        if (!claims->held.insert(key).second) return nullptr;
        return std::make_unique<Claim>(claims, key);
    }
    // Folds only a to z, so d:\Kin becomes D:\KIN and letters outside ASCII stay as they are. The
    // disk's own lookups do not use this and compare paths exactly.
    std::u16string ComparablePath(const std::u16string& path) override
    {
        std::u16string key = path;
        for (char16_t& c : key) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
        return key;
    }
    std::size_t ClaimsHeld()
    {
        std::lock_guard<std::mutex> guard(claims->mutex);
        return claims->held.size();
    }
    // Counts by destination path. Asking about a path nothing was moved to adds a zero entry,
    // which changes no result.
    int Moves(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return moves[path];
    }
    // Tests set capacity relative to this: Used() + 1500 leaves room for exactly 1500 more bytes.
    std::size_t Used()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return used;
    }
    bool HasFolder(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return folders.count(path) > 0;
    }

    // A drive's root exists from the start.
    void AddFolder(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Goes in without the refuse hook or the parent check, and is not listed by
        // CreatedFolders.
        folders.insert(path);
    }
    bool Exists(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return files.count(path) > 0;
    }
    // Returns a copy made under the lock, so a writer may carry on while the test looks at it. A
    // missing file and an empty one both give an empty vector; Exists tells them apart.
    std::vector<std::uint8_t> Contents(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto found = files.find(path);
        return found == files.end() ? std::vector<std::uint8_t>{} : found->second;
    }
    // Must not take the mutex itself, since Contents locks it.
    std::size_t Size(const std::u16string& path) { return Contents(path).size(); }
    int Creations(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return creations[path];
    }
    bool IsOpen(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return open.count(path) > 0;
    }
    // Gives full paths at any depth below the folder, in the map's sorted order and not in order
    // of creation.
    std::vector<std::u16string> FilesUnder(const std::u16string& folder)
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::u16string> names;
        for (const auto& entry : files) {
            if (entry.first.compare(0, folder.size() + 1, folder + u"\\") == 0) names.push_back(entry.first);
        }
        return names;
    }
    // Lists folders in the order CreateFolder made them, including those removed since.
    std::vector<std::u16string> CreatedFolders()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return createdFolders;
    }

private:
    // Kept apart from the disk and shared with every claim, so a claim released after the disk is
    // gone still finds the set and its lock.
    struct Claims {
        std::mutex mutex;
        std::set<std::string> held;
    };
    // Holds one key for as long as the object lives; destroying it frees the key for the next
    // ClaimFolder.
    class Claim final : public HeldFolderClaim {
    public:
        Claim(std::shared_ptr<Claims> claims, std::string key) : claims(std::move(claims)), key(std::move(key)) {}
        ~Claim() override
        {
            std::lock_guard<std::mutex> guard(claims->mutex);
            claims->held.erase(key);
        }

    private:
        std::shared_ptr<Claims> claims;
        std::string key;
    };

    // A handle holding only a path: the bytes live in the disk's map, so they remain after the
    // handle is gone. Once closed, it takes no bytes and refuses to be cut or closed again.
    class File final : public RecordingFile {
    public:
        File(FakeDisk& disk, std::u16string path) : disk(disk), path(std::move(path)) {}
        ~File() override { Close(); }
        std::size_t WritePart(const void* data, std::size_t size) override
        {
            // Called before the lock is taken, so a hook that blocks holds up this writer alone
            // and may itself query the disk. The hook is read without the lock, so it must not be
            // replaced while a writer is running.
            if (disk.beforeWrite) disk.beforeWrite(path);
            std::lock_guard<std::mutex> guard(disk.mutex);
            if (closed) return 0;
            std::vector<std::uint8_t>& bytes = disk.files[path];
            const std::size_t room = disk.capacity > disk.used ? disk.capacity - disk.used : 0;
            // A full disk shows as a short count, not an error. With capacity 45 and nothing used,
            // a first write of 40 bytes is taken whole and a second of 40 gets 5.
            const std::size_t taken = size < room ? size : room;
            const auto* begin = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), begin, begin + taken);
            disk.used += taken;
            return taken;
        }
        bool Truncate(std::uint64_t size) override
        {
            std::lock_guard<std::mutex> guard(disk.mutex);
            if (closed || disk.refuseTruncate) return false;
            std::vector<std::uint8_t>& bytes = disk.files[path];
            // Files can only shrink. This check must come before the subtraction below, which is
            // unsigned and would wrap for a larger size.
            if (size > bytes.size()) return false;
            disk.used -= bytes.size() - static_cast<std::size_t>(size);
            bytes.resize(static_cast<std::size_t>(size));
            return true;
        }
        bool Close() override
        {
            std::lock_guard<std::mutex> guard(disk.mutex);
            if (closed) return false;
            closed = true;
            // From here on MoveFile and RemoveFile accept the path.
            disk.open.erase(path);
            return true;
        }

    private:
        FakeDisk& disk;
        std::u16string path;
        bool closed = false;
    };

    // The caller must already hold the mutex, which cannot be locked twice. For D:\x\f the parent
    // D:\x must have been added or created; for D:\x the parent is D: and passes. A path without a
    // backslash has no parent and is refused.
    bool HasParentLocked(const std::u16string& path) const
    {
        const std::size_t slash = path.rfind(u'\\');
        if (slash == std::u16string::npos) return false;
        const std::u16string parent = path.substr(0, slash);
        // "D:" is the drive itself: its root always exists.
        return folders.count(parent) > 0 || (parent.size() == 2 && parent[1] == u':');
    }

    // Guards used and all the containers below; the claims have a lock of their own.
    std::mutex mutex;
    std::shared_ptr<Claims> claims = std::make_shared<Claims>();
    std::map<std::u16string, std::vector<std::uint8_t>> files;
    std::map<std::u16string, int> creations;
    std::map<std::u16string, int> moves;
    std::set<std::u16string> folders;
    // Paths with a handle not yet closed.
    std::set<std::u16string> open;
    std::vector<std::u16string> createdFolders;
    // What capacity is measured against: raised by WritePart, lowered by Truncate, RemoveFile and
    // a replacing MoveFile.
    std::size_t used = 0;
};

// The panel's check boxes, edit boxes and labels; every text a label was given is kept in order.
class FakeControls final : public RecordingControls {
public:
    // A box no test has set reads as unchecked.
    bool IsChecked(int id) override { return checked[id]; }
    void SetChecked(int id, bool value) override { checked[id] = value; }
    // Cuts longer text to maxCharacters, and gives an empty string for an id that was never set.
    std::u16string ReadText(int id, std::size_t maxCharacters) override { return texts[id].substr(0, maxCharacters); }
    void SetText(int id, std::u16string_view text) override
    {
        texts[id] = std::u16string(text);
        history[id].emplace_back(text);
    }
    // Checks a box and tells the panel, as a click does.
    void Click(RecordingPanel& panel, int id, bool check = true)
    {
        // The state changes before the command goes out, so a panel that reads the box while
        // handling it sees the new value.
        checked[id] = check;
        panel.HandleCommand(id);
    }

    std::map<int, bool> checked;
    // Tests can write here directly to stand for typed text; only SetText adds to the history.
    std::map<int, std::u16string> texts;
    std::map<int, std::vector<std::u16string>> history;
};

// A skeleton frame whose values tell where they came from: joint j of slot s at (s + j / 100, -s, 2 + j / 10).
inline runtime::SkeletonFrame MakeSkeletonFrame(std::uint32_t frameNumber, std::int64_t timeStamp,
                                                int trackedSlot = 2)
{
    runtime::SkeletonFrame frame;
    // A local frame need not start out zeroed, and the fields not set below must not vary from run
    // to run.
    std::memset(&frame, 0, sizeof frame);
    frame.timeStamp = timeStamp;
    frame.frameNumber = frameNumber;
    for (int s = 0; s < runtime::kSkeletonCount; ++s) {
        runtime::SkeletonData& skeleton = frame.skeletons[s];
        // Untracked slots still get positions below, so data taken from the wrong slot can be
        // recognised. A trackedSlot outside the range leaves no skeleton tracked.
        skeleton.trackingState = s == trackedSlot ? runtime::kSkeletonTracked : runtime::kSkeletonNotTracked;
        for (int j = 0; j < runtime::kJointCount; ++j) {
            // Joint 5 of slot 2 lands at (2.05, -2, 2.5), with 1 as the fourth component.
            skeleton.joints[j] = {static_cast<float>(s) + j / 100.0f, -static_cast<float>(s), 2.0f + j / 10.0f, 1.0f};
            skeleton.jointStates[j] = s == trackedSlot ? runtime::kJointTracked : runtime::kJointNotTracked;
        }
    }
    return frame;
}

// A picture of width x height whose every byte tells its frame: byte i of frame f is (f + i) mod 251.
struct TestImage {
    // Four bytes per pixel. Starting from size_t keeps the product from overflowing 32 bits.
    TestImage(std::uint32_t width, std::uint32_t height, int frame) : bytes(std::size_t{width} * height * 4)
    {
        // Byte 3 of frame 250 is 253 mod 251 = 2. As 251 is prime, neighbouring rows differ unless
        // a row's length in bytes is a multiple of 251. Frames 251 apart look the same.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((frame + i) % 251);
        view = {bytes.data(), width, height, static_cast<std::uint32_t>(bytes.size())};
    }
    std::vector<std::uint8_t> bytes;
    // Points into bytes, so it is good only while this object lives, and a copied TestImage has a
    // view of the original's bytes.
    ImageView view;
};

// The streams' latest frames, set by the test and consumed by the recording step.
class FakeSources final : public RecordingSources {
public:
    // Hands out the member itself, so a test that changes skeletonFrame changes what an earlier
    // caller still points to. Consuming only lowers the flag and leaves the values in place.
    const runtime::SkeletonFrame* LatestSkeletonFrame() override { return skeleton ? &skeletonFrame : nullptr; }
    void ConsumeSkeletonFrame() override { skeleton = false; }
    // Without a new picture the caller's view is left untouched. The flag stays up until
    // ConsumeColorImage, so asking twice gives the same picture twice.
    bool LatestColorImage(ImageView* image) override
    {
        if (!color) return false;
        *image = colorImage;
        return true;
    }
    void ConsumeColorImage() override { color = false; }
    bool LatestDepthImage(ImageView* image) override
    {
        if (!depth) return false;
        *image = depthImage;
        return true;
    }
    void ConsumeDepthImage() override { depth = false; }
    // Does not look at the depth flag: the values can be read whether or not a depth picture is
    // waiting.
    const std::uint16_t* DepthMillimetres() override { return depthValues.data(); }
    // The kind's numeric value is the index, so it must lie between 0 and 2.
    std::uint64_t MissedFrames(RecordedKind kind) override { return missed[static_cast<int>(kind)]; }

    bool skeleton = false;
    runtime::SkeletonFrame skeletonFrame{};
    bool color = false;
    // Only a view: the test must keep the picture behind it alive until the recording step is done
    // with it.
    ImageView colorImage;
    bool depth = false;
    ImageView depthImage;
    std::vector<std::uint16_t> depthValues = std::vector<std::uint16_t>(640 * 480, 0);
    std::uint64_t missed[3] = {0, 0, 0};
};

// Writer labels kept in order, per kind. Thread-safe.
class FakeWriterLabels final : public WriterLabels {
public:
    // Only repeats in a row are dropped, separately for each kind: texts A, A, B, A are kept as A,
    // B, A.
    void ShowWriterResult(RecordedKind kind, WriteResult result) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        const std::u16string text(WriterLabelText(kind, result));
        std::vector<std::u16string>& shown = labels[kind];
        // A label set again to the text it shows changes nothing a user can see.
        if (shown.empty() || shown.back() != text) shown.push_back(text);
    }
    std::vector<std::u16string> Shown(RecordedKind kind)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return labels[kind];
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Also forgets the last text, so the next label is kept even if it repeats the one before
        // the clear.
        labels.clear();
    }

private:
    std::mutex mutex;
    std::map<RecordedKind, std::vector<std::u16string>> labels;
};

// Puts the value together byte by byte, lowest first, so it does not depend on the machine's byte
// order: 01 02 00 00 gives 513. Each byte is widened before its shift, since a plain int could not
// hold a high byte moved up 24 bits. Nothing checks the range: at + 3 must lie inside the vector.
inline std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The low half comes first: 01 00 00 00 02 00 00 00 gives 2 x 2^32 + 1. Needs eight bytes from at
// on.
inline std::uint64_t Read64(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint64_t>(Read32(bytes, at)) | static_cast<std::uint64_t>(Read32(bytes, at + 4)) << 32;
}

// Copies the bit pattern instead of converting the number, so 00 00 80 3F gives 1.0.
inline float ReadFloat(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    const std::uint32_t bits = Read32(bytes, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Cuts each UTF-16 unit down to one char, so only ASCII comes through unchanged. The tests use it
// for failure messages, where that is enough.
inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
