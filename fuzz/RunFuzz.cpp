#include "fuzz/RunFuzz.h"

#include "export/Exporter.h"
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RecordedRun.h"
#include "formats/RunManifest.h"
#include "recording/SkeletonBlocks.h"
#include "runtime/simulated/Replay.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Files of a run by their path in it ("Color/1_Color.bmp").
using WholeFiles = std::map<std::string, Bytes>;

// A file of a changed run: one of the whole run's as it is (linked from the whole run's folder, which saves copying
// megabytes of frames for every case), or changed bytes of its own.
struct RunFile {
    const Bytes* whole = nullptr;
    std::string origin;
    Bytes changed;
};
using RunFiles = std::map<std::string, RunFile>;

Bytes& Changed(RunFile& file)
{
    if (file.whole) {
        file.changed = *file.whole;
        file.whole = nullptr;
    }
    return file.changed;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Bitmap(std::uint32_t width, std::uint32_t height, int seed)
{
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(width, height, headers);
    Bytes file(headers, headers + sizeof headers);
    for (std::size_t i = 0; i < std::size_t{width} * height * 4; ++i) file.push_back(static_cast<std::uint8_t>(i * 13 + seed));
    return file;
}

// The run before any damage: three skeleton frames with one person, colour bitmaps and a raw colour frame, raw depth
// frames of two resolutions and a depth bitmap, both frame indexes with a background frame each, and the manifest.
WholeFiles WholeRun()
{
    WholeFiles files;
    Bytes positions, orientations, stamps;
    for (int k = 0; k < 3; ++k) {
        runtime::SkeletonData person{};
        for (int j = 0; j < runtime::kJointCount; ++j) {
            person.joints[j] = {0.05f * static_cast<float>(j) - 0.4f, 0.1f * static_cast<float>(k), 2.5f, 1.0f};
            person.jointStates[j] = j % 4 == 0 ? runtime::kJointInferred : runtime::kJointTracked;
        }
        std::uint8_t record[kSkeletonRecordSize] = {};
        FillPositionBlock(person, record + kSkeletonBlockSize);
        positions.insert(positions.end(), record, record + sizeof record);
        std::uint8_t bones[kSkeletonRecordSize] = {};
        for (int j = 0; j < kRecordedJointCount; ++j) FillBoneEntry(bones + kSkeletonBlockSize, j, {0, 0, 0, 1});
        orientations.insert(orientations.end(), bones, bones + sizeof bones);
        std::uint8_t stamp[kTimeStampRecordSize];
        FillTimeStampRecord(k + 1, 100u + static_cast<std::uint32_t>(k), 5000 + 33 * k, stamp);
        stamps.insert(stamps.end(), stamp, stamp + sizeof stamp);
    }
    files["Skel/Joint_Position.binary"] = positions;
    files["Skel/Joint_Orientation.binary"] = orientations;
    files["Skel/liTimeStamp.binary"] = stamps;

    files["Color/1_Color.bmp"] = Bitmap(16, 12, 1);
    files["Color/2_Color.bmp"] = Bitmap(16, 12, 2);
    files["Color/3_Color.bmp"] = Bitmap(16, 12, 3);
    Bytes raw(640 * 480 * 4);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i / 640);
    files["Color/Color_Raw_0.binary"] = raw;
    std::string colorIndex = FrameIndexHeader();
    colorIndex += FormatFrameIndexLine({"1_Color.bmp", 0, 100, 5000, 16, 12, FrameFileFormat::Bitmap, 1, false});
    colorIndex += FormatFrameIndexLine({"Color_Raw_0.binary", 0, 101, 5033, 640, 480, FrameFileFormat::Raw, 1, false});
    colorIndex += FormatFrameIndexLine({"3_Color.bmp", 0, 101, 5033, 16, 12, FrameFileFormat::Bitmap, 1, true});
    colorIndex += FormatFrameIndexLine({"2_Color.bmp", 0, 102, 5066, 16, 12, FrameFileFormat::Bitmap, 1, false});
    files["Color/Color_Index.csv"] = TextBytes(colorIndex);

    Bytes depth(2 * kDepthRawFrameSize);
    for (std::size_t i = 0; i < depth.size() / 2; ++i) {
        const auto mm = static_cast<std::uint16_t>(i % 7 == 0 ? 0 : 800 + i % 3000);
        depth[2 * i] = static_cast<std::uint8_t>(mm);
        depth[2 * i + 1] = static_cast<std::uint8_t>(mm >> 8);
    }
    files["Depth/Depth_Raw_0.binary"] = depth;
    files["Depth/1_depth.bmp"] = Bitmap(8, 6, 4);
    std::string depthIndex = FrameIndexHeader();
    depthIndex += FormatFrameIndexLine({"Depth_Raw_0.binary", 0, 100, 5000, 320, 240, FrameFileFormat::Raw, 0, false});
    depthIndex += FormatFrameIndexLine({"1_depth.bmp", 0, 100, 5000, 8, 6, FrameFileFormat::Bitmap, 0, true});
    depthIndex += FormatFrameIndexLine({"Depth_Raw_0.binary", 1, 101, 5033, 80, 60, FrameFileFormat::Raw, 0, false});
    files["Depth/Depth_Index.csv"] = TextBytes(depthIndex);

    RunManifest manifest;
    manifest.sensorId = "fuzz";
    manifest.started = "2026-12-23T23:35:40Z";
    manifest.ended = "2026-12-23T23:36:00Z";
    manifest.complete = true;
    manifest.tiltDegrees = 4;
    manifest.skeleton = {true, "Skel", "", 0, 0, 0, 3, 0, 0, ""};
    manifest.color = {true, "Color", "raw", 1, 640, 480, 3, 0, 0, ""};
    manifest.depth = {true, "Depth", "raw", 0, 320, 240, 2, 0, 0, ""};
    files["Run.json"] = TextBytes(FormatRunManifest(manifest));
    return files;
}

