// The markers of a replayed run, for its timeline: the session's "Markers.csv" (formats/Markers.h) lies in the
// session's folder, which holds one run folder per sensor, so it is looked for in the folder above the run's and,
// for a run folder copied on its own, in the run's folder itself. Of its frame columns ("SENSOR:KIND") the one of the
// run's sensor and of the timeline's kind gives each marker's frame: the sensor is the one the run's Run.json names,
// else the one the run folder is named after, else the only sensor the file has.
//
// Portable; reads a few small files, on whichever thread asks (the sensor window's, when it opens).
#pragma once

#include "runtime/Playback.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panels {

struct ReplayMarker {
    // The marker's frame: its place on the timeline and its recorded number.
    runtime::PlaybackFrame frame;
    // UTF-8, as it was given.
    std::string text;
};

struct RunMarkers {
    // In the order they were set.
    std::vector<ReplayMarker> markers;
    // Where they were read from; empty when no markers file was found.
    std::u16string file;
    // Why some or all of them are not shown (a damaged line, no column for the run's sensor); empty when nothing is
    // wrong.
    std::string problem;
};

// The frame of a recorded frame number on the timeline (Playback::FindFrameNumber); false when the run has none.
using FindFrame = std::function<bool(std::uint32_t frameNumber, runtime::PlaybackFrame* frame)>;

// The markers of the run in `runFolder` whose timeline counts frames of `timeline`. Markers whose frame the run does
// not hold (the stream had no frame, or the frame was not recorded) are left out and said in `problem`.
RunMarkers ReadRunMarkers(const std::u16string& runFolder, runtime::PlaybackTimeline timeline, const FindFrame& find);

}  // namespace panels
