#include "image/processors.hpp"

#include <sched.h>

#include <gtest/gtest.h>

namespace cinlume {
namespace {

// The count follows the affinity mask, as `taskset -c 0` sets it, not the machine.
TEST(UsableProcessors, FollowTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&all)));

    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned pinned = usable_processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(pinned, 1u);
}

// Within a mask of one processor there is no other to move to: the thread stays where it may run.
TEST(ThreadProcessors, StayWithinTheProcessMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    const int here = current_processor();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    ThreadProcessors::of_this_thread().avoid(here);
    cpu_set_t after;
    CPU_ZERO(&after);
    const int got = sched_getaffinity(0, sizeof(after), &after);
    const int now = current_processor();
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    ASSERT_EQ(got, 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &one));
    EXPECT_EQ(now, here);
}

}  // namespace
}  // namespace cinlume
