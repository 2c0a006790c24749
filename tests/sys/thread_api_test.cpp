/*
 * Checks the C calls for threads, critical sections, one-time initialization and the per-thread
 * stack of try contexts. Thread functions hand results back through the pointer that join stores,
 * and several tests preset an output to a wrong value to show that the call writes it. Lambdas
 * passed as thread functions capture nothing, since they must convert to plain function pointers,
 * so their state comes through the argument or static storage.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <unistd.h>

namespace {

void* ReturnArgument(void* arg) { return arg; }

std::atomic<int> g_ran{0};
void* CountRun(void*) {
    g_ran++;
    return nullptr;
}

void* ReportStackSize(void*) {
    pthread_attr_t attr;
    size_t size = 0;
    // Asks for the attributes of the running thread, so the size is the one in effect; it travels
    // back as an integer cast to a pointer.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<void*>(size);
}

TEST(Thread, JoinableThreadYieldsItsResult) {
    int value = 0;
    ZELTHREAD id = 0;
    ASSERT_EQ(zelThreadCreate(ReturnArgument, &value, nullptr, nullptr, &id), 0);
    EXPECT_NE(id, ZELTHREAD(0));
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(zelThreadJoin(id, nullptr, &result), 0);
    EXPECT_EQ(result, &value);
}

TEST(Thread, DetachedThreadLeavesIdZero) {
    int flags = ZEL_THREAD_DETACHED;
    ZELTHREAD id = 1;
    int before = g_ran;
    ASSERT_EQ(zelThreadCreate(CountRun, nullptr, &flags, nullptr, &id), 0);
    EXPECT_EQ(id, ZELTHREAD(0));
    // A detached thread cannot be joined, so the test polls its counter, for about a second at
    // most (500 sleeps of 2 ms).
    for (int i = 0; i < 500 && g_ran == before; ++i) zelSleep(2);
    EXPECT_EQ(g_ran, before + 1);
}

TEST(Thread, StackSizeAppliesOnlyWithFlags) {
    ZEL_THREAD_ATTRIBUTES attrs = {0, nullptr, 1u << 21};
    // Flags of value 0 still count as given: the pointer being non-null makes the 2 MiB size (1 <<
    // 21) apply. With a null pointer below, the 1 MiB request is ignored.
    int flags = 0;
    ZELTHREAD id;
    ASSERT_EQ(zelThreadCreate(ReportStackSize, nullptr, &flags, &attrs, &id), 0);
    void* size = nullptr;
    zelThreadJoin(id, nullptr, &size);
    EXPECT_EQ(reinterpret_cast<size_t>(size), size_t(1) << 21);

    attrs.stackSize = 1u << 20;
    ASSERT_EQ(zelThreadCreate(ReportStackSize, nullptr, nullptr, &attrs, &id), 0);
    zelThreadJoin(id, nullptr, &size);
    EXPECT_NE(reinterpret_cast<size_t>(size), size_t(1) << 20);
}

TEST(Thread, SuspendAndResumeAreUnsupported) {
    unsigned count = 9;
    EXPECT_EQ(zelThreadSuspend(zelThreadSelf(), &count), -1);
    // The count is set to 0 even though the call fails.
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(zelThreadResume(zelThreadSelf(), &count), -1);
    EXPECT_EQ(count, 0u);
}

TEST(Thread, IdsAndSleep) {
    EXPECT_EQ(zelThreadId(), pthread_self());
    EXPECT_EQ(zelProcessId(), static_cast<int>(getpid()));
    EXPECT_EQ(zelSleep(1), 0);
}

TEST(CriticalSection, NullIsRefusedAndLockWorks) {
    EXPECT_EQ(zelCriticalSectionInitialize(nullptr), -1);
    EXPECT_EQ(zelCriticalSectionEnter(nullptr), -1);
    EXPECT_EQ(zelCriticalSectionLeave(nullptr), -1);
    EXPECT_EQ(zelCriticalSectionDestroy(nullptr), -1);
    ZEL_CRITICAL_SECTION cs;
    ASSERT_EQ(zelCriticalSectionInitialize(&cs), 0);
    long shared = 0;
    auto work = [](void* p) -> void* {
        auto* pair = static_cast<std::pair<ZEL_CRITICAL_SECTION*, long*>*>(p);
        for (int i = 0; i < 50000; ++i) {
            zelCriticalSectionEnter(pair->first);
            // A plain increment of a shared long: without the lock, updates could be lost and the
            // total fall short of 2 * 50000 = 100000.
            ++*pair->second;
            zelCriticalSectionLeave(pair->first);
        }
        return nullptr;
    };
    std::pair<ZEL_CRITICAL_SECTION*, long*> arg{&cs, &shared};
    ZELTHREAD a, b;
    zelThreadCreate(work, &arg, nullptr, nullptr, &a);
    zelThreadCreate(work, &arg, nullptr, nullptr, &b);
    zelThreadJoin(a, nullptr, nullptr);
    zelThreadJoin(b, nullptr, nullptr);
    EXPECT_EQ(shared, 100000);
    EXPECT_EQ(zelCriticalSectionDestroy(&cs), 0);
}

std::atomic<int> g_onceRuns{0};
TEST(Once, RunsExactlyOnceAcrossThreads) {
    static ZEL_ONCE once = ZEL_ONCE_INIT;
    auto call = [](void*) -> void* {
        zelThreadOnce(&once, [] {
            // Sleeping before the increment keeps the first run unfinished while other threads
            // arrive; a caller let through early would read 0.
            zelSleep(20);
            g_onceRuns++;
        });
        EXPECT_EQ(g_onceRuns.load(), 1) << "later callers wait until it has finished";
        return nullptr;
    };
    ZELTHREAD t[4];
    for (auto& id : t) zelThreadCreate(call, nullptr, nullptr, nullptr, &id);
    for (auto id : t) zelThreadJoin(id, nullptr, nullptr);
    EXPECT_EQ(g_onceRuns.load(), 1);
}

TEST(TryContext, NestsLastInFirstOutPerThread) {
    ZEL_TRY_CONTEXT a, b;
    EXPECT_EQ(zelCExThrow(), nullptr);
    EXPECT_NE(zelCExInit(), nullptr);
    EXPECT_EQ(zelCExInit(), zelCExInit());
    ASSERT_EQ(zelCExTry(&a), 1);
    ASSERT_EQ(zelCExTry(&b), 1);
    EXPECT_EQ(zelCExThrow(), &b);
    ZELTHREAD other;
    // Runs while two contexts are active on the main thread; the null it returns shows that the
    // other thread has its own, empty stack.
    zelThreadCreate([](void*) -> void* { return zelCExThrow(); }, nullptr, nullptr, nullptr, &other);
    void* seen = reinterpret_cast<void*>(1);
    zelThreadJoin(other, nullptr, &seen);
    EXPECT_EQ(seen, nullptr);
    // Contexts come off in reverse order, b before a, which leaves the stack empty for the next
    // test on this thread.
    EXPECT_EQ(zelCExCatch(&b), 1);
    EXPECT_EQ(zelCExThrow(), &a);
    EXPECT_EQ(zelCExCatch(&a), 1);
    EXPECT_EQ(zelCExThrow(), nullptr);
}

TEST(TryContext, ThrowJumpsToTheInnermost) {
    ZEL_TRY_CONTEXT ctx;
    zelCExTry(&ctx);
    volatile int reached = 0;
    // setjmp returns 0 at first; the longjmp below makes it return 1, so control arrives in the
    // else branch.
    if (setjmp(ctx.jump) == 0) {
        ZEL_TRY_CONTEXT* inner = zelCExThrow();
        inner->code = 5;
        longjmp(inner->jump, 1);
    } else {
        reached = ctx.code;
    }
    // The stack holds the address of this local variable, so it must come off before the function
    // returns.
    zelCExCatch(&ctx);
    EXPECT_EQ(reached, 5);
}

}  // namespace
