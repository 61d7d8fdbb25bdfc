/*
 * Measures a run's files when it is opened, keeps what can be read whole, and later serves the
 * bytes of single frames. RecordedRun::Open parses the manifest first, because image sizes and
 * types fall back on it, then reads the skeleton files and both image folders. Records, lines or
 * files left out there become notes, and opening fails only when the folder is unusable or no
 * frame remains. ReadImages hands the folder listing and index text to ListRunFrames and then
 * completes the bitmaps' sizes from their headers. RecordedRunReader holds the finished run and
 * sends its reads through one open stream per kind folder.
 */
#include "formats/RecordedRun.h"

#include "formats/Text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

namespace {

fs::path FsPath(const std::u16string& text) { return fs::path(text); }

std::string Show(const std::u16string& text) { return Utf8FromUtf16(text); }

// A missing file, a folder and a file that cannot be measured all give nullopt, so callers treat
// them alike as absent. An empty file is different: it gives 0.
std::optional<std::uint64_t> SizeOf(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// False when fewer bytes arrive than were measured; the text may then be partly filled. An empty
// file succeeds with an empty text.
bool ReadText(const fs::path& path, std::string* text)
{
    // Opening at the end lets tellg give the size. Binary mode keeps the byte count equal to that
    // size and keeps byte offsets in later messages true to the file.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, which would turn into an enormous size in the resize below.
    if (size < 0) return false;
    text->resize(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(text->data(), size);
    return file.gcount() == size;
}

// Opens the file for this one read, since no RecordedRunReader exists while the run is being
// listed. A short read gives false and may leave part of the buffer written.
bool ReadBytes(const fs::path& path, std::uint64_t offset, void* bytes, std::size_t size)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

std::string FrameWord(std::size_t count) { return count == 1 ? "1 frame" : std::to_string(count) + " frames"; }

const char16_t* FolderOf(FrameKind kind) { return kind == FrameKind::Color ? kColorFolderName : kDepthFolderName; }

}  // namespace

// `error` is written only when null is returned. Losses that still leave frames to read go to the
// notes of the returned run instead.
std::shared_ptr<const RecordedRun> RecordedRun::Open(const std::u16string& baseFolder, std::string* error)
{
    std::error_code failure;
    const fs::path base = FsPath(baseFolder);
    // One status answers both tests below, and the error_code form reports a missing path without
    // throwing.
    const fs::file_status status = fs::status(base, failure);
    if (!fs::exists(status)) {
        if (error) *error = Show(baseFolder) + ": the folder does not exist";
        return nullptr;
    }
    if (!fs::is_directory(status)) {
        if (error) *error = Show(baseFolder) + ": not a folder";
        return nullptr;
    }
    // The iterator is never advanced: building it shows whether the folder can be listed, which
    // its being a folder does not prove.
    fs::directory_iterator probe(base, failure);
    if (failure) {
        if (error) *error = Show(baseFolder) + ": the folder cannot be read (" + failure.message() + ")";
        return nullptr;
    }

    // The constructor is private, so std::make_shared cannot reach it. The run is filled through
    // this non-const pointer and becomes const on return.
    std::shared_ptr<RecordedRun> run(new RecordedRun());
    run->folder = baseFolder;
    const fs::path manifestPath = base / fs::path(std::u16string(kRunManifestFileName));
    if (fs::exists(manifestPath, failure)) {
        std::string text;
        std::string problem = "it cannot be read";
        std::optional<std::uint64_t> offset;
        // When the text cannot be read, `problem` keeps its first wording and `offset` stays
        // empty, so the note names no byte. Otherwise the parser gets both variables to report its
        // own reason and place. A run without the file gets no note.
        if (ReadText(manifestPath, &text)) run->manifest = ParseRunManifest(text, &problem, &offset);
        if (!run->manifest) {
            run->Note("Run.json is not used: " + (offset ? "byte " + std::to_string(*offset) + ": " : std::string()) +
                      problem);
        } else if (!run->manifest->complete) {
            // An unfinished manifest is still kept and still supplies sizes and image types.
            run->Note("Run.json says the run did not finish: its last frames may be missing");
        }
    }
    run->ReadSkeleton();
    run->ReadImages(FrameKind::Color);
    run->ReadImages(FrameKind::Depth);
    // Any one kind is enough for a run: skeleton frames alone, or pictures alone, open normally.
    if (run->skeletonFrames == 0 && run->colorFrames.empty() && run->depthFrames.empty()) {
        if (error) {
            *error = Show(baseFolder) + ": no recorded frames (no skeleton, colour or depth files in Skel, Color or Depth)";
            // The run is dropped here and its notes with it, so they are carried over into the
            // error.
            for (const std::string& note : run->notes) *error += "; " + note;
        }
        return nullptr;
    }
    return run;
}

std::u16string RecordedRun::PathOf(const char16_t* kindFolder, const std::u16string& file) const
{
    return (FsPath(folder) / fs::path(std::u16string(kindFolder)) / fs::path(file)).u16string();
}

// The positions file decides whether there are skeleton frames at all. The other two files may be
// missing, but when present they can shorten the count.
void RecordedRun::ReadSkeleton()
{
    auto sizeOf = [&](const char16_t* name) { return SizeOf(FsPath(PathOf(kSkeletonFolderName, name))); };
    const std::optional<std::uint64_t> positions = sizeOf(kJointPositionFileName);
    const std::optional<std::uint64_t> orientations = sizeOf(kJointOrientationFileName);
    const std::optional<std::uint64_t> stamps = sizeOf(kTimeStampFileName);
    if (!positions) {
        if (orientations || stamps) Note("Skel: Joint_Position.binary is missing, so no skeleton frame is read");
        return;
    }
    struct File {
        const char* name;
        std::optional<std::uint64_t> size;
        std::size_t record;
    };
    const File files[] = {{"Joint_Position.binary", positions, kSkeletonRecordSize},
                          {"Joint_Orientation.binary", orientations, kSkeletonRecordSize},
                          {"liTimeStamp.binary", stamps, kTimeStampRecordSize}};
    // SIZE_MAX means that no file has been counted yet. The positions file exists at this point,
    // so the loop replaces it.
    std::size_t frames = SIZE_MAX;
    std::string counts;
    bool differ = false;
    for (const File& file : files) {
        if (!file.size) continue;
        // Division drops an unfinished last record: with records of 8 bytes, a file of 20 would
        // count 2 and leave 4 over.
        const auto whole = static_cast<std::size_t>(*file.size / file.record);
        if (*file.size % file.record != 0) {
            Note(std::string("Skel: ") + file.name + " ends in a part of a record, which is left out");
        }
        // Compares with the smallest count so far, and once set the flag stays set. Counts of 100,
        // 98 and 100 give 98 frames and a note that lists all three.
        if (frames != SIZE_MAX && whole != frames) differ = true;
        frames = std::min(frames, whole);
        counts += (counts.empty() ? "" : ", ") + std::to_string(whole);
    }
    if (differ) {
        Note("Skel: the files hold " + counts + " whole records; the first " + FrameWord(frames) + " are read");
    }
    // Presence is enough here, because the length of the file has already limited `frames`: each
    // frame below the count has its orientation record.
    hasOrientations = orientations.has_value();
    if (!stamps) {
        Note("Skel: liTimeStamp.binary is missing, so the skeleton frames have no time stamps");
    } else if (frames > 0) {
        std::vector<std::uint8_t> bytes(frames * kTimeStampRecordSize);
        if (!ReadBytes(FsPath(PathOf(kSkeletonFolderName, kTimeStampFileName)), 0, bytes.data(), bytes.size())) {
            Note("Skel: liTimeStamp.binary cannot be read, so no skeleton frame is read");
            // The file was measured but cannot be read whole, so the skeleton is given up rather
            // than listed without its stamps. The loop below then does nothing.
            frames = 0;
        }
        for (std::size_t k = 0; k < frames; ++k) {
            const std::optional<TimeStampRecord> record = ReadTimeStampRecord(bytes.data() + k * kTimeStampRecordSize);
            if (!record) {
                Note("Skel: liTimeStamp.binary record " + std::to_string(k + 1) + " is damaged; the " +
                     FrameWord(k) + " before it are read");
                // Cutting at the first damaged record keeps one stamp per frame. If k is 5, the
                // note names record 6 and frames 0 to 4 stay.
                frames = k;
                break;
            }
            skeletonStamps.push_back(*record);
        }
    }
    // Set last, after the lengths and the stamps have had their chance to lower the count.
    skeletonFrames = frames;
}

// The frame's own value wins. The manifest describes the kind as a whole and is asked only if it
// says that the kind was recorded.
std::optional<std::int32_t> RecordedRun::ImageTypeOf(FrameKind kind, const RunFrame& frame) const
{
    if (frame.imageType) return frame.imageType;
    if (!manifest) return std::nullopt;
    const ManifestKind& described = kind == FrameKind::Color ? manifest->color : manifest->depth;
    if (!described.recorded) return std::nullopt;
    return described.imageType;
}

// A missing folder is no problem worth a note: the kind just has no frames.
void RecordedRun::ReadImages(FrameKind kind)
{
    const std::string label = Show(FolderOf(kind));
    std::error_code failure;
    const fs::path directory = FsPath(folder) / fs::path(std::u16string(FolderOf(kind)));
    if (!fs::is_directory(directory, failure)) return;

    std::vector<FolderFile> listing;
    // An error while listing ends the loop without throwing. The files gathered until then are
    // still used, and the note below says the listing is short.
    for (fs::directory_iterator entry(directory, failure), end; !failure && entry != end; entry.increment(failure)) {
        const std::optional<std::uint64_t> size = SizeOf(entry->path());
        if (size) listing.push_back({Show(entry->path().filename().u16string()), *size});
    }
    if (failure) Note(label + ": the folder cannot be read to its end (" + failure.message() + ")");

    const std::string indexName = FrameIndexFileName(kind);
    std::optional<std::string> index;
    for (const FolderFile& file : listing) {
        if (file.name != indexName) continue;
        std::string text;
        if (ReadText(directory / fs::u8path(indexName), &text)) {
            index = std::move(text);
        } else {
            // `index` stays empty, so ListRunFrames treats an unreadable index as a missing one. A
            // readable but empty index is still passed on as text.
            Note(label + ": " + indexName + " cannot be read; the frames are found from the files");
        }
    }
    std::optional<FrameSize> recordedSize;
    if (manifest) {
        const ManifestKind& described = kind == FrameKind::Color ? manifest->color : manifest->depth;
        if (described.recorded) recordedSize = FrameSize{described.width, described.height};
    }
    RunFrameList list = ListRunFrames(kind, listing, index ? &*index : nullptr, recordedSize);
    for (const RunFrameProblem& problem : list.problems) {
        Note(label + ": " + problem.file + " at byte " + std::to_string(problem.offset) + ": " + problem.message);
    }
    for (const std::string& warning : list.warnings) Note(label + ": " + warning);

    // Bitmaps that no index describes say their size in their headers.
    std::vector<RunFrame>& frames = kind == FrameKind::Color ? colorFrames : depthFrames;
    // Counted rather than noted one by one, so a folder full of broken bitmaps adds a single note.
    std::size_t unreadable = 0;
    std::string firstUnreadable;
    for (RunFrame& frame : list.frames) {
        // Dropped before numbering, so the indexes that RecordedRunReader takes do not count
        // background frames.
        if (frame.background) continue;
        if (frame.fileFormat == FrameFileFormat::Bitmap) {
            std::uint8_t headers[kBitmapHeaderSize];
            std::optional<BitmapInfo> info;
            if (ReadBytes(directory / fs::u8path(frame.file), 0, headers, sizeof headers)) info = ReadBitmapHeaders(headers, sizeof headers);
            // The multiplications run in 64 bits, and the pixel limit is tested before the byte
            // sum. A 640 x 480 picture needs 1,228,800 bytes after its pixel offset. A width of 0
            // means that no index gave a size; otherwise the header must agree with it.
            const bool whole = info && std::uint64_t{info->width} * info->height <= kLargestBitmapPixels &&
                               info->pixelOffset + std::uint64_t{info->width} * info->height * 4 <= frame.size &&
                               (frame.width == 0 || (frame.width == info->width && frame.height == info->height));
            if (!whole) {
                if (unreadable++ == 0) firstUnreadable = frame.file;
                continue;
            }
            // For an indexed bitmap this changes nothing. For the others it supplies the size that
            // ReadPicture needs to know how much to copy.
            frame.width = info->width;
            frame.height = info->height;
        }
        frames.push_back(std::move(frame));
    }
    if (unreadable > 0) {
        Note(label + ": " + FrameWord(unreadable) + " in bitmaps cannot be read (the first: " + firstUnreadable +
             "); they are left out");
    }
}

RecordedRunReader::RecordedRunReader(std::shared_ptr<const RecordedRun> run) : run(std::move(run)) {}

std::ifstream* RecordedRunReader::Open(const char16_t* kindFolder, const std::string& file, std::string* error)
{
    const std::u16string folderName(kindFolder);
    // Slot 0 serves both skeleton record files, so reading positions and orientations in turn
    // reopens a file each time.
    OpenFile& open = files[folderName == kSkeletonFolderName ? 0 : folderName == kColorFolderName ? 1 : 2];
    const std::u16string path = run->PathOf(kindFolder, Utf16FromUtf8(file));
    if (open.path != path || !open.stream.is_open()) {
        open.stream.close();
        // Cleared before the attempt and set only after success, so a failed open cannot leave the
        // slot claiming a file it does not hold.
        open.path.clear();
        open.stream.open(fs::path(path), std::ios::binary);
        if (!open.stream) {
            if (error) *error = Show(folderName) + "\\" + file + " cannot be opened";
            return nullptr;
        }
        open.path = path;
    }
    // An earlier read past the end leaves the stream in a failed state, in which the next seek
    // would fail too.
    open.stream.clear();
    return &open.stream;
}

// On failure part of `bytes` may already be overwritten. A failed seek shows up as a short count
// as well, so one test covers both.
bool RecordedRunReader::ReadAt(const char16_t* kindFolder, const std::string& file, std::uint64_t offset,
                               void* bytes, std::size_t size, std::string* error)
{
    std::ifstream* stream = Open(kindFolder, file, error);
    if (!stream) return false;
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
    if (stream->gcount() == static_cast<std::streamsize>(size)) return true;
    if (error) *error = Show(std::u16string(kindFolder)) + "\\" + file + " ends before the frame at byte " + std::to_string(offset);
    return false;
}

bool RecordedRunReader::ReadPositions(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize], std::string* error)
{
    // The limit is the run's count, not the file's length: records beyond the shortest skeleton
    // file are refused even if they exist. k counts from 0 and messages from 1, so k = 4 is
    // reported as frame 5.
    if (k >= run->SkeletonFrames()) {
        if (error) *error = "no skeleton frame " + std::to_string(k + 1);
        return false;
    }
    return ReadAt(kSkeletonFolderName, Show(kJointPositionFileName), std::uint64_t{k} * kSkeletonRecordSize, record,
                  sizeof record, error);
}

bool RecordedRunReader::ReadOrientations(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize],
                                         std::string* error)
{
    if (k >= run->SkeletonFrames() || !run->HasOrientations()) {
        if (error) *error = "no orientations for skeleton frame " + std::to_string(k + 1);
        return false;
    }
    return ReadAt(kSkeletonFolderName, Show(kJointOrientationFileName), std::uint64_t{k} * kSkeletonRecordSize, record,
                  sizeof record, error);
}

