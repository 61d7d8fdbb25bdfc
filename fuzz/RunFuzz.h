// Damaged, hostile and unfinished runs for the readers: a small run made with the recorder's own layout code
// (skeleton records, bitmap headers, raw frames, frame index lines, the run manifest), changed as the bytes of one
// fuzz input say (bits flipped, bytes set to awkward values, files cut short or lengthened, numbers in the text
// files replaced, names changed, files removed), written to a folder, then read by everything that reads runs:
// RecordedRun and its reader, pavoret-export, and the replaying runtime's loader.
//
// A case ends in a result or in an error that says what is wrong; anything else (a crash, a sanitizer's report, an
// export that calls itself complete while it reports problems) is a fault of the readers. The seeded test drives
// RunFuzzCase with random inputs; a libFuzzer build (FuzzMain.cpp) drives it with inputs of its own.
//
// Portable; several threads at once, each with a scratch folder of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

struct CaseResult {
    // Empty when every reader ended as it should; else what went wrong, for the failure message.
    std::string fault;
    // What the readers made of the run, to show that cases differ: the run opened, the export's exit code.
    bool opened = false;
    int exportCode = -1;
};

// Writes the run that `data` describes into `scratch` (made if missing, emptied first) and reads it back.
CaseResult RunFuzzCase(const std::uint8_t* data, std::size_t size, const std::filesystem::path& scratch);

}  // namespace fuzz
