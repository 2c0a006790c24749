/*
 * Checks the C event calls, from one thread and with waiters blocked on others. A wait with
 * timeout 0 serves as a probe of the event's state, and on an automatic-reset event a successful
 * probe uses the signal up. Timeouts are in milliseconds. Threaded tests join their threads before
 * closing the event, so none still waits on the handle.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    // The cast truncates: 699.9 ms reads as 699, so a wait of 700 that ends early fails the lower
    // bound.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(Event, ZeroTimeoutFollowsTheResetMode) {
    const struct {
        int manual, initial;
        int first, second;
    } cases[] = {
        {0, 0, ZEL_WAIT_TIMEOUT, ZEL_WAIT_TIMEOUT},
        {0, 1, ZEL_WAIT_SIGNALED, ZEL_WAIT_TIMEOUT},
        {1, 1, ZEL_WAIT_SIGNALED, ZEL_WAIT_SIGNALED},
    };
    for (const auto& c : cases) {
        ZELEVENT e = zelEventCreate(nullptr, c.manual, c.initial);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zelWaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(zelWaitForSingleObject(e, 0), c.second);
        EXPECT_EQ(zelEventClose(e), 0);
    }
}

TEST(Event, SetAndReset) {
    ZELEVENT e = zelEventCreate(nullptr, 1, 0);
    EXPECT_EQ(zelEventSet(e), 1);
    EXPECT_EQ(zelWaitForSingleObject(e, 0), ZEL_WAIT_SIGNALED);
    EXPECT_EQ(zelEventReset(e), 1);
    EXPECT_EQ(zelWaitForSingleObject(e, 0), ZEL_WAIT_TIMEOUT);
    zelEventClose(e);
    EXPECT_EQ(zelWaitForSingleObject(nullptr, 0), ZEL_WAIT_FAILED);
}

TEST(Event, TimedWaitEndsOnTime) {
    ZELEVENT e = zelEventCreate(nullptr, 0, 0);
    auto start = Clock::now();
    EXPECT_EQ(zelWaitForSingleObject(e, 700), ZEL_WAIT_TIMEOUT);
    long ms = ElapsedMs(start);
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 1500);
    zelEventClose(e);
}

TEST(Event, TimedWaitEndsWhenSignalled) {
    ZELEVENT e = zelEventCreate(nullptr, 0, 0);
    std::thread setter([e] {
        zelSleep(50);
        zelEventSet(e);
    });
    auto start = Clock::now();
    // The 10 s timeout lies well above the 5 s limit below, so passing means the signal ended the
    // wait.
    EXPECT_EQ(zelWaitForSingleObject(e, 10000), ZEL_WAIT_SIGNALED);
    EXPECT_LT(ElapsedMs(start), 5000);
    setter.join();
    zelEventClose(e);
}

TEST(Event, AutomaticResetReleasesExactlyOneOfTwoWaiters) {
    ZELEVENT e = zelEventCreate(nullptr, 0, 0);
    std::atomic<int> released{0}, waiting{0};
    auto waiter = [&] {
        waiting++;
        if (zelWaitForSingleObject(e, ZEL_INFINITE) == ZEL_WAIT_SIGNALED) released++;
    };
    std::thread a(waiter), b(waiter);
    while (waiting < 2) zelSleep(1);
    // `waiting` rises just before the wait call, so this pause lets both threads block.
    zelSleep(50);
    zelEventSet(e);
    zelSleep(200);
    EXPECT_EQ(released.load(), 1);
    // The second waiter has no timeout; without another signal its join would hang.
    zelEventSet(e);
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    zelEventClose(e);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    ZELEVENT e = zelEventCreate(nullptr, 1, 0);
    std::atomic<int> released{0};
    std::thread t[3];
    for (auto& th : t) th = std::thread([&] { released += zelWaitForSingleObject(e, ZEL_INFINITE) == 1; });
    // The pause is not critical: the event stays set, so a late thread passes too.
    zelSleep(30);
    zelEventSet(e);
    for (auto& th : t) th.join();
    EXPECT_EQ(released.load(), 3);
    zelEventClose(e);
}

}  // namespace