// The fuzz input, read a piece at a time; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint32_t Word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    // A number below `bound` (which is at least 1).
    std::size_t Below(std::size_t bound) { return bound <= 256 ? Byte() % bound : Word() % bound; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

bool IsText(const std::string& path)
{
    return path.size() > 4 && (path.compare(path.size() - 4, 4, ".csv") == 0 || path.compare(path.size() - 5, 5, ".json") == 0);
}

// Where a change goes: the headers and first records hold most of what the readers decide on.
std::size_t Place(Input& in, const Bytes& file)
{
    if (file.empty()) return 0;
    return in.Byte() % 2 == 0 ? in.Below(std::min<std::size_t>(file.size(), 64)) : in.Below(file.size());
}

// Values at the edges of what the fields hold, as 64-bit little-endian patterns.
constexpr std::uint64_t kAwkward[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull,
                                      640, 480, 1280, 960, 0xFFFFFE20 /* -480 */, 1ull << 62, ~0ull << 62, ~0ull,
                                      0x7FF0000000000000ull /* infinity */, 0x7FC00000 /* a float NaN */};
// Numbers and words for the text files: overflows, signs, fractions, sizes no sensor has, values of another type.
const char* const kAwkwardText[] = {"0", "-1", "2147483648", "4294967295", "4294967296", "18446744073709551616",
                                    "1e320", "-0", "640", "1280", "99999999999999999999", "0.5", "1e-320", "NaN",
                                    "", "+1", "0x10", "307201", "true", "false", "null", "\"640\""};
// Bytes that text readers must survive: not UTF-8, field and line separators, quotes.
const char* const kAwkwardBytes[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", ",", "\r\n", "\n", "\"", "\\u0000", "\0", "{"};
// Other names for a file of the run: other numbers, other cases, names that are no frame file's.
const char* const kOtherNames[] = {"Color/Color_Raw_1.binary", "Color/COLOR_RAW_0.BINARY", "Color/01_Color.bmp",
                                   "Color/7_Color.bmp", "Color/9223372036854775807_Color.bmp", "Depth/Depth_Raw_3.binary",
                                   "Depth/2_depth.bmp", "Depth/Depth_Raw_0.binary.part", "Skel/liTimeStamp.binary",
                                   "Color/Color_Index.csv", "Depth/Depth_Index.csv", "Run.json", "run.JSON"};

// One change of the run, as the input says.
void Mutate(Input& in, RunFiles& files)
{
    if (files.empty()) return;
    auto chosen = files.begin();
    std::advance(chosen, static_cast<std::ptrdiff_t>(in.Below(files.size())));
    const bool text = IsText(chosen->first);
    const std::uint8_t change = in.Byte() % 10;
    if (change == 7) {  // gone
        files.erase(chosen);
        return;
    }
    if (change == 8) {  // renamed
        const std::string name = kOtherNames[in.Below(std::size(kOtherNames))];
        RunFile moved = std::move(chosen->second);
        files.erase(chosen);
        files[name] = std::move(moved);
        return;
    }
    Bytes& file = Changed(chosen->second);
    switch (change) {
    case 0:  // flip bits
        if (!file.empty()) file[Place(in, file)] ^= static_cast<std::uint8_t>(in.Byte() | 1);
        break;
    case 1: {  // an awkward value over 1 to 8 bytes
        const std::uint64_t value = kAwkward[in.Below(std::size(kAwkward))];
        const std::size_t at = Place(in, file);
        const std::size_t count = 1 + in.Below(8);
        for (std::size_t i = 0; i < count && at + i < file.size(); ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
    }
    case 2: {  // cut short: anywhere, or near a record's end
        const std::size_t cut = in.Byte() % 2 == 0 ? in.Below(file.size() + 1)
                                                   : file.size() - std::min(file.size(), in.Below(64));
        file.resize(cut);
        break;
    }
    case 3: {  // lengthened: repeated bytes, or a copy of the file's start
        const std::size_t extra = in.Below(4096);
        if (in.Byte() % 2 == 0) {
            file.resize(file.size() + extra, in.Byte());
        } else {
            const Bytes start(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(extra, file.size())));
            file.insert(file.end(), start.begin(), start.end());
        }
        break;
    }
    case 4: {  // a number or a word of a text file replaced; sometimes the next one too (a width and its height)
        if (!text) break;
        std::vector<std::pair<std::size_t, std::size_t>> tokens;
        const auto isNumber = [](std::uint8_t c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '-'; };
        for (std::size_t i = 0; i < file.size();) {
            std::size_t end = i;
            if (file[i] >= '0' && file[i] <= '9') {
                while (end < file.size() && isNumber(file[end])) ++end;
            } else {
                for (const char* word : {"true", "false", "null"}) {
                    const std::size_t length = std::strlen(word);
                    if (file.size() - i >= length && std::memcmp(&file[i], word, length) == 0) end = i + length;
                }
            }
            if (end == i) {
                ++i;
                continue;
            }
            tokens.emplace_back(i, end - i);
            i = end;
        }
        if (tokens.empty()) break;
        std::size_t first = in.Below(tokens.size());
        const std::size_t count = in.Byte() % 3 == 0 ? 2 : 1;
        const std::string value = kAwkwardText[in.Below(std::size(kAwkwardText))];
        // From the last to the first, so that the earlier places stay where they are.
        for (std::size_t k = std::min(first + count, tokens.size()); k-- > first;) {
            const auto [at, length] = tokens[k];
            file.erase(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + length));
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), value.begin(), value.end());
        }
        break;
    }
    case 5: {  // awkward bytes put in
        const std::size_t which = in.Below(std::size(kAwkwardBytes));
        const std::string bytes = which == 8 ? std::string(1, '\0') : std::string(kAwkwardBytes[which]);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(Place(in, file)), bytes.begin(), bytes.end());
        break;
    }
    case 6: {  // a stretch taken out
        const std::size_t at = Place(in, file);
        const std::size_t length = std::min(file.size() - at, in.Below(256));
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
    }
    default: {  // a line of a text file repeated somewhere else
        if (!text || file.empty()) break;
        const std::size_t from = Place(in, file);
        const auto begin = std::find(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), '\n');
        if (begin == file.end()) break;
        const auto end = std::find(begin + 1, file.end(), '\n');
        const Bytes line(begin + 1, end == file.end() ? end : end + 1);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(Place(in, file)), line.begin(), line.end());
        break;
    }
    }
}

