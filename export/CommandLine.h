// The command line of pavoret-export, the same on every platform:
//
//   pavoret-export RUN_FOLDER OUT_FOLDER [--skeleton] [--color] [--depth] [--cloud] [--c3d] [--trc] [--bvh]
//                  [--video [--overlay]] [--frames FIRST:LAST] [--jobs N] [--quiet]
//
// Portable; the program's main thread.
#pragma once

#include "export/Exporter.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace exporting {

// `arguments` without the program's name, in UTF-8. `errIsTerminal`: standard error shows on a terminal, which
// gets the progress bar. `depthToColor`: the runtime's mapping for the video's skeleton overlay. Returns the exit
// code (kExitUsage for a command line that cannot be used).
int ExportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal,
                  const DepthToColor& depthToColor = {});

}  // namespace exporting
