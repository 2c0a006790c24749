/*
 * Tests the base object and the frame around exported functions: which handles pass the type
 * check, how ids are given out, and how exceptions turn into statuses. Small classes derived from
 * CZelBase stand in for real objects and go through the exported functions as handles. Failures
 * are thrown in destructors, lambdas and a callback, then looked for in the returned value and in
 * the last error, which names the function.
 */
#include "frame/base.h"
#include "frame/binding_hooks.h"
#include "frame/frame.h"
#include "zel.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Plain : CZelBase {
    explicit Plain(int type) : CZelBase(type) {}
};

// Destructors are noexcept by default, and a throw would then end the process; noexcept(false)
// lets the exception reach zelObjectDestroy.
struct FailsOnDestroy : CZelBase {
    FailsOnDestroy() : CZelBase(ZEL_TYPE_MESSAGE) {}
    ~FailsOnDestroy() noexcept(false) { throw CZelException(ZEL_E_FILE_WRITE, "FailsOnDestroy::~FailsOnDestroy"); }
};

TEST(HandleCheck, TypeRules) {
    Plain card(ZEL_TYPE_CARD), stream(ZEL_TYPE_STREAM);
    // A card passes as any object but not as a map, while a stream passes only the wider
    // ZEL_TYPE_ANY. A null pointer gives its own error whatever type is asked for.
    const struct {
        CZelBase* object;
        int type;
        int expected;
    } cases[] = {
        {&card, ZEL_TYPE_ANY_OBJECT, 0},   {&card, ZEL_TYPE_MAP, ZEL_E_INVALID_OBJECT},
        {&card, ZEL_TYPE_CARD, 0},         {&stream, ZEL_TYPE_ANY_OBJECT, ZEL_E_INVALID_OBJECT},
        {&stream, ZEL_TYPE_ANY, 0},        {&card, ZEL_TYPE_ANY, 0},
        {nullptr, ZEL_TYPE_ANY, ZEL_E_NULL_OBJECT}, {nullptr, ZEL_TYPE_STREAM, ZEL_E_NULL_OBJECT},
        {nullptr, ZEL_TYPE_ANY_OBJECT, ZEL_E_NULL_OBJECT},
    };
    for (const auto& c : cases) EXPECT_EQ(ZelCheckObjectValid(c.object, c.type), c.expected) << c.type;
}

TEST(Base, IdsIncreaseByOneAndTypeIsReported) {
    Plain a(ZEL_TYPE_TRACE), b(ZEL_TYPE_MAP);
    // Holds only while nothing else creates an object between the two.
    EXPECT_EQ(b.GetID(), a.GetID() + 1);
    int type = 0;
    EXPECT_EQ(zelObjectGetType(ZelToHandle(&b), &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_MAP);
    EXPECT_EQ(zelObjectGetType(ZelToHandle(&b), nullptr), ZEL_E_NULL_ARGUMENT);
}

TEST(Base, ConcurrentCreationNeverSharesAnId) {
    const int kThreads = 4, kEach = 5000;
    std::vector<std::vector<long>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own vector, so no lock is needed. The object dies at
            // the end of each pass, so an id given out again after destruction would show up too.
            for (int i = 0; i < kEach; ++i) {
                Plain p(ZEL_TYPE_STREAM);
                ids[t].push_back(p.GetID());
            }
        });
    for (auto& th : threads) th.join();
    std::vector<long> all;
    for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
    // Sorting brings equal ids together for adjacent_find. The 4 * 5000 ids must also have no
    // gaps: the last minus the first is 19999.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back() - all.front(), kThreads * kEach - 1);
}

TEST(Base, DestroyHookRunsFromTheDestructor) {
    // Static, because a local class cannot use the function's automatic variables, and the count
    // must outlive the object.
    static int calls = 0;
    struct Hooked : CZelBase {
        Hooked() : CZelBase(ZEL_TYPE_TRACE) { m_pfnDestroy = static_cast<DestroyHook>(&Hooked::OnDestroy); }
        void OnDestroy() { ++calls; }
    };
    EXPECT_EQ(zelObjectDestroy(ZelToHandle(new Hooked)), 0);
    EXPECT_EQ(calls, 1);
}

TEST(Base, FailureInADestructorIsReturned) {
    EXPECT_EQ(zelObjectDestroy(ZelToHandle(new FailsOnDestroy)), ZEL_E_FILE_WRITE);
    int status = ZEL_E_FILE_WRITE;
    const char* fn = nullptr;
    zelGetLastError(nullptr, &fn, &status);
    EXPECT_STREQ(fn, "FailsOnDestroy::~FailsOnDestroy");
}

TEST(Frame, ForeignExceptionsBecomeStatuses) {
    EXPECT_EQ(ZelFrame("zelTest", [](const char*) -> int { throw std::bad_alloc(); }), ZEL_E_NO_MEMORY);
    const char* fn = nullptr;
    zelGetLastError(nullptr, &fn, nullptr);
    EXPECT_STREQ(fn, "zelTest");
    EXPECT_EQ(ZelFrame("zelTest", [](const char*) -> int { throw std::runtime_error("x"); }), ZEL_E_EXCEPTION);
    // ZelFrameOr returns the given value, here 42, in place of a status; the reason is then found
    // in the last error.
    EXPECT_EQ(ZelFrameOr("zelTest", 42u, [](const char* self) -> unsigned { ZelRaise(ZEL_E_INVALID_INDEX, self); }),
              42u);
    int status = ZEL_E_INVALID_INDEX;
    zelGetLastError(nullptr, &fn, &status);
    EXPECT_STREQ(fn, "zelTest");
}

TEST(Frame, ThreadDoneCallbackResultAndFailure) {
    ZelSetMapThreadDoneCallback([] { return 7; });
    EXPECT_EQ(zelMapThreadDone(), 7);
    ZelSetMapThreadDoneCallback([]() -> int { throw CZelException(ZEL_E_FAILED, "callback"); });
    EXPECT_EQ(zelMapThreadDone(), ZEL_E_FAILED);
    // The callback is shared state, so it is removed again for later tests; without one the call
    // returns 0.
    ZelSetMapThreadDoneCallback(nullptr);
    EXPECT_EQ(zelMapThreadDone(), 0);
}

}  // namespace
