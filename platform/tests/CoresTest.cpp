// The cores a process may use follow its affinity: a thread narrowed to one core, then to two, counts one, then two.
#include "platform/Cores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

namespace {

TEST(CoresTest, TheCountFollowsTheAffinity)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), platform::UsableCores());
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    }
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (std::size_t n = 0; n < 2 && n < allowed.size(); ++n) {
        CPU_SET(allowed[n], &narrowed);
        ASSERT_EQ(0, sched_setaffinity(0, sizeof narrowed, &narrowed));
        EXPECT_EQ(n + 1, platform::UsableCores());
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}

}  // namespace
