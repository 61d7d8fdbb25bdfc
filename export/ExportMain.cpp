// pavoret-export's entry point: the arguments as UTF-8 (from the wide command line on Windows), then the command,
// with the runtime's depth-to-colour mapping for the video's overlay (the simulated runtime's, which the program
// records with).
#include "export/CommandLine.h"

#include "formats/Text.h"
#include "runtime/simulated/Scene.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool DepthToColorOfTheRuntime(std::int32_t x, std::int32_t y, std::uint16_t packedDepth, std::int32_t* colorX,
                              std::int32_t* colorY)
{
    return simulated::MapDepthToColor(640, 480, 640, 480, x, y, packedDepth, colorX, colorY);
}

}  // namespace

#ifdef _WIN32
#include <io.h>

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring wide = argv[i];
        arguments.push_back(Utf8FromUtf16(std::u16string(wide.begin(), wide.end())));
    }
    const bool terminal = _isatty(_fileno(stderr)) != 0;
    return exporting::ExportCommand(arguments, std::cout, std::cerr, terminal, DepthToColorOfTheRuntime);
}
#else
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return exporting::ExportCommand(arguments, std::cout, std::cerr, isatty(fileno(stderr)) != 0,
                                    DepthToColorOfTheRuntime);
}
#endif
