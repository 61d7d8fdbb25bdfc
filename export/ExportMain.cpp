// pavoret-export's entry point: the arguments as UTF-8 (from the wide command line on Windows), then the command.
#include "export/CommandLine.h"

#include "formats/Text.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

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
    return exporting::ExportCommand(arguments, std::cout, std::cerr, terminal);
}
#else
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return exporting::ExportCommand(arguments, std::cout, std::cerr, isatty(fileno(stderr)) != 0);
}
#endif
