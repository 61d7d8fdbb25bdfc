// Writes a session's "Markers.csv" (formats/Markers.h) as markers are decided: the header when the file is made,
// then each line as it comes, straight to the operating system, so that a crash loses no marker already written.
//
// Threads: one thread at a time (the one that takes the decided lines from the MarkerBook).
#pragma once

#include "formats/Markers.h"
#include "platform/File.h"

#include <string>
#include <vector>

namespace session {

class MarkersFile {
public:
    MarkersFile() = default;
    // Creates the file at `path` (replacing one of that name) with its header. False when it cannot.
    [[nodiscard]] bool Create(const std::u16string& path, const std::vector<std::string>& frameColumns);
    bool IsOpen() const { return file.IsOpen(); }
    // Appends the lines; false when the file is not open or a write failed (the disk is full, for example).
    [[nodiscard]] bool Append(const std::vector<MarkerLine>& lines);
    [[nodiscard]] bool Close();

private:
    platform::OutputFile file;
};

}  // namespace session
