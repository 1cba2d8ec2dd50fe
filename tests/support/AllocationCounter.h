#pragma once

#include <cstddef>

namespace vesmar::test
{
// Counts heap allocations made through operator new on the calling thread for
// as long as it lives, so a test can prove a path allocates nothing:
//
//     AllocationCounter allocations;
//     track.reset();
//     EXPECT_EQ(allocations.count(), 0u);
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace vesmar::test
