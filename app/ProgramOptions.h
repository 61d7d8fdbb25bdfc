// The program's command line. Started without arguments, the program does what it always did; the options add
// capabilities of their own:
//
//   pavoret.exe [--osc HOST:PORT]
//
//   --osc HOST:PORT   every tracked skeleton of every sensor also goes to HOST:PORT over UDP as OSC messages
//                     (live/SkeletonOsc.h says what they hold)
//
// Portable; the main thread, before the console starts.
#pragma once

#include "live/SkeletonOsc.h"

#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    std::optional<live::OscTarget> osc;
};

constexpr int kProgramExitUsage = 2;

struct ParsedCommandLine {
    // The program goes on with `options`; otherwise it ends at once with `exitCode`, showing `message` (the help,
    // or what is wrong with the command line, and the help).
    bool run = true;
    int exitCode = 0;
    std::string message;
    ProgramOptions options;
};

// `arguments` without the program's name, in UTF-8.
ParsedCommandLine ParseProgramCommandLine(const std::vector<std::string>& arguments);