// Raw colour frames are read straight into `pixels`, so a short read can leave it partly written.
// Bitmaps go through `bitmap` first and reach `pixels` only after passing the checks.
bool RecordedRunReader::ReadPicture(FrameKind kind, std::size_t index, std::uint8_t* pixels, std::string* error)
{
    const std::vector<RunFrame>& frames = run->Frames(kind);
    const char16_t* kindFolder = FolderOf(kind);
    if (index >= frames.size()) {
        if (error) *error = "no frame " + std::to_string(index + 1);
        return false;
    }
    const RunFrame& frame = frames[index];
    const std::size_t bytes = std::size_t{frame.width} * frame.height * 4;
    if (frame.fileFormat == FrameFileFormat::Raw) {
        if (kind == FrameKind::Depth) {
            if (error) *error = "Depth\\" + frame.file + " holds depth values, not pictures";
            return false;
        }
        return ReadAt(kindFolder, frame.file, frame.offset, pixels, bytes, error);
    }
    // A bitmap is read whole and checked as the recorder writes them; it may have changed since it was listed.
    std::ifstream* stream = Open(kindFolder, frame.file, error);
    if (!stream) return false;
    stream->seekg(0, std::ios::end);
    // A failed tellg gives -1, which max turns into 0 before the conversion to an unsigned size.
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(stream->tellg(), 0));
    // Keeps the buffer within the size that was listed. A file that has shrunk passes here and is
    // left to ReadBitmapFrame, which compares the picture's end with the bytes present.
    if (size > frame.size) {
        if (error) *error = Show(std::u16string(kindFolder)) + "\\" + frame.file + " has grown since the run was opened";
        return false;
    }
    // The buffer is a member so that its memory is reused from one bitmap to the next.
    bitmap.resize(size);
    if (!ReadAt(kindFolder, frame.file, 0, bitmap.data(), size, error)) return false;
    RunFrameProblem problem;
    const std::optional<BitmapFrame> picture = ReadBitmapFrame(frame, bitmap.data(), size, &problem);
    if (!picture) {
        if (error) *error = Show(std::u16string(kindFolder)) + "\\" + frame.file + ": " + problem.message;
        return false;
    }
    // `bytes` comes from the listed width and height. Opening filled those in, and ReadBitmapFrame
    // refuses a header that differs from them, so the source holds that many bytes.
    std::memcpy(pixels, picture->pixels, bytes);
    return true;
}

bool RecordedRunReader::ReadDepthValues(std::size_t index, std::uint16_t* millimetres, std::string* error)
{
    const std::vector<RunFrame>& frames = run->Frames(FrameKind::Depth);
    if (index >= frames.size() || frames[index].fileFormat != FrameFileFormat::Raw) {
        if (error) *error = "no raw depth frame " + std::to_string(index + 1);
        return false;
    }
    const RunFrame& frame = frames[index];
    // Only the picture's own values are read, although each raw depth frame takes the same room in
    // the file. At 320 x 240 that is 76,800 values, or 153,600 bytes.
    const std::size_t values = std::size_t{frame.width} * frame.height;
    if (!ReadAt(kDepthFolderName, frame.file, frame.offset, millimetres, values * 2, error)) return false;
    // Little-endian in the file whatever the host; each value is rebuilt from the two bytes it was read into.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(millimetres);
    for (std::size_t i = 0; i < values; ++i) {
        // Works in place because value i overwrites just the bytes 2i and 2i + 1 it was made from.
        // The bytes 0x34, 0x12 become 0x1234.
        millimetres[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return true;
}
