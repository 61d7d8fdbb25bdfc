/*
 * Works out which frames an image folder holds, and where each one lies, from file names, file
 * sizes and the index text, without opening a file. Without an index, ListRunFrames orders the
 * files by the numbers in their names and cuts raw files into frames of equal size. With one, it
 * checks each parsed line against the folder and uses file order only for what follows a damaged
 * line. Helpers add what they reject to the problems and warnings of one shared RunFrameList and
 * carry on. ReadBitmapFrame is the later step: it checks a bitmap's bytes against the frame that
 * was listed.
 */
#include "formats/RunFrames.h"

#include "formats/FileLayouts.h"
#include "formats/Text.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace {

// The last resort for raw frames whose size nothing tells; ListRunFrames adds a warning when raw
// files depend on it.
constexpr FrameSize kDefaultFrameSize = {640, 480};
// The sizes of the sensor's colour and depth pictures, smallest first.
constexpr FrameSize kColorSizes[] = {{640, 480}, {1280, 960}};
constexpr FrameSize kDepthSizes[] = {{80, 60}, {320, 240}, {640, 480}};

// The array is taken by reference so that its length is part of the type. Width and height must
// match in that order: 480 x 640 is not 640 x 480.
template <std::size_t N>
bool OneOf(const FrameSize (&sizes)[N], FrameSize size)
{
    for (const FrameSize& s : sizes) {
        if (s.width == size.width && s.height == size.height) return true;
    }
    return false;
}

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// through untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return lowered;
}

// The fixed text before and after the number in a file name format such as "%s\Color_Raw_%ld.binary".
struct NamePattern {
    // Both parts are stored in lower case, so a name must be lowered before it is compared with
    // them.
    std::string prefix;
    std::string suffix;
};

// The format must contain "%ld". "%s\Color_Raw_%ld.binary" loses its first 3 characters and gives
// the prefix "color_raw_" and the suffix ".binary".
NamePattern PatternOf(const char16_t* format)
{
    const std::string text = Utf8FromUtf16(format);
    const std::size_t start = text.find("%s\\") == 0 ? 3 : 0;
    const std::size_t number = text.find("%ld");
    return {Lowered(text.substr(start, number - start)), Lowered(text.substr(number + 3))};
}

