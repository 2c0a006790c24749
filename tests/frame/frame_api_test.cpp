/*
 * Exercises the per-thread last-error record, the thread slots, the atomic counters and the handle
 * checks through the exported C interface. A failing call or zelSetLastError stores a status and a
 * function name for the calling thread; ReadLastError fetches them, and that read also empties the
 * record, so the order of reads matters within a test. Tests that need an untouched record or two
 * independent ones start threads of their own, since the main thread may carry a record over from
 * an earlier test.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <climits>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LastError {
    std::string text, function;
};

// A null status asks for the stored record as it stands. A non-null one names the status the
// caller holds, and the stored function name comes back only when the two agree. A null pointer
// becomes "(null)", so a failed comparison stays readable.
LastError ReadLastError(int* status) {
    const char* text = nullptr;
    const char* function = nullptr;
    zelGetLastError(&text, &function, status);
    return {text ? text : "(null)", function ? function : "(null)"};
}

TEST(StatusText, KnownAndUnknownCodes) {
    // Being positive does not make a code unknown: 2 has a text and 12345 has none. -200 falls in
    // a gap although -209 is known.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-1, "Unknown error code"},  {12345, "Unknown error code"},
        {0, "Success"},              {-31, "Buffer too small - data trucated"},
        {-209, "XML: Invalid end tag"}, {-39, "Invalid property type specified"},
        {2, "All data was retrieved"}, {-200, "Unknown error code"},
    };
    for (const auto& c : cases) EXPECT_STREQ(zelErrorGetText(c.code), c.text) << c.code;
}

TEST(LastError, FreshThreadHasUnknownError) {
    std::thread([] {
        LastError e = ReadLastError(nullptr);
        EXPECT_EQ(e.text, "Unknown error code");
        EXPECT_EQ(e.function, "");
        int status = 0;
        e = ReadLastError(&status);
        EXPECT_EQ(e.text, "Success");
        EXPECT_EQ(e.function, "Not available");
    }).join();
}

TEST(LastError, FailingCallIsStoredAndReadingResets) {
    int type = 77;
    int status = zelObjectGetType(nullptr, &type);
    ASSERT_EQ(status, ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(type, 77);
    LastError e = ReadLastError(&status);
    EXPECT_EQ(e.text, "Null argument");
    EXPECT_EQ(e.function, "zelObjectGetType");
    // The first read emptied the record, so the text now comes from the status passed in and no
    // function can be named.
    e = ReadLastError(&status);
    EXPECT_EQ(e.text, "Null argument");
    EXPECT_EQ(e.function, "Not available");
}

TEST(LastError, StaleErrorIsNotReportedAgainstAnotherStatus) {
    zelObjectDestroy(nullptr);
    // The stored failure is a null argument, so asking about another status gets that status's own
    // text and no function name.
    int status = ZEL_E_INVALID_INDEX;
    LastError e = ReadLastError(&status);
    EXPECT_EQ(e.text, "Invalid index");
    EXPECT_EQ(e.function, "Not available");
}

TEST(LastError, CallerTablesAddTextsButCannotOverrideBuiltIns) {
    static ZEL_ERR_MSG table[] = {{-3, "mine"}, {-1000, "Custom failure"}};
    static const char fn[] = "myFunction";
    const struct {
        int status;
        ZEL_ERR_MSG* table;
        const char* text;
    } cases[] = {
        {-3, table, "Function failed"},
        {-1000, table, "Custom failure"},
        {-1000, nullptr, "Unknown error code"},
    };
    for (const auto& c : cases) {
        // The count stays 2 even for the null table, which must then be ignored.
        zelSetLastError(c.status, fn, c.table, 2);
        const char* text = nullptr;
        const char* function = nullptr;
        zelGetLastError(&text, &function, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(function, fn) << "the function name is the pointer passed";
    }
}

TEST(LastError, NullOutPointersAreAllowed) {
    zelSetLastError(-5, "f", nullptr, 0);
    // A read without out-pointers still empties the record, so the next read finds nothing stored.
    zelGetLastError(nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadLastError(nullptr).text, "Unknown error code");
}

TEST(LastError, TwoThreadsKeepTheirOwn) {
    std::atomic<int> ready{0};
    auto worker = [&](int code, const char* fn, std::string* out) {
        zelSetLastError(code, fn, nullptr, 0);
        // Both threads store before either reads; with one shared record the later store would
        // overwrite the earlier one and a result would be wrong.
        ready++;
        while (ready < 2) std::this_thread::yield();
        int status = code;
        LastError e = ReadLastError(&status);
        *out = e.text + "|" + e.function;
    };
    std::string a, b;
    std::thread t1(worker, -7, "one", &a), t2(worker, -16, "two", &b);
    t1.join();
    t2.join();
    EXPECT_EQ(a, "Invalid index|one");
    EXPECT_EQ(b, "File read failed|two");
}

TEST(TlsSlot, ValuesArePerThread) {
    ZELTLS slot = zelTlsCreate(nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(zelTlsGetValue(slot), nullptr);
    int here = 0;
    EXPECT_EQ(zelTlsSetValue(slot, &here), 1);
    std::thread([slot] { EXPECT_EQ(zelTlsGetValue(slot), nullptr); }).join();
    EXPECT_EQ(zelTlsGetValue(slot), &here);
    zelTlsDestroy(slot);
}

std::atomic<int> g_destroyed{0};
TEST(TlsSlot, DestructorRunsWhenThreadEnds) {
    ZELTLS slot = zelTlsCreate([](void* p) { g_destroyed += *static_cast<int*>(p); });
    static int value = 5;
    std::thread([slot] { zelTlsSetValue(slot, &value); }).join();
    // The callback adds what it is handed, so 5 shows that it ran once and with the thread's own
    // pointer. The slot is destroyed only after the thread has ended.
    EXPECT_EQ(g_destroyed.load(), 5);
    zelTlsDestroy(slot);
}

TEST(Counters, IncrementAndDecrementReturnTheirOwnResult) {
    long counter = 1;
    EXPECT_EQ(zelInterlockedDecrement(&counter), 0);
    EXPECT_EQ(zelInterlockedIncrement(&counter), 1);
    const int kThreads = 8, kEach = 20000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < kEach; ++j) zelInterlockedIncrement(&counter);
        });
    for (auto& t : threads) t.join();
    // The first two calls brought the counter back to 1, so the total is 1 + 8 * 20000 = 160001; a
    // lost update would leave it lower.
    EXPECT_EQ(counter, 1 + kThreads * kEach);
}

// The counters wrap as two's complement does.
TEST(Counters, WrapAtTheEndsOfLong) {
    long counter = LONG_MAX;
    EXPECT_EQ(zelInterlockedIncrement(&counter), LONG_MIN);
    EXPECT_EQ(counter, LONG_MIN);
    EXPECT_EQ(zelInterlockedDecrement(&counter), LONG_MAX);
    EXPECT_EQ(counter, LONG_MAX);
}

TEST(ObjectFunctions, NullHandlesAreNullArguments) {
    int type = 3;
    EXPECT_EQ(zelObjectGetType(nullptr, &type), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(zelObjectDestroy(nullptr), ZEL_E_NULL_ARGUMENT);
    // Nothing was read between the two failures, so the later one has replaced the earlier.
    EXPECT_EQ(ReadLastError(nullptr).function, "zelObjectDestroy");
}

TEST(ObjectFunctions, ThreadDoneWithoutCallbackIsSuccess) { EXPECT_EQ(zelMapThreadDone(), 0); }

}  // namespace
