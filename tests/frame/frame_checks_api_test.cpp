// The frame's own checks across the families: each failing check returns its
// status, leaves the out-parameters alone and stores the status with the
// exported function's own name (the name of the va_list form for the
// variadic XML INI functions); functions with a value result give their
// neutral value. The checks run in the function's order: the handle first,
// then the arguments.
#include "zel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/last_error.h"

namespace {

// Holds live objects so that a case can pair a valid handle with one bad argument, or pass a live
// handle of the wrong kind. The constructor uses EXPECT because gtest's ASSERT macros cannot be
// used in a constructor; a failed creation is reported and the test goes on.
struct Objects {
    ZELOBJ* stream = nullptr;
    ZELOBJ* page = nullptr;
    ZELSTR* str = nullptr;
    ZELMEM* mem = nullptr;
    ZELLIST* list = nullptr;
    ZELSTRKEYLIST* keys = nullptr;
    Objects() {
        EXPECT_EQ(zelStreamCreate(&stream, 1000, nullptr, nullptr, 0), ZEL_OK);
        EXPECT_EQ(zelStreamNewPage(stream, &page, 8), ZEL_OK);
        EXPECT_EQ(zelStrCreate(&str), ZEL_OK);
        EXPECT_EQ(zelMemCreate(&mem), ZEL_OK);
        EXPECT_EQ(zelListCreate(&list), ZEL_OK);
        EXPECT_EQ(zelStrKeyListCreate(&keys), ZEL_OK);
    }
    ~Objects() {
        // The page is deleted through its stream, so this has to come before the stream is
        // destroyed.
        zelStreamDeletePage(stream, page);
        zelStreamDestroy(stream);
        zelStrDestroy(str);
        zelMemDestroy(mem);
        zelListDestroy(list);
        zelStrKeyListDestroy(keys);
    }
};

TEST(FrameChecks, StatusFunctionsReturnAndRecordTheirOwnChecks) {
    Objects o;
    // These locals start with recognisable values and are handed to the failing calls as
    // out-parameters. The checks after the loop compare them with the same values, so a case that
    // writes before it has checked its arguments is caught there.
    unsigned size = 7;
    void* value = &size;
    _ZELPOS* pos = nullptr;
    int result = 5;
    ZELOBJ* page = nullptr;
    // The cases tell three failures apart: a null handle, a live handle of the wrong kind (a page
    // passed as a stream) and a bad plain argument. zelStreamGetSize with both arguments null
    // gives ZEL_E_NULL_OBJECT, which shows that the handle is checked first. zelObjectDestroy and
    // zelSemWaitCount answer a null handle with ZEL_E_NULL_ARGUMENT instead.
    const struct {
        const char* function;
        int status;
        // Each lambda has its own type, so std::function gives the table one type to hold. They
        // capture the locals by reference and must run while those are alive.
        std::function<int()> call;
    } cases[] = {
        {"zelStreamGetSize", ZEL_E_NULL_OBJECT, [&] { return zelStreamGetSize(nullptr, &size); }},
        {"zelStreamGetSize", ZEL_E_INVALID_OBJECT, [&] { return zelStreamGetSize(o.page, &size); }},
        {"zelStreamGetSize", ZEL_E_NULL_ARGUMENT, [&] { return zelStreamGetSize(o.stream, nullptr); }},
        {"zelStreamGetSize", ZEL_E_NULL_OBJECT, [&] { return zelStreamGetSize(nullptr, nullptr); }},
        {"zelStreamWrite", ZEL_E_NULL_ARGUMENT, [&] { return zelStreamWrite(o.stream, nullptr, 4); }},
        {"zelStreamWritePage", ZEL_E_INVALID_OBJECT, [&] { return zelStreamWritePage(o.stream, o.stream); }},
        {"zelStreamNewPage", ZEL_E_INVALID_OBJECT, [&] { return zelStreamNewPage(o.page, &page, 4); }},
        {"zelStreamPageGetInfo", ZEL_E_NULL_ARGUMENT, [&] { return zelStreamPageGetInfo(o.page, &value, nullptr); }},
        {"zelPropertySetInteger", ZEL_E_INVALID_OBJECT, [&] { return zelPropertySetInteger(o.stream, 0, 0, 1); }},
        {"zelPropertySetText", ZEL_E_NULL_OBJECT, [&] { return zelPropertySetText(nullptr, 1, 0, "x", 1); }},
        {"zelMapLoadFile", ZEL_E_INVALID_ARGUMENT, [&] { return zelMapLoadFile(&page, ""); }},
        {"zelObjectDestroy", ZEL_E_NULL_ARGUMENT, [&] { return zelObjectDestroy(nullptr); }},
        {"zelStrCopyFromHandle", ZEL_E_NULL_OBJECT, [&] { return zelStrCopyFromHandle(o.str, nullptr); }},
        {"zelStrAppend", ZEL_E_NULL_OBJECT, [&] { return zelStrAppend(nullptr, "x"); }},
        {"zelMemAppendFromHandle", ZEL_E_NULL_OBJECT, [&] { return zelMemAppendFromHandle(o.mem, nullptr); }},
        {"zelMemCreateCopy", ZEL_E_NULL_ARGUMENT,
         [&] { return zelMemCreateCopy(reinterpret_cast<ZELMEM**>(&value), nullptr, 3, 1, 0); }},
        {"zelListGetNext", ZEL_E_NULL_ARGUMENT, [&] { return zelListGetNext(o.list, nullptr, &value); }},
        {"zelListGetAtPos", ZEL_E_NULL_ARGUMENT, [&] { return zelListGetAtPos(o.list, nullptr, &value); }},
        {"zelStrKeyListLookup", ZEL_E_NULL_ARGUMENT, [&] { return zelStrKeyListLookup(o.keys, nullptr, &pos, &result); }},
        {"zelStrKeyListGetAt", ZEL_E_NULL_OBJECT, [&] { return zelStrKeyListGetAt(nullptr, pos, &value); }},
        {"zelXmlNewRoot", ZEL_E_NULL_OBJECT, [&] { return zelXmlNewRoot(nullptr, nullptr); }},
        {"zelIniCreate", ZEL_E_NULL_ARGUMENT, [&] { return zelIniCreate(nullptr); }},
        {"zelSemWaitCount", ZEL_E_NULL_ARGUMENT, [&] { return zelSemWaitCount(nullptr, &result); }},
    };
    for (const auto& c : cases) {
        // Plants a different record before each call, so that a failure left by the previous case
        // cannot pass for this one's.
        zelSetLastError(ZEL_E_UNKNOWN, "", nullptr, 0);
        EXPECT_EQ(c.call(), c.status) << c.function;
        // The read passes the expected status, so the function name matches only if the call
        // stored that same status.
        ZelLastError e = ZelReadLastError(c.status);
        EXPECT_EQ(e.text, zelErrorGetText(c.status)) << c.function;
        EXPECT_EQ(e.function, c.function);
    }
    EXPECT_EQ(size, 7u);
    // Several cases received the address of value, zelMemCreateCopy through a cast to ZELMEM**, so
    // it must still point at size.
    EXPECT_EQ(value, &size);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(page, nullptr);
}

// These functions have no status to return, so a caller can tell a failure from a real result only
// by the last error. Both halves are therefore checked: the value inside the lambda, the record
// after it.
TEST(FrameChecks, ValueFunctionsGiveTheirNeutralValue) {
    Objects o;
    // The neutral value depends on the function: 0 for lengths and counts, -1 for comparisons and
    // byte reads, null for pointers, and the caller's default for integer settings (42 and 7
    // here). zelIniGetText gives null rather than the default "d".
    const struct {
        const char* function;
        int status;
        std::function<bool()> call;  // true when the neutral value came back
    } cases[] = {
        {"zelStrGetLen", ZEL_E_NULL_OBJECT, [] { return zelStrGetLen(nullptr) == 0; }},
        {"zelStrCompareFromHandle", ZEL_E_NULL_OBJECT, [&] { return zelStrCompareFromHandle(o.str, nullptr) == -1; }},
        {"zelMemGetAt", ZEL_E_INVALID_INDEX, [&] { return zelMemGetAt(o.mem, -1) == -1; }},
        {"zelMemCompareFromHandle", ZEL_E_NULL_OBJECT, [&] { return zelMemCompareFromHandle(o.mem, nullptr) == -1; }},
        {"zelListHeadPos", ZEL_E_NULL_OBJECT, [] { return zelListHeadPos(nullptr) == nullptr; }},
        {"zelStrKeyListGetCount", ZEL_E_NULL_OBJECT, [] { return zelStrKeyListGetCount(nullptr) == 0; }},
        {"zelXmlElemName", ZEL_E_NULL_OBJECT, [] { return zelXmlElemName(nullptr) == nullptr; }},
        {"zelIniGetInt", ZEL_E_NULL_OBJECT, [] { return zelIniGetInt(nullptr, "s", "k", 42) == 42; }},
        {"zelIniGetText", ZEL_E_NULL_OBJECT,
         [&] { return zelIniGetText(nullptr, "s", "k", "d", o.str) == nullptr; }},
        {"zelXmlIniGetIntV", ZEL_E_NULL_OBJECT, [] { return zelXmlIniGetInt(nullptr, 7, nullptr, "a") == 7; }},
    };
    for (const auto& c : cases) {
        zelSetLastError(ZEL_E_UNKNOWN, "", nullptr, 0);
        EXPECT_TRUE(c.call()) << c.function;
        EXPECT_EQ(ZelRaisedBy(c.status), c.function);
    }
}

// A success after a failure leaves the failure in place until it is read.
TEST(FrameChecks, ASuccessLeavesTheLastFailure) {
    Objects o;
    unsigned size = 0;
    ASSERT_EQ(zelStreamGetSize(o.stream, nullptr), ZEL_E_NULL_ARGUMENT);
    ASSERT_EQ(zelStreamGetSize(o.stream, &size), ZEL_OK);
    // The successful call in between neither cleared nor replaced the record, so a stored failure
    // does not mean that the latest call failed.
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelStreamGetSize");
}

// A failure below the frame still names the raising function, not the
// exported one.
TEST(FrameChecks, FailuresBelowTheFrameKeepTheirRaisingFunction) {
    Objects o;
    // The handle is valid, so it is the position -1 that fails. Only the exported name is ruled
    // out below, which leaves the inner function free to be renamed.
    EXPECT_EQ(zelStreamSeek(o.stream, -1, 0), ZEL_E_INVALID_SEEK);
    EXPECT_NE(ZelRaisedBy(ZEL_E_INVALID_SEEK), "zelStreamSeek");
}

}  // namespace