bool WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// The run into `folder`: changed files written, the others linked from the whole run in `whole` (or copied where
// the file system has no links).
bool WriteRun(const fs::path& folder, const fs::path& whole, const RunFiles& files)
{
    for (const auto& [name, file] : files) {
        const fs::path path = folder / fs::u8path(name);
        if (!file.whole) {
            if (!WriteFile(path, file.changed)) return false;
            continue;
        }
        std::error_code failure;
        fs::create_directories(path.parent_path(), failure);
        fs::create_hard_link(whole / fs::u8path(file.origin), path, failure);
        if (failure && !fs::copy_file(whole / fs::u8path(file.origin), path, failure)) return false;
    }
    return true;
}

// Every file under `folder` with its size, to see that nothing was written among the recorded files.
std::map<std::string, std::uintmax_t> Listing(const fs::path& folder)
{
    std::map<std::string, std::uintmax_t> listing;
    std::error_code failure;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        std::error_code size;
        listing[it->path().string()] = it->is_regular_file(size) ? it->file_size(size) : 0;
    }
    return listing;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads every frame the run lists, as the replay and the program's own checks do.
std::string ReadEveryFrame(const std::shared_ptr<const RecordedRun>& run)
{
    RecordedRunReader reader(run);
    std::string error;
    const auto failed = [&](bool ok, const char* what) {
        return ok || !error.empty() ? std::string() : std::string(what) + " failed without saying why";
    };
    for (std::size_t k = 0; k < run->SkeletonFrames(); ++k) {
        std::uint8_t record[kSkeletonRecordSize];
        error.clear();
        if (std::string fault = failed(reader.ReadPositions(k, record, &error), "ReadPositions"); !fault.empty()) return fault;
        error.clear();
        const bool read = reader.ReadOrientations(k, record, &error);
        if (run->HasOrientations()) {
            if (std::string fault = failed(read, "ReadOrientations"); !fault.empty()) return fault;
        }
    }
    Bytes pixels;
    std::vector<std::uint16_t> values;
    for (const FrameKind kind : {FrameKind::Color, FrameKind::Depth}) {
        const std::vector<RunFrame>& frames = run->Frames(kind);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const RunFrame& frame = frames[i];
            if (frame.width == 0 || frame.height == 0) return "a listed frame has no size";
            error.clear();
            if (kind == FrameKind::Depth && frame.fileFormat == FrameFileFormat::Raw) {
                if (std::uint64_t{frame.width} * frame.height > kDepthRawValues) return "a raw depth frame larger than its file's frames";
                values.assign(std::size_t{frame.width} * frame.height, 0);
                if (std::string fault = failed(reader.ReadDepthValues(i, values.data(), &error), "ReadDepthValues"); !fault.empty()) return fault;
            } else {
                pixels.assign(std::size_t{frame.width} * frame.height * 4, 0);
                if (std::string fault = failed(reader.ReadPicture(kind, i, pixels.data(), &error), "ReadPicture"); !fault.empty()) return fault;
            }
        }
    }
    return {};
}

