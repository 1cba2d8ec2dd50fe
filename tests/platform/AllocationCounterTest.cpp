#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using vesmar::test::AllocationCounter;

TEST (AllocationCounter, CountsOnlyThisThreadAndOnlyWhileAlive)
{
    auto before = std::make_unique<int> (1); // not counted: no counter yet
    AllocationCounter allocations;
    EXPECT_EQ (allocations.count(), 0u);

    std::thread other (
        []
        {
            std::vector<int> v (100);
            (void) v;
        });
    other.join(); // the thread object's own state is allocated here, so measure afresh
    AllocationCounter fresh;
    std::thread quiet (
        []
        {
            std::vector<int> v (100);
            (void) v;
        });
    const auto afterSpawn = fresh.count();
    quiet.join();
    EXPECT_EQ (fresh.count(), afterSpawn); // the other thread's vector is not ours

    std::vector<int> mine (10);
    EXPECT_EQ (fresh.count(), afterSpawn + 1);
}
