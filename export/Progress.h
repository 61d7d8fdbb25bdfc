// The progress bar that the exporter redraws on standard error while it works (a terminal only):
//
//   1234/9000 frames [=======>                      ] 412 frames/s, 19 s left
//
// Portable and stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

// The line for `done` of `total` frames after `seconds`, without a line end. Rate and time left appear once there
// is a rate to tell.
std::string ProgressLine(std::uint64_t done, std::uint64_t total, double seconds);