std::string Export(Input& in, const fs::path& run, const fs::path& out, CaseResult* result)
{
    exporting::ExportOptions options;
    options.runFolder = run.string();
    options.outFolder = out.string();
    // The kinds as the input says; the colour pictures and the point clouds, the slowest to write, in one case of
    // sixteen and of eight.
    const std::uint8_t kinds = in.Byte();
    options.skeleton = (kinds & 1) != 0;
    options.depth = (kinds & 2) != 0;
    options.cloud = (kinds & 0x1C) == 0x1C;
    options.color = (kinds & 0xE0) == 0xE0 && (kinds & 2) != 0;
    // The motion files in one case of four, the video (without its overlay, which needs the runtime's mapping) in
    // one of sixteen.
    const std::uint8_t others = in.Byte();
    options.c3d = options.trc = options.bvh = (others & 3) == 3;
    options.video = (others & 0x3C) == 0x3C;
    if (!options.skeleton && !options.depth && !options.cloud && !options.color && !options.c3d && !options.video) {
        options.skeleton = true;
    }
    options.jobs = 1 + in.Byte() % 2;
    options.quiet = in.Byte() % 2 == 0;
    const std::map<std::string, std::uintmax_t> before = Listing(run);
    std::ostringstream said, problems;
    result->exportCode = exporting::RunExport(options, said, problems);
    if (Listing(run) != before) return "the export changed the run's folder";
    if (result->exportCode != exporting::kExitSuccess && result->exportCode != exporting::kExitFailure) {
        return "the export ended with " + std::to_string(result->exportCode) + ": " + problems.str();
    }
    const std::string summary = ReadAll(out / "export.json");
    const nlohmann::json json = nlohmann::json::parse(summary, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("complete") || !json["complete"].is_boolean()) {
        return "export.json is missing or not JSON (exit code " + std::to_string(result->exportCode) + "): " + problems.str();
    }
    const bool complete = json["complete"].get<bool>();
    if (complete != (result->exportCode == exporting::kExitSuccess)) {
        return "export.json says complete: " + std::string(complete ? "true" : "false") + " and the exit code is " +
               std::to_string(result->exportCode);
    }
    if (result->exportCode == exporting::kExitFailure && problems.str().empty()) return "exit code 1 with nothing said";
    return {};
}

}  // namespace

