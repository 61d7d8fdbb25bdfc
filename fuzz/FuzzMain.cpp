// The readers' fuzz cases as a libFuzzer target (scripts/fuzz.sh builds and runs it with clang): the same
// RunFuzzCase as the seeded test, driven by the inputs libFuzzer finds. A case whose readers misbehave stops it.
#include "fuzz/RunFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// The folder the cases are written into, removed when the fuzzer ends.
struct Scratch {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pavoret-readers-fuzzer-" + std::to_string(getpid()));
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch scratch;
    const fuzz::CaseResult result = fuzz::RunFuzzCase(data, size, scratch.folder);
    if (!result.fault.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", result.fault.c_str());
        std::abort();
    }
    return 0;
}
