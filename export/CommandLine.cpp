/*
 * Turns the command line into ExportOptions, runs the export and gives back the process's exit
 * status. CLI11 handles the flags, the folders and the help text, while the frame range arrives as
 * plain text and is taken apart here afterwards. Checks that involve more than one option follow
 * the parsing, so RunExport is reached only with a command line that passed them all. Messages
 * about a bad command line go to err, requested help to out.
 */
#include "export/CommandLine.h"

#include "export/Exporter.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <exception>
#include <ostream>

namespace exporting {
namespace {

// Accepts the text only if it is a number from end to end: "12a" stops at the a and is refused,
// and so are an empty text, a sign, a leading blank and a number too large for 64 bits.
bool ParseCount(const std::string& text, std::uint64_t* value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && stop == end;
}

// "FIRST:LAST", either side may be left out ("100:" to the end, ":50" from the first); frames count from 1.
bool ParseFrames(const std::string& text, ExportOptions* options, std::string* error)
{
    // Exactly one colon is required. A lone ":" passes and leaves both ends at their defaults.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        *error = "--frames takes FIRST:LAST, for example 100:400, 100: or :400";
        return false;
    }
    const std::string first = text.substr(0, colon);
    const std::string last = text.substr(colon + 1);
    std::uint64_t value = 0;
    if (!first.empty()) {
        if (!ParseCount(first, &value) || value == 0) {
            *error = "--frames: FIRST must be a frame number from 1, not \"" + first + "\"";
            return false;
        }
        options->firstFrame = value;
    }
    if (!last.empty()) {
        // FIRST has been stored by now, so the comparison sees it: "400:100" is refused, "100:100"
        // selects one frame.
        if (!ParseCount(last, &value) || value < options->firstFrame) {
            *error = "--frames: LAST must be a frame number no smaller than FIRST, not \"" + last + "\"";
            return false;
        }
        options->lastFrame = value;
    }
    return true;
}

}  // namespace

// Expects the arguments without the program's name. Usage errors return kExitUsage before any
// export begins, and an exception thrown by the export becomes kExitFailure.
int ExportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal,
                  const DepthToColor& depthToColor)
{
    ExportOptions options;
    options.depthToColor = depthToColor;
    std::string frames;
    CLI::App app("Exports a run recorded by Pavoret into CSV, PNG and PLY files, and on request into C3D, TRC and "
                 "BVH motion files and a video. With no kind named, the skeleton table and the colour and depth "
                 "pictures the run holds are exported; point clouds only with --cloud.",
                 "pavoret-export");
    // The same options on every platform: a path such as /data/run is never taken for an option.
    app.allow_windows_style_options(false);
    app.add_option("RUN_FOLDER", options.runFolder, "the run's base folder, which holds Skel, Color and Depth")
        ->required();
    app.add_option("OUT_FOLDER", options.outFolder, "the folder to write into (made if missing)")->required();
    app.add_flag("--skeleton", options.skeleton, "skeleton.csv: a row per frame, slot and tracked or inferred joint");
    app.add_flag("--color", options.color, "color/NNNNNN.png: 8-bit RGB pictures");
    app.add_flag("--depth", options.depth, "depth/NNNNNN.png: 16-bit pictures of millimetres");
    app.add_flag("--cloud", options.cloud, "cloud/NNNNNN.ply: point clouds in metres (about 3.7 MB a frame)");
    app.add_flag("--c3d", options.c3d, "skeleton.c3d: every person's joints as labelled points, in millimetres");
    app.add_flag("--trc", options.trc, "skeleton.trc: the same as OpenSim marker trajectories");
    app.add_flag("--bvh", options.bvh, "skeleton_P1.bvh, ...: one animated hierarchy per person");
    app.add_flag("--video", options.video, "color.avi: the colour frames as a Motion-JPEG video at the recorded rate");
    app.add_flag("--overlay", options.overlay, "the video shows the skeletons over the pictures, as the view does");
    // Kept as text, because the range has its own syntax; ParseFrames reads it once the other
    // options are in.
    app.add_option("--frames", frames, "only frames FIRST to LAST of each kind, counted from 1")->type_name("FIRST:LAST");
    app.add_option("--jobs", options.jobs, "worker threads (default: one per core the process may use)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--quiet", options.quiet, "no progress bar and no summary");
    app.footer("Exit status: 0 when everything was exported, 1 when an input is damaged or missing, the run did not "
               "finish, or an output could not be written (whatever could be read is exported), 2 for a command line "
               "that cannot be used.");

    // CLI11 takes a vector of arguments from its back, so it has to be handed over reversed: RUN,
    // OUT, --c3d goes in as --c3d, OUT, RUN. In the given order the two folders would be swapped.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // The request for help is thrown as an exception derived from ParseError, so its handler
        // must come first; otherwise asking for help would end as a usage error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& failure) {
        err << "pavoret-export: " << failure.what() << "\n" << app.help();
        return kExitUsage;
    }
    std::string error;
    // An empty text counts as no range at all, and the options keep their defaults.
    if (!frames.empty() && !ParseFrames(frames, &options, &error)) {
        err << "pavoret-export: " << error << "\n";
        return kExitUsage;
    }
    if (options.overlay && !options.video) {
        err << "pavoret-export: --overlay draws on the video: it needs --video\n";
        return kExitUsage;
    }
    // The progress bar is meant for a terminal; with err sent to a file or a pipe it stays off
    // even without --quiet.
    options.progress = errIsTerminal && !options.quiet;
    try {
        return RunExport(options, out, err);
    } catch (const std::exception& failure) {
        // What no file's contents should cause (the system refused memory or a folder): said, never an abort.
        err << "pavoret-export: the export stopped: " << failure.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace exporting
