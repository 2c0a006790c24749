// Thread-local slots when the process runs out of keys.
#include "zel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every slot takes one of the process's few keys: once none is left a new
// slot is null (nothing else breaks), and keys given back are used again.
TEST(TlsSlot, NoKeyLeftGivesNullAndFreedKeysComeBack) {
    std::vector<ZELTLS> slots;
    for (int i = 0; i < 100000; ++i) {
        ZELTLS slot = zelTlsCreate(nullptr);
        if (!slot) break;
        slots.push_back(slot);
    }
    ASSERT_FALSE(slots.empty());
    EXPECT_LT(slots.size(), 100000u) << "the keys never ran out";
    int value = 7;
    EXPECT_EQ(zelTlsSetValue(slots.back(), &value), 1);
    EXPECT_EQ(zelTlsGetValue(slots.back()), &value);
    EXPECT_EQ(zelTlsGetValue(nullptr), nullptr);
    EXPECT_EQ(zelTlsSetValue(nullptr, &value), 0);
    for (ZELTLS slot : slots) zelTlsDestroy(slot);
    ZELTLS again = zelTlsCreate(nullptr);
    EXPECT_NE(again, nullptr);
    zelTlsDestroy(again);
}

}  // namespace
