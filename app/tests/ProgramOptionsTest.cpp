// The program's command line: none at all runs the program as it always ran; --osc takes a HOST:PORT and refuses
// anything else, and any other argument, with a message and exit status 2.
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

namespace {

// Feeds a table of argument lists to ParseProgramCommandLine and checks each result's run flag,
// exit status, message and OSC target against its row.
TEST(ProgramOptionsTest, NoArgumentsRunTheProgramAsBeforeAndOscTakesOnlyAHostAndAPort)
{
    struct Case {
        std::vector<std::string> arguments;
        bool run;
        int exitCode;
        // Null means the row expects no OSC target at all; port is then not compared.
        const char* host;
        int port;
        // Only a fragment the message must contain, so an empty string matches whatever message
        // comes back.
        const char* message;
    };
    // "[::1]:7000" must yield host "::1" without its brackets. "--help" also stops the run, but
    // with status 0 rather than kProgramExitUsage.
    const Case cases[] = {
        {{}, true, 0, nullptr, 0, ""},
        {{"--osc", "127.0.0.1:9000"}, true, 0, "127.0.0.1", 9000, ""},
        {{"--osc=localhost:57120"}, true, 0, "localhost", 57120, ""},
        {{"--osc", "[::1]:7000"}, true, 0, "::1", 7000, ""},
        {{"--osc", "127.0.0.1"}, false, kProgramExitUsage, nullptr, 0, "--osc: \"127.0.0.1\" is not HOST:PORT"},
        {{"--osc", "host:70000"}, false, kProgramExitUsage, nullptr, 0, "port from 1 to 65535"},
        {{"--osc"}, false, kProgramExitUsage, nullptr, 0, "--osc"},
        {{"--record"}, false, kProgramExitUsage, nullptr, 0, "--record"},
        {{"C:\\KinectData"}, false, kProgramExitUsage, nullptr, 0, "C:\\KinectData"},
        {{"--help"}, false, 0, nullptr, 0, "--osc HOST:PORT"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseProgramCommandLine(c.arguments);
        // The empty row has no arguments[0] to label failures with.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(c.run, parsed.run) << shown << ": " << parsed.message;
        EXPECT_EQ(c.exitCode, parsed.exitCode) << shown;
        EXPECT_NE(std::string::npos, parsed.message.find(c.message)) << shown << ": " << parsed.message;
        if (c.host) {
            // ASSERT, because the next lines dereference osc; a failure here also skips the
            // remaining rows.
            ASSERT_TRUE(parsed.options.osc) << shown;
            EXPECT_EQ(c.host, parsed.options.osc->host);
            EXPECT_EQ(c.port, parsed.options.osc->port);
        } else {
            EXPECT_FALSE(parsed.options.osc) << shown;
        }
    }
}

}  // namespace
