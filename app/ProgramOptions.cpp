/*
 * Turns the argument words into options to run with, or into a message and exit code to end with.
 * CLI11 reports help and bad input by throwing; the OSC target text is parsed after it.
 */
#include "app/ProgramOptions.h"

#include <CLI/CLI.hpp>

ParsedCommandLine ParseProgramCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    std::string osc;
    CLI::App app("Pavoret: shows and records what first-generation depth sensors see.", "pavoret");
    app.allow_windows_style_options(false);
    app.add_option("--osc", osc, "send every tracked skeleton of every sensor over UDP as OSC messages")
        ->type_name("HOST:PORT");
    // CLI11's vector overload of parse takes its words from the back, so they go in last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // exitCode stays 0, because asking for help is no error.
        parsed.run = false;
        parsed.message = app.help();
        return parsed;
    } catch (const CLI::ParseError& failure) {
        parsed.run = false;
        parsed.exitCode = kProgramExitUsage;
        parsed.message = std::string("pavoret: ") + failure.what() + "\n" + app.help();
        return parsed;
    }
    if (app.count("--osc") > 0) {
        std::string error;
        parsed.options.osc = live::ParseOscTarget(osc, &error);
        if (!parsed.options.osc) {
            parsed.run = false;
            parsed.exitCode = kProgramExitUsage;
            parsed.message = "pavoret: --osc: " + error + "\n";
        }
    }
    return parsed;
}
