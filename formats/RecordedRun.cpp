#include "formats/RecordedRun.h"

#include "formats/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr PictureSize kColorSizes[] = {{640, 480}, {1280, 960}};
// Larger pictures than any sensor delivers are taken for damage.
constexpr std::uint64_t kLargestPicture = 4096ull * 4096ull;

fs::path FsPath(const std::u16string& text) { return fs::path(text); }

std::string Show(const std::u16string& text) { return Utf8FromUtf16(text); }

std::optional<std::uint64_t> SizeOf(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

bool ReadText(const fs::path& path, std::string* text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool ReadBytes(const fs::path& path, std::uint64_t offset, void* bytes, std::size_t size)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

std::uint64_t FrameBytes(RecordedKind kind, std::uint32_t width, std::uint32_t height)
{
    return kind == RecordedKind::Depth ? kDepthRawFrameSize : std::uint64_t{width} * height * 4;
}

// Case is ignored in the fixed parts of the names, as Windows does.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The number in "<prefix><digits><suffix>", or nullopt for any other name.
std::optional<std::int64_t> NumberIn(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!EqualsIgnoringCase(name.substr(0, prefix.size()), prefix) ||
        !EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// An index names a file inside its own folder; anything that could reach another folder is refused.
bool PlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::string FrameWord(std::size_t count) { return count == 1 ? "1 frame" : std::to_string(count) + " frames"; }

}  // namespace

std::optional<PictureSize> GuessRawColorSize(std::uint64_t fileSize, std::int32_t fileNumber, bool lastFile,
                                             PictureSize previous)
{
    const auto share = static_cast<std::uint64_t>(RawFramesInFile(fileNumber));
    auto bytes = [](PictureSize size) { return std::uint64_t{size.width} * size.height * 4; };
    std::vector<PictureSize> candidates;
    if (previous.width != 0 && previous.height != 0) candidates.push_back(previous);
    for (const PictureSize size : kColorSizes) {
        if (size.width != previous.width || size.height != previous.height) candidates.push_back(size);
    }
    if (!lastFile) {
        for (const PictureSize size : candidates) {
            if (fileSize == share * bytes(size)) return size;
        }
        return std::nullopt;
    }
    for (const PictureSize size : candidates) {
        const std::uint64_t frames = fileSize / bytes(size);
        if (fileSize % bytes(size) == 0 && frames >= 1 && frames <= share) return size;
    }
    for (const PictureSize size : candidates) {
        const std::uint64_t frames = fileSize / bytes(size);
        if (frames >= 1 && frames <= share) return size;
    }
    return std::nullopt;
}

std::shared_ptr<const RecordedRun> RecordedRun::Open(const std::u16string& baseFolder, std::string* error)
{
    std::error_code failure;
    const fs::path base = FsPath(baseFolder);
    const fs::file_status status = fs::status(base, failure);
    if (!fs::exists(status)) {
        if (error) *error = Show(baseFolder) + ": the folder does not exist";
        return nullptr;
    }
    if (!fs::is_directory(status)) {
        if (error) *error = Show(baseFolder) + ": not a folder";
        return nullptr;
    }
    fs::directory_iterator probe(base, failure);
    if (failure) {
        if (error) *error = Show(baseFolder) + ": the folder cannot be read (" + failure.message() + ")";
        return nullptr;
    }

    std::shared_ptr<RecordedRun> run(new RecordedRun());
    run->folder = baseFolder;
    const fs::path manifestPath = base / fs::path(std::u16string(kRunManifestFileName));
    if (fs::exists(manifestPath, failure)) {
        std::string text;
        std::string problem = "it cannot be read";
        if (ReadText(manifestPath, &text)) run->manifest = ParseRunManifest(text, &problem);
        if (!run->manifest) {
            run->Note("Run.json is not used: " + problem);
        } else if (!run->manifest->complete) {
            run->Note("Run.json says the run did not finish: its last frames may be missing");
        }
    }
    run->ReadSkeleton();
    run->ReadImages(RecordedKind::Color);
    run->ReadImages(RecordedKind::Depth);
    if (run->skeletonFrames == 0 && run->colorFrames.empty() && run->depthFrames.empty()) {
        if (error) {
            *error = Show(baseFolder) + ": no recorded frames (no skeleton, colour or depth files in Skel, Color or Depth)";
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
    std::size_t frames = SIZE_MAX;
    std::string counts;
    bool differ = false;
    for (const File& file : files) {
        if (!file.size) continue;
        const auto whole = static_cast<std::size_t>(*file.size / file.record);
        if (*file.size % file.record != 0) {
            Note(std::string("Skel: ") + file.name + " ends in a part of a record, which is left out");
        }
        if (frames != SIZE_MAX && whole != frames) differ = true;
        frames = std::min(frames, whole);
        counts += (counts.empty() ? "" : ", ") + std::to_string(whole);
    }
    if (differ) {
        Note("Skel: the files hold " + counts + " whole records; the first " + FrameWord(frames) + " are read");
    }
    hasOrientations = orientations.has_value();
    if (!stamps) {
        Note("Skel: liTimeStamp.binary is missing, so the skeleton frames have no time stamps");
    } else if (frames > 0) {
        std::vector<std::uint8_t> bytes(frames * kTimeStampRecordSize);
        if (!ReadBytes(FsPath(PathOf(kSkeletonFolderName, kTimeStampFileName)), 0, bytes.data(), bytes.size())) {
            Note("Skel: liTimeStamp.binary cannot be read, so no skeleton frame is read");
            frames = 0;
        }
        for (std::size_t k = 0; k < frames; ++k) {
            const std::optional<TimeStampRecord> record = ReadTimeStampRecord(bytes.data() + k * kTimeStampRecordSize);
            if (!record) {
                Note("Skel: liTimeStamp.binary record " + std::to_string(k + 1) + " is damaged; the " +
                     FrameWord(k) + " before it are read");
                frames = k;
                break;
            }
            skeletonStamps.push_back(*record);
        }
    }
    skeletonFrames = frames;
}

void RecordedRun::ReadImages(RecordedKind kind)
{
    if (!ListFromIndex(kind)) ListFromFiles(kind);
}

bool RecordedRun::ListFromIndex(RecordedKind kind)
{
    const bool color = kind == RecordedKind::Color;
    const char16_t* kindFolder = color ? kColorFolderName : kDepthFolderName;
    const std::string label = color ? "Color" : "Depth";
    const fs::path indexPath = FsPath(PathOf(kindFolder, color ? kColorIndexFileName : kDepthIndexFileName));
    std::error_code failure;
    if (!fs::exists(indexPath, failure)) return false;
    const std::string indexName = label + "_Index.csv";
    std::string text;
    if (!ReadText(indexPath, &text)) {
        Note(label + ": " + indexName + " cannot be read; the frames are found from the files");
        return false;
    }
    const FrameIndex index = ParseFrameIndex(text);
    if (index.damagedLine == 1) {
        Note(label + ": " + indexName + " is not used (" + index.damage + "); the frames are found from the files");
        return false;
    }
    if (index.damagedLine != 0) {
        Note(label + ": " + indexName + " line " + std::to_string(index.damagedLine) + " is damaged (" + index.damage +
             "); the frames listed before it are read");
    }

    std::vector<RecordedFrame>& frames = color ? colorFrames : depthFrames;
    struct RawFile {
        bool sized = false;
        std::optional<std::uint64_t> size;
        std::uint32_t nextIndex = 0;
        std::uint64_t offset = 0;
        std::size_t cut = 0;
    };
    std::map<std::u16string, RawFile> rawFiles;
    std::size_t refused = 0;
    for (const FrameIndexLine& line : index.lines) {
        if (line.background) continue;
        const std::uint64_t pixels = std::uint64_t{line.width} * line.height;
        const bool fits = kind == RecordedKind::Depth && line.fileFormat == FrameFileFormat::Raw
                              ? pixels <= kDepthRawValues
                              : pixels <= kLargestPicture;
        if (!PlainFileName(line.file) || pixels == 0 || !fits) {
            ++refused;
            continue;
        }
        RecordedFrame frame;
        frame.file = Utf16FromUtf8(line.file);
        frame.fileFormat = line.fileFormat;
        frame.width = line.width;
        frame.height = line.height;
        frame.imageType = line.imageType;
        frame.count = static_cast<std::int64_t>(frames.size()) + 1;
        frame.stamped = true;
        frame.frameNumber = line.frameNumber;
        frame.timeStampMs = line.timeStampMs;
        if (line.fileFormat == FrameFileFormat::Raw) {
            RawFile& raw = rawFiles[frame.file];
            if (!raw.sized) {
                raw.size = SizeOf(FsPath(PathOf(kindFolder, frame.file)));
                raw.sized = true;
            }
            const std::uint64_t bytes = FrameBytes(kind, line.width, line.height);
            if (line.index < raw.nextIndex) {
                ++refused;
                continue;
            }
            // Frames the index does not list (lines lost before this one) are taken to be of this frame's size.
            raw.offset += std::uint64_t{line.index - raw.nextIndex} * bytes;
            frame.offset = raw.offset;
            raw.offset += bytes;
            raw.nextIndex = line.index + 1;
            if (!raw.size || frame.offset + bytes > *raw.size) {
                ++raw.cut;
                continue;
            }
        }
        frames.push_back(std::move(frame));
    }
    if (refused > 0) Note(label + ": " + indexName + " lists " + FrameWord(refused) + " that cannot be right; they are left out");
    for (const auto& [name, raw] : rawFiles) {
        if (raw.cut == 0) continue;
        Note(label + ": " + Show(name) + (raw.size ? " ends before " : " is missing, with ") + FrameWord(raw.cut) +
             " that " + indexName + " lists; they are left out");
    }
    return true;
}

void RecordedRun::ListFromFiles(RecordedKind kind)
{
    const bool color = kind == RecordedKind::Color;
    const char16_t* kindFolder = color ? kColorFolderName : kDepthFolderName;
    const std::string label = color ? "Color" : "Depth";
    std::error_code failure;
    const fs::path directory = FsPath(folder) / fs::path(std::u16string(kindFolder));
    if (!fs::is_directory(directory, failure)) return;

    std::map<std::int64_t, std::u16string> bitmaps;
    std::map<std::int64_t, std::u16string> rawFiles;
    for (fs::directory_iterator entry(directory, failure), end; !failure && entry != end; entry.increment(failure)) {
        const std::u16string name = entry->path().filename().u16string();
        const std::string narrow = Show(name);
        if (const auto n = NumberIn(narrow, "", color ? "_Color.bmp" : "_depth.bmp"); n && *n > 0) {
            bitmaps.emplace(*n, name);
        } else if (const auto k = NumberIn(narrow, color ? "Color_Raw_" : "Depth_Raw_", ".binary")) {
            rawFiles.emplace(*k, name);
        }
    }
    if (failure) Note(label + ": the folder cannot be read to its end (" + failure.message() + ")");

    const ManifestKind* described = nullptr;
    if (manifest) {
        const ManifestKind& kindInManifest = color ? manifest->color : manifest->depth;
        if (kindInManifest.recorded && kindInManifest.width > 0 && kindInManifest.height > 0) described = &kindInManifest;
    }
    const std::int32_t imageType = described ? described->imageType : kUnknownImageType;

    std::vector<RecordedFrame> listed;
    std::size_t unreadable = 0;
    std::u16string firstUnreadable;
    for (const auto& [n, name] : bitmaps) {
        std::uint8_t headers[kBitmapHeaderSize];
        const fs::path path = directory / fs::path(name);
        std::optional<BitmapInfo> info;
        if (ReadBytes(path, 0, headers, sizeof headers)) info = ReadBitmapHeaders(headers, sizeof headers);
        const std::optional<std::uint64_t> size = SizeOf(path);
        if (!info || !size || std::uint64_t{info->width} * info->height > kLargestPicture ||
            *size < info->pixelOffset + std::uint64_t{info->width} * info->height * 4) {
            if (unreadable++ == 0) firstUnreadable = name;
            continue;
        }
        RecordedFrame frame;
        frame.file = name;
        frame.fileFormat = FrameFileFormat::Bitmap;
        frame.width = info->width;
        frame.height = info->height;
        frame.imageType = imageType;
        frame.count = n;
        listed.push_back(std::move(frame));
    }
    if (unreadable > 0) {
        Note(label + ": " + FrameWord(unreadable) + " in bitmaps cannot be read (the first: " + Show(firstUnreadable) +
             "); they are left out");
    }

    // Raw files are read in the order of their numbers, from 0, as far as there is no gap.
    std::vector<RecordedFrame> raw;
    PictureSize previous{0, 0};
    std::int32_t expected = 0;
    for (auto file = rawFiles.begin(); file != rawFiles.end(); ++file) {
        const std::u16string& name = file->second;
        if (file->first != expected) {
            Note(label + ": " + Show(name) + " and the raw files after it are not read: " +
                 (color ? "Color_Raw_" : "Depth_Raw_") + std::to_string(expected) + ".binary is missing");
            break;
        }
        const std::optional<std::uint64_t> size = SizeOf(directory / fs::path(name));
        if (!size) {
            Note(label + ": " + Show(name) + " cannot be read; it and the raw files after it are left out");
            break;
        }
        const bool last = std::next(file) == rawFiles.end();
        PictureSize picture{kDepthRawWidth, kDepthRawHeight};
        if (described) {
            picture = {described->width, described->height};
        } else if (color) {
            std::optional<PictureSize> guessed = GuessRawColorSize(*size, expected, last, previous);
            if (!guessed && !last) guessed = GuessRawColorSize(*size, expected, true, previous);
            if (!guessed) {
                Note(label + ": " + Show(name) + " holds no whole frame of a colour resolution; it and the raw files after it are left out");
                break;
            }
            picture = *guessed;
        }
        if (std::uint64_t{picture.width} * picture.height > (color ? kLargestPicture : kDepthRawValues)) break;
        const std::uint64_t bytes = FrameBytes(kind, picture.width, picture.height);
        if (*size % bytes != 0) Note(label + ": " + Show(name) + " ends in a part of a frame, which is left out");
        for (std::uint64_t k = 0; k < *size / bytes; ++k) {
            RecordedFrame frame;
            frame.file = name;
            frame.fileFormat = FrameFileFormat::Raw;
            frame.offset = k * bytes;
            frame.width = picture.width;
            frame.height = picture.height;
            frame.imageType = imageType;
            raw.push_back(std::move(frame));
        }
        previous = picture;
        ++expected;
    }

    // A run whose form changed on the panel holds both: the bitmaps keep the numbers in their names, and the raw
    // frames, in order, take the numbers between them.
    std::set<std::int64_t> taken;
    for (const RecordedFrame& frame : listed) taken.insert(frame.count);
    std::int64_t next = 1;
    for (RecordedFrame& frame : raw) {
        while (taken.count(next)) ++next;
        frame.count = next++;
        listed.push_back(std::move(frame));
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const RecordedFrame& a, const RecordedFrame& b) { return a.count < b.count; });
    (color ? colorFrames : depthFrames) = std::move(listed);
}

RecordedRunReader::RecordedRunReader(std::shared_ptr<const RecordedRun> run) : run(std::move(run)) {}

std::ifstream* RecordedRunReader::Open(const char16_t* kindFolder, const std::u16string& file, std::string* error)
{
    const std::u16string folderName(kindFolder);
    OpenFile& open = files[folderName == kSkeletonFolderName ? 0 : folderName == kColorFolderName ? 1 : 2];
    const std::u16string path = run->PathOf(kindFolder, file);
    if (open.path != path || !open.stream.is_open()) {
        open.stream.close();
        open.path.clear();
        open.stream.open(fs::path(path), std::ios::binary);
        if (!open.stream) {
            if (error) *error = Show(folderName) + "\\" + Show(file) + " cannot be opened";
            return nullptr;
        }
        open.path = path;
    }
    open.stream.clear();
    return &open.stream;
}

bool RecordedRunReader::ReadAt(const char16_t* kindFolder, const std::u16string& file, std::uint64_t offset,
                               void* bytes, std::size_t size, std::string* error)
{
    std::ifstream* stream = Open(kindFolder, file, error);
    if (!stream) return false;
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
    if (stream->gcount() == static_cast<std::streamsize>(size)) return true;
    if (error) *error = Show(std::u16string(kindFolder)) + "\\" + Show(file) + " ends before the frame at byte " + std::to_string(offset);
    return false;
}

bool RecordedRunReader::ReadPositions(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize], std::string* error)
{
    if (k >= run->SkeletonFrames()) {
        if (error) *error = "no skeleton frame " + std::to_string(k + 1);
        return false;
    }
    return ReadAt(kSkeletonFolderName, kJointPositionFileName, std::uint64_t{k} * kSkeletonRecordSize, record,
                  sizeof record, error);
}

bool RecordedRunReader::ReadOrientations(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize],
                                         std::string* error)
{
    if (k >= run->SkeletonFrames() || !run->HasOrientations()) {
        if (error) *error = "no orientations for skeleton frame " + std::to_string(k + 1);
        return false;
    }
    return ReadAt(kSkeletonFolderName, kJointOrientationFileName, std::uint64_t{k} * kSkeletonRecordSize, record,
                  sizeof record, error);
}

bool RecordedRunReader::ReadPicture(RecordedKind kind, std::size_t index, std::uint8_t* pixels, std::string* error)
{
    const std::vector<RecordedFrame>& frames = run->Frames(kind);
    const char16_t* kindFolder = kind == RecordedKind::Color ? kColorFolderName : kDepthFolderName;
    if (index >= frames.size()) {
        if (error) *error = "no frame " + std::to_string(index + 1);
        return false;
    }
    const RecordedFrame& frame = frames[index];
    const std::size_t bytes = std::size_t{frame.width} * frame.height * 4;
    if (frame.fileFormat == FrameFileFormat::Raw) {
        if (kind == RecordedKind::Depth) {
            if (error) *error = "Depth\\" + Show(frame.file) + " holds depth values, not pictures";
            return false;
        }
        return ReadAt(kindFolder, frame.file, frame.offset, pixels, bytes, error);
    }
    std::uint8_t headers[kBitmapHeaderSize];
    if (!ReadAt(kindFolder, frame.file, 0, headers, sizeof headers, error)) return false;
    const std::optional<BitmapInfo> info = ReadBitmapHeaders(headers, sizeof headers);
    if (!info || info->width != frame.width || info->height != frame.height) {
        if (error) {
            *error = Show(std::u16string(kindFolder)) + "\\" + Show(frame.file) + " is no longer a " +
                     std::to_string(frame.width) + " x " + std::to_string(frame.height) + " bitmap";
        }
        return false;
    }
    return ReadAt(kindFolder, frame.file, info->pixelOffset, pixels, bytes, error);
}

bool RecordedRunReader::ReadDepthValues(std::size_t index, std::uint16_t* millimetres, std::string* error)
{
    const std::vector<RecordedFrame>& frames = run->Frames(RecordedKind::Depth);
    if (index >= frames.size() || frames[index].fileFormat != FrameFileFormat::Raw) {
        if (error) *error = "no raw depth frame " + std::to_string(index + 1);
        return false;
    }
    const RecordedFrame& frame = frames[index];
    const std::size_t values = std::size_t{frame.width} * frame.height;
    if (!ReadAt(kDepthFolderName, frame.file, frame.offset, millimetres, values * 2, error)) return false;
    // Little-endian in the file whatever the host; each value is rebuilt from the two bytes it was read into.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(millimetres);
    for (std::size_t i = 0; i < values; ++i) {
        millimetres[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return true;
}
