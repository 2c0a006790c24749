// The engine libraries' entry points called the way libzel calls them (the
// copies beside libzel.so, resolved by name): the answers to arguments that
// libzel itself never passes (null out-arguments, handles that are no
// engine's, handles freed already, short message buffers).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zel.h"
#include "zel/zel_engine.h"

namespace {

// A library of the engine, opened from libzel's folder.
void* OpenBeside(const char* name) {
    // dladdr tells which loaded file holds an address, so asking about zelInitAPI gives libzel's
    // own path at run time and no test needs a configured folder. Null comes back when that fails
    // or when dlopen does; the callers assert on it and print dlerror().
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&zelInitAPI), &info) || !info.dli_fname) return nullptr;
    std::string dir = info.dli_fname;
    // Keeps the last slash so that the name can be appended: "/a/b/libzel.so" becomes "/a/b/".
    // Without a slash rfind gives npos, npos + 1 wraps to 0 and the folder is empty, which leaves
    // the bare name to the loader's usual search.
    dir = dir.substr(0, dir.rfind('/') + 1);
    // RTLD_NOW binds the library's undefined symbols at once, so one that is missing shows here as
    // a null handle and not in the middle of a test.
    return dlopen((dir + name).c_str(), RTLD_NOW);
}

// F cannot be deduced and must be named by the caller. The cast checks nothing: a function type
// that differs from the exported function compiles and goes wrong only when called. An unknown
// name gives null, so check the result before the first call.
template <class F>
F Resolve(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

// An array and not a pointer, so that sizeof kMap - 1 is the length of the text without its
// terminating null. It has two cards, In and Out; the files they name need not exist, because the
// tests load this map but never run it.
const char kMap[] = "map entry\ninput In\n  adapter FILE \"path=in.csv\"\n  format lines\n"
                    "output Out\n  adapter FILE \"path=out.csv\"\n  format lines\n  from In\n";

// Opens libplatapi.so anew for each test and resolves its entry points into typed pointers, which
// the tests then call directly. libzel itself is initialised once for the whole suite.
class EntryPoints : public ::testing::Test {
protected:
    // State inside the engine can outlast a single test, the load diagnostic for one. A test that
    // compares the diagnostic therefore makes its own failing load first.
    static void SetUpTestSuite() { ASSERT_EQ(zelInitAPI(0), 0); }
    static void TearDownTestSuite() { zelTermAPI(); }

    void SetUp() override {
        platapi_ = OpenBeside("libplatapi.so");
        ASSERT_NE(platapi_, nullptr) << dlerror();
        loadMapSet_ = Resolve<ZEL_PFN_LoadMapSet>(platapi_, "LoadMapSet");
        freeMapSet_ = Resolve<ZEL_PFN_FreeMapSet>(platapi_, "FreeMapSet");
        loadInstance_ = Resolve<ZEL_PFN_LoadMapInstance>(platapi_, "LoadMapInstance");
        loadInstanceEx_ = Resolve<ZEL_PFN_LoadMapInstanceEx>(platapi_, "LoadMapInstanceEx");
        freeInstance_ = Resolve<ZEL_PFN_FreeMapInstance>(platapi_, "FreeMapInstance");
        run_ = Resolve<ZEL_PFN_RunMapInstance>(platapi_, "RunMapInstance");
        debug_ = Resolve<ZEL_PFN_DebugMapInstance>(platapi_, "DebugMapInstance");
        charset_ = Resolve<ZEL_PFN_MapSetCardCharset>(platapi_, "MapSetCardCharset");
        diagnostic_ = Resolve<ZEL_PFN_GetLoadDiagnostic>(platapi_, "GetLoadDiagnostic");
        // Stops the test before a null function pointer can be called. The message does not say
        // which name was missing.
        ASSERT_TRUE(loadMapSet_ && freeMapSet_ && loadInstance_ && loadInstanceEx_ && freeInstance_ && run_ &&
                    debug_ && charset_ && diagnostic_);
    }
    void TearDown() override {
        // Google Test runs TearDown even after a failed assertion in SetUp, so the handle may
        // still be null here.
        if (platapi_) dlclose(platapi_);
    }

    // The length goes in as the buffer's capacity. A text that does not fit is answered with 3,
    // not 0, so the expectation also guards against comparing a cut text.
    std::string Diagnostic() {
        char buffer[4096];
        unsigned length = sizeof buffer;
        EXPECT_EQ(diagnostic_(buffer, &length), 0);
        return buffer;
    }

    // Returns null on a failed load without failing the test, so the caller asserts and can print
    // Diagnostic(). A returned set belongs to the caller, who hands it to freeMapSet_.
    void* LoadImage(const char* text, unsigned size, unsigned short* cardCount = nullptr) {
        tagExecutionOptions* options = nullptr;
        tagCardInfo* cards = nullptr;
        // error starts at 7 so that the 0 expected after a successful load must have been written
        // by the engine.
        unsigned short count = 0, error = 7;
        void* set = loadMapSet_("entry.map", &options, &cards, &count, &error, text, size);
        if (set) {
            EXPECT_EQ(error, 0);
            EXPECT_NE(options, nullptr);
            EXPECT_NE(cards, nullptr);
        }
        if (cardCount) *cardCount = count;
        return set;
    }

    void* platapi_ = nullptr;
    ZEL_PFN_LoadMapSet loadMapSet_ = nullptr;
    ZEL_PFN_FreeMapSet freeMapSet_ = nullptr;
    ZEL_PFN_LoadMapInstance loadInstance_ = nullptr;
    ZEL_PFN_LoadMapInstanceEx loadInstanceEx_ = nullptr;
    ZEL_PFN_FreeMapInstance freeInstance_ = nullptr;
    ZEL_PFN_RunMapInstance run_ = nullptr;
    ZEL_PFN_DebugMapInstance debug_ = nullptr;
    ZEL_PFN_MapSetCardCharset charset_ = nullptr;
    ZEL_PFN_GetLoadDiagnostic diagnostic_ = nullptr;
};

TEST_F(EntryPoints, LoadMapSetRefusesWhatItCannotUse) {
    // The address 1 is a marker that is never followed. Together with count 9 it makes clearing
    // visible: null and 0 afterwards can only come from the call.
    tagExecutionOptions* options = reinterpret_cast<tagExecutionOptions*>(1);
    tagCardInfo* cards = reinterpret_cast<tagCardInfo*>(1);
    unsigned short count = 9, error = 0;
    // Each out-argument left out in turn: nothing loads, and what was given is
    // cleared.
    EXPECT_EQ(loadMapSet_("x.map", nullptr, &cards, &count, &error, kMap, sizeof kMap - 1), nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(cards, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Diagnostic(), "map: LoadMapSet called without its out-arguments\n");
    // Leaves out cards, count and error for missing = 1, 2 and 3. options still holds its marker
    // in the first round, because the call above was not given it, so the null seen there is the
    // engine's doing.
    for (int missing = 1; missing < 4; ++missing) {
        error = 0;
        EXPECT_EQ(loadMapSet_("x.map", &options, missing == 1 ? nullptr : &cards, missing == 2 ? nullptr : &count,
                              missing == 3 ? nullptr : &error, kMap, sizeof kMap - 1),
                  nullptr)
            << missing;
        EXPECT_EQ(options, nullptr);
        if (missing != 3) {
            EXPECT_EQ(error, 1);
        }
    }
    // Without an image the source has to name a file, so null and "" both fail. With an image the
    // source only labels messages, and a null one reads "<memory>". The size case claims 16777217
    // bytes, one more than the limit, although kMap is far shorter: reading that many would run
    // past the array.
    struct Case {
        const char* source;
        const char* image;
        unsigned size;
        const char* diagnostic;
    } cases[] = {
        {nullptr, nullptr, 0, "map: no map file was named\n"},
        {"", nullptr, 0, "map: no map file was named\n"},
        // The size is checked before the image is read.
        {"big.map", kMap, 16u * 1024 * 1024 + 1, "big.map: the map image is larger than 16 MiB\n"},
        {nullptr, "map m\n", 6, "<memory>:1:1: map m has no cards\n"},
    };
    for (const Case& c : cases) {
        // Reset for each case, so the 1 expected below belongs to this call and not to the one
        // before.
        error = 0;
        EXPECT_EQ(loadMapSet_(c.source, &options, &cards, &count, &error, c.image, c.size), nullptr);
        EXPECT_EQ(error, 1);
        EXPECT_EQ(Diagnostic(), c.diagnostic);
    }
}

TEST_F(EntryPoints, GetLoadDiagnosticCopiesLikeStringCopy) {
    unsigned short error = 0;
    tagExecutionOptions* options = nullptr;
    tagCardInfo* cards = nullptr;
    unsigned short count = 0;
    // Neither a source nor an image: a cheap way to leave a known diagnostic of 27 characters for
    // the copies below.
    ASSERT_EQ(loadMapSet_(nullptr, &options, &cards, &count, &error, nullptr, 0), nullptr);
    const std::string text = "map: no map file was named\n";
    char buffer[8];
    unsigned length = sizeof buffer;
    // A buffer of 8 takes 7 characters, "map: no", and the terminating null. The answer 3 marks
    // the cut, and length comes back as 28, the size that the whole text needs.
    EXPECT_EQ(diagnostic_(buffer, &length), 3);
    EXPECT_EQ(length, text.size() + 1);
    EXPECT_EQ(std::string(buffer), text.substr(0, 7));
    std::memset(buffer, 'x', sizeof buffer);
    // A caller can ask for the needed size this way before it allocates: length still comes back
    // as 28.
    length = 0;
    EXPECT_EQ(diagnostic_(buffer, &length), 3);
    EXPECT_EQ(buffer[0], 'x') << "a length of 0 writes nothing";
    EXPECT_EQ(length, text.size() + 1);
    EXPECT_EQ(diagnostic_(nullptr, &length), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(diagnostic_(buffer, nullptr), ZEL_E_NULL_ARGUMENT);
}

TEST_F(EntryPoints, CardCharsetsByCardNumber) {
    unsigned short count = 0;
    void* set = LoadImage(kMap, sizeof kMap - 1, &count);
    ASSERT_NE(set, nullptr) << Diagnostic();
    ASSERT_EQ(count, 2);
    // Cards count from 1 through the whole map, not per direction: In is 1 and Out is 2, so 0 and
    // 3 lie just outside the range.
    EXPECT_EQ(charset_(set, 1, 3), 0);
    EXPECT_EQ(charset_(set, 2, 255), 0);
    EXPECT_EQ(charset_(set, 0, 3), ZEL_E_INVALID_CARD);
    EXPECT_EQ(charset_(set, 3, 3), ZEL_E_INVALID_CARD);
    EXPECT_EQ(charset_(nullptr, 1, 3), ZEL_E_NULL_ARGUMENT);
    freeMapSet_(set, nullptr, nullptr);
    // The stale pointer is passed on purpose. It gets another answer than a null set does, so
    // callers can tell the two mistakes apart.
    EXPECT_EQ(charset_(set, 1, 3), ZEL_E_INVALID_OBJECT) << "a freed map set is no map set";
}

TEST_F(EntryPoints, FreedAndForeignHandlesAreRefused) {
    void* set = LoadImage(kMap, sizeof kMap - 1);
    ASSERT_NE(set, nullptr) << Diagnostic();
    // Non-null markers again, to show that the call clears both out-arguments.
    ZEL_REPORT_FUNCTION report = reinterpret_cast<ZEL_REPORT_FUNCTION>(1);
    void* context = reinterpret_cast<void*>(1);
    void* instance = loadInstanceEx_(set, &report, &context);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(report, nullptr);
    EXPECT_EQ(context, nullptr);
    // Both out-arguments are optional here, unlike those of LoadMapSet. One set can have several
    // instances, each a handle of its own that is freed separately.
    void* plain = loadInstanceEx_(set, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, instance);

    // Freed twice: the second time does nothing.
    freeMapSet_(set, nullptr, nullptr);
    freeMapSet_(set, nullptr, nullptr);
    EXPECT_EQ(loadInstance_(set), nullptr);
    EXPECT_EQ(loadInstanceEx_(set, &report, &context), nullptr);
    // The address of a local is a valid pointer that the engine never handed out, which makes it a
    // foreign handle. The table below uses it again.
    int local = 0;
    EXPECT_EQ(loadInstance_(&local), nullptr) << "no map set of the engine";
    EXPECT_EQ(loadInstance_(nullptr), nullptr);
    EXPECT_EQ(loadInstanceEx_(nullptr, nullptr, nullptr), nullptr);

    // libzel resolves RunMapSet but never calls it: it runs nothing.
    auto runMapSet = Resolve<ZEL_PFN_RunMapSet>(platapi_, "RunMapSet");
    ASSERT_NE(runMapSet, nullptr);
    EXPECT_EQ(runMapSet(), 1);

    // The instances are freed after their set, so this order has to work as well. Freeing one
    // twice, or freeing null, has to do nothing.
    freeInstance_(instance);
    freeInstance_(instance);
    freeInstance_(plain);
    freeInstance_(nullptr);
    freeMapSet_(nullptr, nullptr, nullptr);

    // Running an instance that is gone, or none at all: result 10 (setup),
    // with the reason cut to the caller's buffer.
    struct Case {
        void* instance;
        // Counts the terminating null: 8 leaves room for the 7 characters of "the map", and 1 for
        // an empty string.
        int size;
        const char* message;
    } cases[] = {
        {instance, 256, "the map has no engine instance"},
        {nullptr, 256, "the map has no engine instance"},
        {&local, 8, "the map"},
        {nullptr, 1, ""},
    };
    // Run and debug must refuse a handle alike, so each case goes through both.
    for (const Case& c : cases) {
        char message[256];
        // With the buffer full of 'x', the comparison holds only if the engine wrote the
        // terminating null itself.
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(run_(c.instance, nullptr, nullptr, nullptr, 0, 0, nullptr, message, c.size), 10);
        EXPECT_STREQ(message, c.message);
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(debug_(c.instance, nullptr, nullptr, nullptr, 0, 0, nullptr, message, c.size, nullptr), 10);
        EXPECT_STREQ(message, c.message);
    }
    // No buffer, or one of no size: the result alone, nothing written.
    char untouched[4] = {'a', 'b', 'c', '\0'};
    // Three ways to have no usable buffer: a null pointer with a size of 256, a size of 0 and a
    // negative size. The size is signed, so -1 has to count as no room and not as a huge buffer.
    EXPECT_EQ(run_(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 256), 10);
    EXPECT_EQ(run_(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, untouched, 0), 10);
    EXPECT_EQ(debug_(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, untouched, -1, nullptr), 10);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(EntryPoints, OtherLibrariesCheckTheirArguments) {
    void* orvadpt = OpenBeside("liborvadpt.so");
    ASSERT_NE(orvadpt, nullptr) << dlerror();
    auto loadEncoder = Resolve<ZEL_PFN_LoadEncoder>(orvadpt, "LoadEncoder");
    ASSERT_NE(loadEncoder, nullptr);
    const void* table = reinterpret_cast<const void*>(1);
    void* ignored1 = reinterpret_cast<void*>(1);
    void* ignored2 = reinterpret_cast<void*>(1);
    // The first two out-arguments are cleared when given and may be null, as the BASE64 call
    // shows. The table is required.
    EXPECT_EQ(loadEncoder("HEX", &ignored1, &ignored2, &table), 0);
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(ignored1, nullptr);
    EXPECT_EQ(ignored2, nullptr);
    EXPECT_EQ(loadEncoder("BASE64", nullptr, nullptr, &table), 0);
    EXPECT_EQ(loadEncoder("HEX", nullptr, nullptr, nullptr), ZEL_E_NULL_ARGUMENT);
    // A null name counts as an unknown encoder, not as a null argument. table still held what the
    // BASE64 call left, so the null below shows that a failed lookup clears it.
    EXPECT_EQ(loadEncoder(nullptr, nullptr, nullptr, &table), ZEL_E_NOT_FOUND);
    EXPECT_EQ(table, nullptr);
    dlclose(orvadpt);

    void* coreapi = OpenBeside("libcoreapi.so");
    ASSERT_NE(coreapi, nullptr) << dlerror();
    auto getData = Resolve<ZEL_PFN_GetData>(coreapi, "GetData");
    ASSERT_NE(getData, nullptr);
    tagDisplayData item;
    std::memset(&item, 0, sizeof item);
    // A context of the engine carries a mark after the public record; one
    // without it is refused.
    alignas(8) unsigned char notAContext[sizeof(tagDebugContext) + 64] = {0};
    // Null arguments are answered before the mark is looked at. The 64 zero bytes behind the
    // record give that look room inside the array and hold no mark.
    EXPECT_EQ(getData(nullptr, &item), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(getData(notAContext, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(getData(notAContext, &item), ZEL_E_INVALID_ARGUMENT);
    dlclose(coreapi);
}

}  // namespace
