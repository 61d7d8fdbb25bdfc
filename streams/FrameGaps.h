// The frames of one stream that the program never got: gaps in the frame numbers that the runtime gave the frames
// it handed over. Each stream notes every frame it takes, whatever it then does with it, so the recorder can tell
// how many frames a run missed.
//
// Portable. Thread: the sensor window thread.
#pragma once

#include <cstdint>

class FrameGaps {
public:
    void Note(std::uint32_t frameNumber)
    {
        // Numbers that do not rise (a runtime that starts counting again) open no gap.
        if (seen && frameNumber > last) missed += frameNumber - last - 1;
        last = frameNumber;
        seen = true;
    }
    std::uint64_t Missed() const { return missed; }

private:
    std::uint64_t missed = 0;
    std::uint32_t last = 0;
    bool seen = false;
};
