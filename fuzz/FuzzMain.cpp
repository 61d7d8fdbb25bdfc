// The readers' fuzz cases as a libFuzzer target (scripts/fuzz.sh builds and runs it with clang): the same
// RunFuzzCase as the seeded test, driven by the inputs libFuzzer finds. A case whose readers misbehave stops it.
#include "fuzz/RunFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("pavoret-readers-fuzzer-" + std::to_string(getpid()));
    const fuzz::CaseResult result = fuzz::RunFuzzCase(data, size, scratch);
    if (!result.fault.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", result.fault.c_str());
        std::abort();
    }
    return 0;
}