CaseResult RunFuzzCase(const std::uint8_t* data, std::size_t size, const fs::path& scratch)
{
    static const WholeFiles whole = WholeRun();
    // The whole run is written once for each scratch folder this process uses.
    static std::mutex writtenMutex;
    static std::set<fs::path> written;
    CaseResult result;
    const fs::path wholeFolder = scratch / "whole";
    std::unique_lock<std::mutex> lock(writtenMutex);
    if (written.count(scratch) == 0) {
        std::error_code ignored;
        fs::remove_all(wholeFolder, ignored);
        for (const auto& [name, bytes] : whole) {
            if (!WriteFile(wholeFolder / fs::u8path(name), bytes)) {
                result.fault = "the whole run could not be written into " + wholeFolder.string();
                return result;
            }
        }
        written.insert(scratch);
    }
    lock.unlock();
    Input in(data, size);
    RunFiles files;
    for (const auto& [name, bytes] : whole) files[name] = RunFile{&bytes, name, {}};
    const std::size_t changes = 1 + in.Byte() % 4;
    for (std::size_t i = 0; i < changes; ++i) Mutate(in, files);

    const fs::path run = scratch / "run";
    const fs::path out = scratch / "out";
    std::error_code ignored;
    fs::remove_all(run, ignored);
    fs::remove_all(out, ignored);
    if (!WriteRun(run, wholeFolder, files)) {
        result.fault = "the run could not be written into " + run.string();
        return result;
    }

    // No reader lets an exception out: one that does is a fault like any other.
    const char* reader = "RecordedRun";
    try {
        std::string error;
        const std::shared_ptr<const RecordedRun> recorded = RecordedRun::Open(run.u16string(), &error);
        result.opened = recorded != nullptr;
        if (!recorded && error.empty()) result.fault = "RecordedRun::Open refused the run without saying why";
        if (recorded && result.fault.empty()) result.fault = ReadEveryFrame(recorded);

        reader = "ReplayRun::Load";
        error.clear();
        const std::shared_ptr<const simulated::ReplayRun> replay = simulated::ReplayRun::Load(run.u16string(), &error);
        if (!replay && error.empty() && result.fault.empty()) result.fault = "ReplayRun::Load refused the run without saying why";

        reader = "the exporter";
        if (result.fault.empty()) result.fault = Export(in, run, out, &result);
    } catch (const std::exception& failure) {
        result.fault = std::string(reader) + " let an exception out: " + failure.what();
    }
    return result;
}

}  // namespace fuzz
