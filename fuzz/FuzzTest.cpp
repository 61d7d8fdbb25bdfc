// The seeded run of the readers' fuzz cases (RunFuzz.h): a few thousand damaged runs, each read by RecordedRun, the
// exporter and the replay's loader, under the sanitizers of the native tree. Every case must end in a result or an
// error. The seed and the number of cases are printed; PAVORET_FUZZ_SEED and PAVORET_FUZZ_CASES change them, and a
// failing case is printed as its input bytes, for the libFuzzer build (FuzzMain.cpp) or a rerun with the same seed.
#include "fuzz/RunFuzz.h"
#include "platform/Cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::uint64_t Setting(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : otherwise;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

TEST(ReadersFuzzTest, EveryDamagedRunEndsInAResultOrAnError)
{
    const std::uint64_t seed = Setting("PAVORET_FUZZ_SEED", 1);
    const std::uint64_t cases = Setting("PAVORET_FUZZ_CASES", 3000);
    // The cases are made from the seed in turn, then shared out: the same cases and results on any machine.
    const unsigned workers = std::min(4u, platform::UsableCores());
    const fs::path scratch = fs::temp_directory_path() / ("pavoret-readers-fuzz-" + std::to_string(seed));
    std::printf("fuzz: seed %llu, %llu cases (PAVORET_FUZZ_SEED, PAVORET_FUZZ_CASES), %u at a time; a case that "
                "crashes leaves its input as %s/N/input\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(cases), workers,
                scratch.string().c_str());
    std::mt19937_64 random(seed);
    std::vector<std::vector<std::uint8_t>> inputs(cases);
    for (std::vector<std::uint8_t>& input : inputs) {
        input.resize(8 + random() % 88);
        for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    }

    std::vector<fuzz::CaseResult> results(cases);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            const fs::path folder = scratch / std::to_string(w);
            fs::create_directories(folder);
            for (std::size_t n = next++; n < cases && !failed; n = next++) {
                // A case that crashes the test leaves its input behind for scripts/fuzz.sh to run again.
                std::ofstream(folder / "input", std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(inputs[n].data()), static_cast<std::streamsize>(inputs[n].size()));
                results[n] = fuzz::RunFuzzCase(inputs[n].data(), inputs[n].size(), folder);
                if (!results[n].fault.empty()) failed = true;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::uint64_t opened = 0, exported = 0, refused = 0;
    for (std::size_t n = 0; n < cases; ++n) {
        ASSERT_EQ("", results[n].fault) << "case " << n << " of seed " << seed << ", input " << Hex(inputs[n]);
        opened += results[n].opened;
        exported += results[n].exportCode == 0;
        refused += results[n].exportCode == 1;
    }
    std::printf("fuzz: %llu cases: %llu runs opened, exports complete %llu, incomplete %llu\n",
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(opened),
                static_cast<unsigned long long>(exported), static_cast<unsigned long long>(refused));
    // Both outcomes occur: the cases reach the readers' checks and get past them.
    EXPECT_GT(exported, 0u);
    EXPECT_GT(refused, 0u);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

}  // namespace
