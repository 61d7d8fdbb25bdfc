// The skeleton files of a run as motion files for biomechanics tools: skeleton.c3d (every person's joints as
// labelled points), skeleton.trc (the same as OpenSim's marker trajectories) and skeleton_P<n>.bvh (one animated
// hierarchy per person). A person is named by the skeleton slot the sensor keeps them in while tracked: slot 0 is
// P1, slot 1 P2, ..., the same names as skeleton.csv's `person` column. Every file has one sample per frame step
// of the run: frames the program never got (gaps in the sensor's frame numbers) are steps without points in the C3D
// and TRC files and repeat the pose before them in the BVH files, so that time stays true.
//
// Coordinates are right-handed with y up, in millimetres (C3D, TRC) or centimetres (BVH): X is the recorded x
// negated (the sensor's left), Y the recorded y, Z the recorded z (away from the sensor).
//
// Portable; one worker thread runs an export. It reads the skeleton files twice, a chunk at a time: once to learn
// the people, the rate and the bone lengths, once to write.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace exporting {

struct MotionKinds {
    bool c3d = false;
    bool trc = false;
    bool bvh = false;
    bool Any() const { return c3d || trc || bvh; }
};

struct MotionInput {
    // The run's skeleton folder as it is named there, and its three files (the positions are required).
    std::string folderName;
    std::filesystem::path positions;
    std::optional<std::filesystem::path> orientations;
    std::optional<std::filesystem::path> timeStamps;
    // The records to export, [begin, end), counted from 0.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct MotionProblem {
    // Relative to the run folder, with '/'; empty for the export as a whole.
    std::string file;
    std::optional<std::uint64_t> offset;
    std::string message;
};

struct MotionOutcome {
    // export.json's entries, by kind ("c3d", "trc", "bvh").
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    std::vector<MotionProblem> problems;
    std::vector<std::string> warnings;
    // A file that could not be written: its name and the reason. The export stops there.
    std::string writeFailure;
};

// The file names.
constexpr char kC3dName[] = "skeleton.c3d";
constexpr char kTrcName[] = "skeleton.trc";
std::string BvhName(int slot);

// `recordsDone` grows by the records of each pass, for the progress bar (two passes: 2 x (end - begin)).
MotionOutcome ExportMotion(const MotionInput& input, const MotionKinds& kinds, const std::filesystem::path& output,
                           const std::atomic<bool>& stop, std::atomic<std::uint64_t>& recordsDone);

}  // namespace exporting
