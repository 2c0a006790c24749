/*
 * Checks the C semaphore calls: the ceiling on the count, null arguments, and waits that time out
 * or are woken. The acquire timeout is in seconds, with 0 for an immediate answer and -1 for an
 * endless wait. A timed-out acquire returns -1.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Semaphore, CeilingAndZeroTimeout) {
    ZELSEM sem = nullptr;
    ASSERT_EQ(zelSemCreate(&sem, 2, 0), 0);
    EXPECT_EQ(zelSemAcquire(sem, 0), -1);
    const char* fn = nullptr;
    int status = -1;
    zelGetLastError(nullptr, &fn, &status);
    EXPECT_STREQ(fn, "zelSemAcquire");
    // All three releases return 0, but the count stops at the ceiling of 2, so the third acquire
    // below fails.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zelSemRelease(sem), 0);
    EXPECT_EQ(zelSemAcquire(sem, 0), 0);
    EXPECT_EQ(zelSemAcquire(sem, 0), 0);
    EXPECT_EQ(zelSemAcquire(sem, 0), -1);
    EXPECT_EQ(zelSemDestroy(sem), 0);
}

TEST(Semaphore, NullArguments) {
    int count;
    EXPECT_EQ(zelSemCreate(nullptr, 1, 1), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelSemDestroy(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelSemAcquire(nullptr, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelSemRelease(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelSemWaitCount(nullptr, &count), ZEL_E_NULL_ARGUMENT);
    // With a real semaphore, the null count pointer is the one bad argument left.
    ZELSEM sem;
    zelSemCreate(&sem, 1, 0);
    EXPECT_EQ(zelSemWaitCount(sem, nullptr), ZEL_E_NULL_ARGUMENT);
    zelSemDestroy(sem);
}

TEST(Semaphore, TimedAcquireWaitsAndCountsTheWaiter) {
    ZELSEM sem;
    ASSERT_EQ(zelSemCreate(&sem, 1, 0), 0);
    std::atomic<int> rc{1};
    auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { rc = zelSemAcquire(sem, 2); });
    zelSleep(300);
    int count = -1;
    EXPECT_EQ(zelSemWaitCount(sem, &count), 0);
    EXPECT_EQ(count, 1);
    waiter.join();
    // With a deadline in whole seconds, a 2-second wait begun at 10.9 can end at 12, after 1.1 s.
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_GT(secs, 0.9);  // the deadline is in whole seconds
    EXPECT_LT(secs, 3.5);
    zelSemWaitCount(sem, &count);
    EXPECT_EQ(count, 0);
    zelSemDestroy(sem);
}

TEST(Semaphore, ReleaseWakesAnEndlessWaiter) {
    ZELSEM sem;
    ASSERT_EQ(zelSemCreate(&sem, 1, 0), 0);
    std::atomic<int> rc{1};
    std::thread waiter([&] { rc = zelSemAcquire(sem, -1); });
    // If the release came before the acquire, the count would hold it and the waiter would still
    // return 0.
    zelSleep(50);
    zelSemRelease(sem);
    waiter.join();
    EXPECT_EQ(rc.load(), 0);
    zelSemDestroy(sem);
}

}  // namespace
