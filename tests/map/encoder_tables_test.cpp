// The encoder calls against adapter libraries whose tables leave slots
// empty, answer for themselves, or are of no known layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_engine.h"
#include "map/encoder.h"
#include "zel.h"

namespace {

// The short layout passes the five arguments without the encoder's name. Adding one shows that the
// first argument arrived: 41 gives 42.
int ExecuteShort(intptr_t a1, intptr_t, intptr_t, intptr_t, intptr_t) { return static_cast<int>(a1) + 1; }
int FreeShort(void*) { return 7; }
// Null means that the encoder has no text for the code, which sends the caller to the library's
// text.
const char* TextShort(int code) { return code == -100 ? "short: bad digit" : nullptr; }
// The long layout puts the encoder's name first. The result mixes both, so "LONG" with 5 gives 4 *
// 100 + 5 = 405 and a shifted argument would show.
int ExecuteLong(const char* encoder, intptr_t a1, intptr_t, intptr_t, intptr_t, intptr_t) {
    return static_cast<int>(strlen(encoder)) * 100 + static_cast<int>(a1);
}
int FreeLong(const char*, void*) { return 8; }
// A nonzero result means no text of its own. The length is read as the buffer's capacity, so the
// caller must set it beforehand.
int LookupLong(const char*, int code, char* buffer, unsigned* length) {
    if (code != -100) return 1;
    snprintf(buffer, *length, "long: own text");
    return 0;
}

// The first member marks the layout and decides how the slots after it are read, so a table must
// carry the mark that matches its type.
const ZEL_ENCODER_TABLE_S kShort = {ZEL_ENCODER_TABLE_SHORT, ExecuteShort, FreeShort, nullptr, TextShort};
const ZEL_ENCODER_TABLE_S kShortEmpty = {ZEL_ENCODER_TABLE_SHORT, nullptr, nullptr, nullptr, nullptr};
const ZEL_ENCODER_TABLE_L kLong = {ZEL_ENCODER_TABLE_LONG, {}, ExecuteLong, FreeLong, LookupLong};
const ZEL_ENCODER_TABLE_L kLongEmpty = {ZEL_ENCODER_TABLE_LONG, {}, nullptr, nullptr, nullptr};
// The first word matches neither layout mark, and the remaining words are zero.
const uintptr_t kOdd[8] = {24};

// Picks a table by the encoder's name. A name not listed leaves the table null and returns 1, as a
// library that cannot be loaded would; the two handle arguments are left untouched.
int LoadEncoder(const char* name, void**, void**, const void** table) {
    const std::string n = name;
    *table = n == "SHORT"   ? static_cast<const void*>(&kShort)
             : n == "SHORT0" ? static_cast<const void*>(&kShortEmpty)
             : n == "LONG"   ? static_cast<const void*>(&kLong)
             : n == "LONG0"  ? static_cast<const void*>(&kLongEmpty)
             : n == "ODD"    ? static_cast<const void*>(kOdd)
                             : nullptr;
    return *table ? 0 : 1;
}

class EncoderTables : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        saved = g_ZelEngine.LoadEncoder;
        g_ZelEngine.LoadEncoder = LoadEncoder;
    }
    void TearDown() override { g_ZelEngine.LoadEncoder = saved; }
    std::string Lookup(const char* encoder, int code, int* rc) {
        char text[64] = "";
        unsigned length = sizeof text;
        *rc = ZelEncoderErrorLookup(encoder, code, text, &length);
        return text;
    }
    ZEL_PFN_LoadEncoder saved = nullptr;
};

TEST_F(EncoderTables, EachLayoutIsCalledWithItsOwnArguments) {
    EXPECT_EQ(ZelEncoderExecute("SHORT", 41, 0, 0, 0, 0), 42);
    EXPECT_EQ(ZelEncoderExecute("LONG", 5, 0, 0, 0, 0), 405);
    EXPECT_EQ(ZelEncoderFreeData("SHORT", nullptr), 7);
    EXPECT_EQ(ZelEncoderFreeData("LONG", nullptr), 8);
}

// An empty slot, an unknown layout and a failed load all end in the same error, so a caller need
// not tell them apart and no null slot is called.
TEST_F(EncoderTables, EmptySlotsAndUnknownLayoutsCannotBeCalled) {
    for (const char* encoder : {"SHORT0", "LONG0", "ODD", "NONE"}) {
        EXPECT_EQ(ZelEncoderExecute(encoder, 1, 2, 3, 4, 5), ZEL_E_LOAD_LIBRARY) << encoder;
        EXPECT_EQ(ZelEncoderFreeData(encoder, nullptr), ZEL_E_LOAD_LIBRARY) << encoder;
    }
    int rc = 0;
    // Error texts are stricter about an unknown layout: it is an error here, while empty tables
    // and a failed load fall back to the library's text in the next test.
    Lookup("ODD", -100, &rc);
    EXPECT_EQ(rc, ZEL_E_LOAD_LIBRARY);
}

// An encoder's own text where it has one, the library's otherwise.
TEST_F(EncoderTables, ErrorTextsComeFromTheEncoderOrTheLibrary) {
    const std::string library = zelErrorGetText(ZEL_E_NO_MEMORY);
    // Both ways of declining are covered: the short table returns null for ZEL_E_NO_MEMORY and the
    // long one returns 1. In both cases the lookup still succeeds.
    const struct {
        const char* encoder;
        int code;
        std::string text;
    } cases[] = {
        {"SHORT", -100, "short: bad digit"}, {"SHORT", ZEL_E_NO_MEMORY, library},
        {"SHORT0", ZEL_E_NO_MEMORY, library}, {"LONG", -100, "long: own text"},
        {"LONG", ZEL_E_NO_MEMORY, library},  {"LONG0", ZEL_E_NO_MEMORY, library},
        {"NONE", ZEL_E_NO_MEMORY, library},
    };
    for (const auto& c : cases) {
        int rc = -1;
        EXPECT_EQ(Lookup(c.encoder, c.code, &rc), c.text) << c.encoder << " " << c.code;
        EXPECT_EQ(rc, 0) << c.encoder;
    }
}

// Without an adapter library the encoders load it on demand; one that
// cannot be loaded makes every call -29, and error texts the library's.
TEST(EncodersWithoutEngine, NothingToLoadIsSaid) {
    FakeEngine::Install();
    ZEL_PFN_LoadEncoder saved = g_ZelEngine.LoadEncoder;
    CZelLoadLibraries* loader = g_pZelLoadLibraries;
    g_ZelEngine.LoadEncoder = nullptr;
    g_pZelLoadLibraries = nullptr;
    int execute = ZelEncoderExecute("HEX", 0, 0, 0, 0, 0);
    char text[64];
    unsigned length = sizeof text;
    int lookup = ZelEncoderErrorLookup("HEX", ZEL_E_NO_MEMORY, text, &length);
    g_pZelLoadLibraries = loader;
    g_ZelEngine.LoadEncoder = saved;
    EXPECT_EQ(execute, ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(lookup, 0);
    EXPECT_STREQ(text, zelErrorGetText(ZEL_E_NO_MEMORY));
}

}  // namespace
