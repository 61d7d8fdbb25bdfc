// One recorded run exported into the files researchers open: the skeleton files as one CSV table, colour frames as
// 8-bit RGB PNG pictures, depth frames as 16-bit PNG pictures of millimetres (or 8-bit pictures where only the
// depth display images were recorded), depth frames as PLY point clouds, and export.json, the list of what was
// written. What cannot be read is reported with its file and byte offset, and everything else is still exported.
//
// Threads: the calling thread plans the export, draws the progress bar and writes export.json; worker threads (one
// per core that the process may run on, or as many as asked) convert the frames, each frame into files of its own,
// and the skeleton table.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace exporting {

constexpr int kExitSuccess = 0;
// A damaged or missing input, a run that did not finish, or an output that could not be written: the message says
// which.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Where a pixel of a 640 x 480 depth picture with its packed depth (millimetres shifted left by 3) lies in the
// 640 x 480 colour picture, as the sensor runtime maps them for the colour view; false when it cannot say. The
// program's entry point, which chooses the runtime, supplies it.
using DepthToColor = std::function<bool(std::int32_t depthX, std::int32_t depthY, std::uint16_t packedDepth,
                                        std::int32_t* colorX, std::int32_t* colorY)>;

struct ExportOptions {
    // UTF-8 paths.
    std::string runFolder;
    std::string outFolder;
    // The kinds asked for; none means the skeleton table and the pictures of every kind the run holds.
    bool skeleton = false;
    bool color = false;
    bool depth = false;
    bool cloud = false;
    // The motion files (MotionExport.h) and the colour video (ColorVideo.h), only when asked for.
    bool c3d = false;
    bool trc = false;
    bool bvh = false;
    bool video = false;
    // The video shows the skeletons over the pictures, placed in the colour picture by `depthToColor` (by their
    // depth pixel when there is none).
    bool overlay = false;
    DepthToColor depthToColor;
    // The frames of each kind to export, counted from 1 in the order of the run.
    std::uint64_t firstFrame = 1;
    std::optional<std::uint64_t> lastFrame;
    // Worker threads; 0 means one per core that the process may run on.
    unsigned jobs = 0;
    // Draw the progress bar on `err` (a terminal).
    bool progress = false;
    // No summary on `out`.
    bool quiet = false;
    // An export that may write more bytes than this says so on `out` before it starts (unless quiet).
    std::uint64_t largeOutput = 1000ull * 1000 * 1000;
};

// Returns the exit code. Problems and warnings go to `err`, the summary of what was written to `out`.
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace exporting
