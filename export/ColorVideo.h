// The colour frames of a run as one video, color.avi: Motion-JPEG in an AVI file (MjpegAvi.h) at the recorded rate,
// one video frame per colour frame, and each frame the program never got (a gap in the sensor's frame numbers)
// filled by repeating the frame before it, so that the video's time is the run's; export.json lists them. With the
// overlay, every frame shows the skeletons of the skeleton frame nearest to it in time, drawn as the colour view
// draws them. Background frames are not part of the stream and stay out.
//
// The video takes the size of its first frame; a frame of another size is scaled to it.
//
// Portable. The calling worker writes the file; the pictures of a stretch of frames are converted and encoded by
// `jobs` threads at once.
#pragma once

#include "export/Exporter.h"
#include "export/MotionExport.h"
#include "formats/RunFrames.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace exporting {

constexpr char kVideoName[] = "color.avi";

struct VideoInput {
    std::filesystem::path colorFolder;
    std::string colorFolderName;
    // In the run's order; the frame's position in the run is kept for the messages.
    std::vector<RunFrame> frames;
    bool overlay = false;
    // For the overlay: the run's skeleton files (the positions and their time stamps).
    std::string skeletonFolderName;
    std::optional<std::filesystem::path> positions;
    std::optional<std::filesystem::path> timeStamps;
    std::uint64_t skeletonRecords = 0;
    DepthToColor depthToColor;
    unsigned jobs = 1;
};

struct VideoOutcome {
    nlohmann::ordered_json kind;
    std::vector<MotionProblem> problems;
    std::vector<std::string> warnings;
    std::string writeFailure;
};

VideoOutcome ExportColorVideo(const VideoInput& input, const std::filesystem::path& output,
                              const std::atomic<bool>& stop, std::atomic<std::uint64_t>& framesDone);

}  // namespace exporting