// The number between the pattern's prefix and suffix, written as the recorder writes numbers (no sign, no leading
// zero).
std::optional<std::int64_t> NumberIn(const std::string& lowered, const NamePattern& pattern)
{
    // Demands at least one character between the two parts. It also keeps the subtractions below
    // from wrapping and stops prefix and suffix from sharing characters in a short name.
    if (lowered.size() <= pattern.prefix.size() + pattern.suffix.size()) return std::nullopt;
    if (lowered.compare(0, pattern.prefix.size(), pattern.prefix) != 0) return std::nullopt;
    if (lowered.compare(lowered.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0) {
        return std::nullopt;
    }
    const std::string digits =
        lowered.substr(pattern.prefix.size(), lowered.size() - pattern.prefix.size() - pattern.suffix.size());
    // Eighteen digits always fit in 64 signed bits, so the loop needs no overflow test. "0" is
    // accepted and "007" is not, which leaves each number a single spelling.
    if (digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A depth frame takes the same room in its file whatever its picture size. A colour frame takes 4
// bytes per pixel: 1,228,800 for 640 x 480 and 4,915,200 for 1280 x 960.
std::uint64_t RawFrameBytes(FrameKind kind, FrameSize size)
{
    return kind == FrameKind::Depth ? kDepthRawFrameSize : std::uint64_t{size.width} * size.height * 4;
}

std::string SizeText(FrameSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

const char* KindName(FrameKind kind) { return kind == FrameKind::Color ? "colour" : "depth"; }

// Made for messages, so it keeps the format's own capitals. Number 3 in "%s\Color_Raw_%ld.binary"
// gives "Color_Raw_3.binary"; a format without a backslash would lose nothing.
std::string RawFileName(FrameKind kind, std::int64_t number)
{
    std::string name = Utf8FromUtf16(kind == FrameKind::Color ? kColorRawNameFormat : kDepthRawNameFormat);
    name.erase(0, name.find('\\') + 1);
    return name.replace(name.find("%ld"), 3, std::to_string(number));
}

// A size with a zero in it counts as not known, the same as no size at all.
bool Known(const std::optional<FrameSize>& size) { return size && size->width > 0 && size->height > 0; }

struct NumberedFile {
    std::int64_t number;
    // Points into the caller's folder listing, which must stay unchanged while these lists are in
    // use.
    const FolderFile* file;
};

// The kind's bitmaps and raw files, each in the order of their numbers.
struct FrameFiles {
    std::vector<NumberedFile> bitmaps;
    std::vector<NumberedFile> raws;
};

// Files whose names fit neither pattern, such as the index itself, are passed over silently.
// Sorting by value puts 10 after 9, where sorting by name would put it before 2.
FrameFiles FindFrameFiles(FrameKind kind, const std::vector<FolderFile>& folder)
{
    FrameFiles files;
    for (const FolderFile& file : folder) {
        const std::optional<FrameFileName> name = ParseFrameFileName(kind, file.name);
        if (!name) continue;
        (name->fileFormat == FrameFileFormat::Bitmap ? files.bitmaps : files.raws).push_back({name->number, &file});
    }
    const auto byNumber = [](const NumberedFile& a, const NumberedFile& b) { return a.number < b.number; };
    std::sort(files.bitmaps.begin(), files.bitmaps.end(), byNumber);
    std::sort(files.raws.begin(), files.raws.end(), byNumber);
    return files;
}

// The size of the colour frames in raw files that no index describes: a raw file that is followed by the next one
// was full, so its size divided by its frame count is the frame size.
std::optional<FrameSize> InferColorRawSize(const std::vector<NumberedFile>& raws)
{
    for (std::size_t i = 0; i + 1 < raws.size(); ++i) {
        // Without its direct successor a file may be only partly full, so it proves nothing. The
        // second test keeps the number within what the conversion below can hold.
        if (raws[i + 1].number != raws[i].number + 1 || raws[i].number > INT32_MAX) continue;
        const auto frames = static_cast<std::uint64_t>(RawFramesInFile(static_cast<std::int32_t>(raws[i].number)));
        if (raws[i].file->size % frames != 0) continue;
        for (FrameSize size : kColorSizes) {
            // Only an exact match with a sensor size counts. If a file is meant to hold 10 frames
            // and has 12,288,000 bytes, each takes 1,228,800, which is 640 x 480.
            if (raws[i].file->size / frames == RawFrameBytes(FrameKind::Color, size)) return size;
        }
    }
    return std::nullopt;
}

// Whether a bitmap file can hold a frame: no larger than the headers and the largest picture taken (a larger one
// would be read whole into memory for nothing). Noted as a problem when not.
bool BitmapFileFits(const FolderFile& file, RunFrameList* list)
{
    constexpr std::uint64_t kLargestFile = kBitmapHeaderSize + kLargestBitmapPixels * 4;
    if (file.size <= kLargestFile) return true;
    // The offset given is that of the first byte beyond the limit.
    list->problems.push_back({file.name, kLargestFile,
                              "the file is larger than any frame's bitmap (" + std::to_string(file.size) + " bytes)"});
    return false;
}

// Every frame of the folder in file order. `rawSize`: the picture size of the raw frames.
std::vector<RunFrame> FileOrderFrames(FrameKind kind, const FrameFiles& files, FrameSize rawSize, RunFrameList* list)
{
    std::vector<RunFrame> frames;
    // Width and height are not filled in here, because only the bitmap's headers know them;
    // RecordedRun::ReadImages reads those later.
    for (const NumberedFile& bitmap : files.bitmaps) {
        if (!BitmapFileFits(*bitmap.file, list)) continue;
        RunFrame frame;
        frame.file = bitmap.file->name;
        frame.fileFormat = FrameFileFormat::Bitmap;
        frame.size = bitmap.file->size;
        frames.push_back(frame);
    }
    // Used as a divisor below, so `rawSize` must not be empty. The sizes ListRunFrames passes are
    // sensor sizes or the default.
    const std::uint64_t bytes = RawFrameBytes(kind, rawSize);
    // Raw files are expected to count up from 0, so a folder that starts at number 2 is reported
    // as lacking 0 and 1.
    std::int64_t expected = 0;
    for (const NumberedFile& raw : files.raws) {
        if (raw.number > expected) {
            const std::string first = RawFileName(kind, expected);
            // Expecting 3 and finding 4 names one missing file; finding 6 names the range from 3
            // to 5. The warning does not stop the listing: the frames that exist are joined across
            // the gap.
            list->warnings.push_back(
                raw.number == expected + 1
                    ? first + " is missing: the frames it held are not there"
                    : first + " to " + RawFileName(kind, raw.number - 1) + " are missing: the frames they held are not there");
        }
        expected = raw.number + 1;
        const std::uint64_t whole = raw.file->size / bytes;
        for (std::uint64_t i = 0; i < whole; ++i) {
            RunFrame frame;
            frame.file = raw.file->name;
            frame.fileFormat = FrameFileFormat::Raw;
            // Frames lie back to back from the start of the file, so the third 640 x 480 colour
            // frame begins at byte 2,457,600.
            frame.offset = i * bytes;
            frame.size = bytes;
            frame.width = rawSize.width;
            frame.height = rawSize.height;
            frames.push_back(frame);
        }
        // The cut frame is reported but not listed. A file of 3,000,000 bytes with frames of
        // 1,228,800 gives 2 frames and a problem at byte 2,457,600, with 542,400 bytes left over.
        if (raw.file->size % bytes != 0) {
            list->problems.push_back({raw.file->name, whole * bytes,
                                      "the file ends within a frame (" + std::to_string(raw.file->size % bytes) +
                                          " of its " + std::to_string(bytes) + " bytes)"});
        }
    }
    // The loops above have already put the bitmaps first; this only tells the reader that the
    // order is a guess.
    if (!files.bitmaps.empty() && !files.raws.empty()) {
        list->warnings.push_back(std::string("the ") + KindName(kind) +
                                 " folder holds bitmaps and raw files and no index says their order: the bitmaps are "
                                 "taken first");
    }
    return frames;
}

// The byte offset of every line of the text: element n - 1 for line n.
std::vector<std::uint64_t> LineOffsets(std::string_view text)
{
    std::vector<std::uint64_t> offsets = {0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        offsets.push_back(at + 1);
    }
    return offsets;
}

// One index line as a frame, checked against the folder; false (with the problem noted) when it cannot be used.
bool FrameOfIndexLine(FrameKind kind, const FrameIndexLine& line, std::size_t lineNumber, std::uint64_t lineOffset,
                      const std::map<std::string, const FolderFile*>& byName, RunFrame* frame, RunFrameList* list)
{
    const std::string where = FrameIndexFileName(kind) + " line " + std::to_string(lineNumber);
    // The keys of `byName` are in lower case, so the index may spell a name with other capitals
    // than the folder does.
    const auto found = byName.find(Lowered(line.file));
    if (found == byName.end()) {
        list->problems.push_back({line.file, 0, "listed in " + where + " but not in the folder"});
        return false;
    }
    const FolderFile& file = *found->second;
    // Takes the folder's spelling rather than the line's. The file can then be opened where case
    // matters, and ListRunFrames can find the same frame again among those in file order.
    frame->file = file.name;
    frame->fileFormat = line.fileFormat;
    frame->width = line.width;
    frame->height = line.height;
    frame->frameNumber = line.frameNumber;
    frame->timeStampMs = line.timeStampMs;
    frame->imageType = line.imageType;
    frame->background = line.background;
    frame->indexLine = lineNumber;
    // A bitmap says its own size, which must agree with the line's; a raw frame has nothing but the line's.
    const FrameSize size{line.width, line.height};
    const bool raw = line.fileFormat == FrameFileFormat::Raw;
    // Raw frames must have a sensor's size, since nothing in the file could contradict the line. A
    // bitmap may have any size without a zero, because a width of 0 later means that no size was
    // given.
    if (raw ? !SensorFrameSize(kind, size) : line.width == 0 || line.height == 0) {
        list->problems.push_back({FrameIndexFileName(kind), lineOffset,
                                  where + ": a " + (raw ? "raw " : "") + KindName(kind) + " frame of " + SizeText(size) +
                                      " cannot be" + (raw ? " (a sensor's are " + SensorFrameSizes(kind) + ")" : "")});
        return false;
    }
    if (line.fileFormat == FrameFileFormat::Bitmap) {
        // For a bitmap the frame is the whole file. Its headers are not looked at here, only its
        // length.
        frame->size = file.size;
        return BitmapFileFits(file, list);
    }
    frame->size = RawFrameBytes(kind, {line.width, line.height});
    // The line's index counts frames within its own file. Index 2 of 640 x 480 colour starts at
    // 2,457,600 and needs a file of at least 3,686,400 bytes.
    frame->offset = std::uint64_t{line.index} * frame->size;
    if (frame->offset + frame->size > file.size) {
        // The reported place never lies beyond the file: for that same frame, a file of 2,000,000
        // bytes is reported at 2,000,000 and one of 3,000,000 at 2,457,600.
        list->problems.push_back({file.name, std::min(frame->offset, file.size),
                                  "the file ends before the end of frame " + std::to_string(line.index) +
                                      " of the file, listed in " + where});
        return false;
    }
    return true;
}

}  // namespace

bool SensorFrameSize(FrameKind kind, FrameSize size)
{
    return kind == FrameKind::Color ? OneOf(kColorSizes, size) : OneOf(kDepthSizes, size);
}

std::string SensorFrameSizes(FrameKind kind)
{
    // A generic lambda, because the colour and depth arrays differ in length and so in type. The
    // depth sizes come out as "80 x 60, 320 x 240 or 640 x 480".
    const auto list = [](const auto& sizes) {
        std::string text;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            if (i > 0) text += i + 1 == std::size(sizes) ? " or " : ", ";
            text += SizeText(sizes[i]);
        }
        return text;
    };
    return kind == FrameKind::Color ? list(kColorSizes) : list(kDepthSizes);
}

std::string FrameIndexFileName(FrameKind kind)
{
    return Utf8FromUtf16(kind == FrameKind::Color ? kColorIndexFileName : kDepthIndexFileName);
}

// Only the patterns of the given kind are tried, so a depth file lying in the colour folder is not
// taken for a frame.
std::optional<FrameFileName> ParseFrameFileName(FrameKind kind, std::string_view name)
{
    // Static, so the formats are taken apart once and not again for each file of a folder.
    static const NamePattern colorBitmap = PatternOf(kColorBitmapNameFormat);
    static const NamePattern colorRaw = PatternOf(kColorRawNameFormat);
    static const NamePattern depthBitmap = PatternOf(kDepthBitmapNameFormat);
    static const NamePattern depthRaw = PatternOf(kDepthRawNameFormat);
    const std::string lowered = Lowered(name);
    const bool color = kind == FrameKind::Color;
    if (const auto number = NumberIn(lowered, color ? colorBitmap : depthBitmap)) {
        return FrameFileName{FrameFileFormat::Bitmap, *number};
    }
    if (const auto number = NumberIn(lowered, color ? colorRaw : depthRaw)) {
        return FrameFileName{FrameFileFormat::Raw, *number};
    }
    return std::nullopt;
}

// A null `indexText` means there is no index, while an empty text is parsed as one. `folder` must
// outlive the call only, since the frames copy the names they need.
RunFrameList ListRunFrames(FrameKind kind, const std::vector<FolderFile>& folder, const std::string* indexText,
                           std::optional<FrameSize> recordedSize)
{
    RunFrameList list;
    const FrameFiles files = FindFrameFiles(kind, folder);

    // The size of raw frames in file order, where no index line gives it.
    if (Known(recordedSize) && !SensorFrameSize(kind, *recordedSize)) {
        list.warnings.push_back(std::string("the run manifest's ") + KindName(kind) + " frame size, " +
                                SizeText(*recordedSize) + ", is no sensor's (" + SensorFrameSizes(kind) +
                                "): it is not used");
        // Forgotten here so that the choice below cannot fall back on it. A size with a zero
        // raises no warning and is passed over by Known.
        recordedSize.reset();
    }
    // Tries the index, the manifest, the colour files' own lengths and then the default, in that
    // order. Depth cannot be inferred from lengths, because its raw frames take equal room at each
    // picture size. A call may add a warning, so each path calls it once.
    auto fileOrderSize = [&](std::optional<FrameSize> fromIndex) {
        if (Known(fromIndex)) return *fromIndex;
        if (Known(recordedSize)) return *recordedSize;
        if (kind == FrameKind::Color) {
            if (const std::optional<FrameSize> inferred = InferColorRawSize(files.raws)) return *inferred;
        }
        // Bitmaps do not use this size, so a folder without raw files gets no warning about it.
        if (!files.raws.empty()) {
            list.warnings.push_back(std::string("the ") + KindName(kind) +
                                    " frame size is recorded nowhere (no index, no run manifest): the raw frames are "
                                    "taken as " +
                                    SizeText(kDefaultFrameSize));
        }
        return kDefaultFrameSize;
    };

    if (!indexText) {
        list.frames = FileOrderFrames(kind, files, fileOrderSize(std::nullopt), &list);
        return list;
    }

    std::map<std::string, const FolderFile*> byName;
    // emplace keeps the first entry, so of two names that differ only in capitals the one listed
    // first is used.
    for (const FolderFile& file : folder) byName.emplace(Lowered(file.name), &file);
    const FrameIndex index = ParseFrameIndex(*indexText);
    const std::vector<std::uint64_t> lineOffsets = LineOffsets(*indexText);
    std::optional<FrameSize> lastRawSize;
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        RunFrame frame;
        if (!FrameOfIndexLine(kind, index.lines[i], i + 2, lineOffsets[i + 1], byName, &frame, &list)) continue;
        // Remembered for the frames after a damaged line, which most likely have the size of the
        // last raw frame before it.
        if (frame.fileFormat == FrameFileFormat::Raw) lastRawSize = FrameSize{frame.width, frame.height};
        list.frames.push_back(std::move(frame));
    }
    list.indexed = !list.frames.empty();
    // Line numbers start at 1, so 0 means undamaged. A sound index has the last word: files it
    // does not mention are left out.
    if (index.damagedLine == 0) return list;

    // Turns the line number into an element, 3 into 2 for example; min keeps a number beyond the
    // last line inside the list.
    list.problems.push_back({FrameIndexFileName(kind), lineOffsets[std::min(index.damagedLine, lineOffsets.size()) - 1],
                             "line " + std::to_string(index.damagedLine) + ": " + index.damage});
    // The frames written after the index was cut: those that follow the last listed one in file order.
    const std::vector<RunFrame> ordered = FileOrderFrames(kind, files, fileOrderSize(lastRawSize), &list);
    // If no line before the damage was usable, this stays 0 and the whole folder is taken in file
    // order.
    std::size_t next = 0;
    if (!list.frames.empty()) {
        const RunFrame& last = list.frames.back();
        const auto found = std::find_if(ordered.begin(), ordered.end(), [&](const RunFrame& f) {
            // The offset tells apart the raw frames of one file; for bitmaps the name alone
            // decides.
            return f.file == last.file && f.offset == last.offset;
        });
        // An index line may name a file that fits neither name pattern, and such a file has no
        // place in file order. The frames already listed are kept.
        if (found == ordered.end()) {
            list.warnings.push_back("frames after the damaged line of " + FrameIndexFileName(kind) +
                                    " cannot be placed and are left out");
            return list;
        }
        // Continues just behind the match, so the last indexed frame is not listed twice. With 12
        // frames in file order and the match at 8, the 3 frames from 9 on are added.
        next = static_cast<std::size_t>(found - ordered.begin()) + 1;
    }
    if (next < ordered.size()) {
        list.warnings.push_back(std::to_string(ordered.size() - next) + " " + KindName(kind) +
                                " frames after the damaged line of " + FrameIndexFileName(kind) +
                                " are taken in file order, without frame numbers or time stamps");
    }
    list.frames.insert(list.frames.end(), ordered.begin() + static_cast<std::ptrdiff_t>(next), ordered.end());
    return list;
}

// The result points into `bytes` and copies nothing, so the buffer must stay alive and unchanged
// while the picture is used. `problem` may be null.
std::optional<BitmapFrame> ReadBitmapFrame(const RunFrame& frame, const std::uint8_t* bytes, std::size_t size,
                                           RunFrameProblem* problem)
{
    // Returns nullopt, so each check below can report its reason and leave in one statement.
    auto fail = [&](std::uint64_t offset, std::string message) {
        if (problem) *problem = {frame.file, offset, std::move(message)};
        return std::nullopt;
    };
    const std::optional<BitmapInfo> info = ReadBitmapHeaders(bytes, size);
    if (!info) {
        return fail(0, size < kBitmapHeaderSize ? "the file ends within the bitmap's headers"
                                                : "not a top-down 32-bit bitmap as the recorder writes them");
    }
    // Multiplied in 64 bits, and tested before the end of the picture is computed from the same
    // numbers.
    if (std::uint64_t{info->width} * info->height > kLargestBitmapPixels) {
        return fail(18, "the bitmap is " + SizeText({info->width, info->height}) + ", larger than any frame");
    }
    const std::uint64_t end = info->pixelOffset + std::uint64_t{info->width} * info->height * 4;
    // Bytes after the picture are tolerated; missing ones are not. With a pixel offset of 54, a
    // 640 x 480 picture ends at 1,228,854, and a file one byte shorter is refused.
    if (end > size) {
        return fail(size, "the file ends within the picture (" + std::to_string(size) + " of " + std::to_string(end) +
                              " bytes)");
    }
    // A width of 0 means that the frame was listed without a size, so there is nothing to compare.
    // Otherwise a difference is refused, because callers size their buffers from the listed frame.
    if (frame.width != 0 && (frame.width != info->width || frame.height != info->height)) {
        return fail(18, "the bitmap is " + SizeText({info->width, info->height}) + ", its index line says " +
                            SizeText({frame.width, frame.height}));
    }
    return BitmapFrame{bytes + info->pixelOffset, info->width, info->height};
}
