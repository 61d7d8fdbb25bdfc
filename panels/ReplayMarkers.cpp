/*
 * Finds the markers file that belongs to a run folder and turns its lines into markers placed on
 * the run's timeline. ReadRunMarkers reads the file whole, has it parsed, picks the one frame
 * column that fits the run and the timeline, and passes each recorded number to the caller's
 * lookup. Failures are not thrown on purpose but end up as a text in the result, next to whatever
 * markers could still be placed. A run without a markers file gives an empty result and no text.
 */
#include "panels/ReplayMarkers.h"

#include "formats/Markers.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

namespace panels {
namespace {

namespace fs = std::filesystem;

// Markers files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kLargestMarkersFile = 64u << 20;

// An empty file gives an empty string, not nothing, so callers can tell it from one that is
// missing, too large or not a regular file.
std::optional<std::string> ReadSmallFile(const fs::path& path)
{
    // With an error code the file system queries report failure through it or their result instead
    // of throwing.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kLargestMarkersFile) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return text;
}

// The name serves both to build the wanted column name and in the message shown to the user. Any
// value other than colour or depth ends up as "skeleton".
const char* KindName(runtime::PlaybackTimeline timeline)
{
    switch (timeline) {
    case runtime::PlaybackTimeline::Color: return "color";
    case runtime::PlaybackTimeline::Depth: return "depth";
    case runtime::PlaybackTimeline::Skeleton: break;
    }
    return "skeleton";
}

// The sensor part of a "SENSOR:KIND" column (a sensor id may itself hold colons: the kind follows the last one).
std::string SensorOf(const std::string& column)
{
    // Searching from the end turns "a:b:depth" into "a:b"; a search from the start would cut it to
    // "a".
    const std::size_t colon = column.rfind(':');
    return colon == std::string::npos ? std::string() : column.substr(0, colon);
}

// A manifest that is missing, does not parse or names no sensor gives nothing, and ColumnOf then
// goes on to the folder's name.
std::optional<std::string> RecordingSensor(const fs::path& runFolder)
{
    const std::optional<std::string> text = ReadSmallFile(runFolder / fs::path(std::u16string(kRunManifestFileName)));
    if (!text) return std::nullopt;
    std::string ignored;
    const std::optional<RunManifest> manifest = ParseRunManifest(*text, &ignored);
    if (!manifest || manifest->sensorId.empty()) return std::nullopt;
    return manifest->sensorId;
}

// The frame column of the run's sensor and kind; nothing when the file has none that is clearly the run's.
std::optional<std::size_t> ColumnOf(const std::vector<std::string>& columns, const fs::path& runFolder,
                                    runtime::PlaybackTimeline timeline)
{
    // A set, so that the colour, depth and skeleton columns of one sensor count as a single
    // sensor.
    std::set<std::string> sensors;
    for (const std::string& column : columns) sensors.insert(SensorOf(column));
    // The order is the precedence: an earlier candidate wins when several have a matching column.
    std::vector<std::string> candidates;
    if (const std::optional<std::string> recording = RecordingSensor(runFolder)) candidates.push_back(*recording);
    candidates.push_back(Utf8FromUtf16(runFolder.filename().u16string()));
    // With two or more sensors in the file, picking one here would be a guess and could show
    // another sensor's frames.
    if (sensors.size() == 1) candidates.push_back(*sensors.begin());
    // A candidate that has no column of the wanted kind is passed over, not treated as a failure.
    for (const std::string& sensor : candidates) {
        const std::string wanted = MarkerFrameColumn(sensor, KindName(timeline));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == wanted) return i;
        }
    }
    return std::nullopt;
}

}  // namespace

RunMarkers ReadRunMarkers(const std::u16string& runFolderText, runtime::PlaybackTimeline timeline, const FindFrame& find)
{
    RunMarkers result;
    fs::path runFolder = fs::path(runFolderText);
    // A path ending in a separator has an empty file name; "runs/A/" becomes "runs/A" here, so
    // that the parent folder and the folder name used below are the right ones.
    if (!runFolder.has_filename()) runFolder = runFolder.parent_path();
    const fs::path markersName = fs::path(std::u16string(kMarkersFileName));
    std::optional<std::string> text;
    for (const fs::path& folder : {runFolder.parent_path(), runFolder}) {
        // A bare relative name such as "A" has no parent path.
        if (folder.empty()) continue;
        text = ReadSmallFile(folder / markersName);
        if (text) {
            result.file = (folder / markersName).u16string();
            break;
        }
    }
    if (!text) return result;

    const MarkerTable table = ParseMarkers(*text);
    const std::string fileName = Utf8FromUtf16(kMarkersFileName);
    // Damage in the first line leaves no markers at all, while damage further down keeps those
    // read before it.
    if (table.damagedLine == 1) {
        result.problem = fileName + " cannot be read: " + table.damage;
        return result;
    }
    // The index found here is used on each line's frames, so these must follow the order of the
    // table's frame columns.
    const std::optional<std::size_t> column = ColumnOf(table.frameColumns, runFolder, timeline);
    if (!column) {
        result.problem = fileName + " has no " + KindName(timeline) + " column for this run's sensor";
        return result;
    }
    std::size_t missing = 0;
    for (const MarkerLine& line : table.lines) {
        ReplayMarker marker;
        marker.text = line.text;
        const std::optional<std::uint32_t>& number = line.frames[*column];
        // The lookup runs only when the line has a number in this column, and it fills in the
        // marker's frame.
        if (!number || !find(*number, &marker.frame)) {
            ++missing;
            continue;
        }
        result.markers.push_back(std::move(marker));
    }
    // There is room for one message, and a damaged line takes precedence over the count of missing
    // frames.
    if (table.damagedLine != 0) {
        result.problem = fileName + " line " + std::to_string(table.damagedLine) + " cannot be read (" + table.damage +
                         "); the markers after it are not shown";
    } else if (missing > 0) {
        result.problem = std::to_string(missing) + (missing == 1 ? " marker is" : " markers are") +
                         " not shown: their frames are not in this run";
    }
    return result;
}

}  // namespace panels
