// Loading and running a map while memory runs out at every allocation in
// turn (tests/support/oom.h). A load either succeeds with every setting in
// place or fails with -10 or -27; a failure that the engine's boundary caught
// is told in the load diagnostics ("internal error: LoadMapSet: out of
// memory"), a failure while the settings were written names the first
// setting. A run either completes with its output whole or fails with its
// output gone or (failing after the commit) whole; a failure that the
// boundary caught is the run's message, which never tells of an earlier
// call's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/oom.h"
#include "zel.h"

namespace {

// Bounds each sweep; a load or a run makes far fewer allocations.
const long kMostAllocations = 200000;

std::string Diagnostic() {
    std::vector<char> buffer(1 << 16);
    unsigned length = static_cast<unsigned>(buffer.size());
    if (zelMapGetLoadDiagnostic(buffer.data(), &length) != 0) return "<no diagnostic>";
    return buffer.data();
}

int Integer(ZELOBJ* object, int id) {
    int value = -12345;
    EXPECT_EQ(zelPropertyGetInteger(object, id, 0, &value), 0) << id;
    return value;
}

std::string Text(ZELOBJ* object, int id) {
    const char* text = nullptr;
    unsigned length = 0;
    EXPECT_EQ(zelPropertyGetText(object, id, 0, &text, &length), 0) << id;
    return text ? std::string(text, length) : std::string();
}

std::string MapText(const ZelScratchDir& dir) {
    return "map oom\n"
           "options\n"
           "  AuditSwitch = 1\n"
           "  AuditLocation = 1\n"
           "input In\n"
           "  adapter FILE \"path=" + (dir / "in.csv") + "\"\n"
           "  format csv header\n"
           "  field id integer\n"
           "  field name text\n"
           "  FetchUnit = 65536\n"
           "output Out\n"
           "  adapter FILE \"path=" + (dir / "out.csv") + "\"\n"
           "  format csv header\n"
           "  from In\n"
           "  field id integer = id * 2\n"
           "  field name text = upper(name)\n"
           "  OnFailure = 2\n";
}

class EngineOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zelInitAPI(0), 0); }
    void TearDown() override { zelTermAPI(); }

    int Load(ZELOBJ** map) {
        return zelMapLoadMemory(map, "oom", "oom.map", text_.data(), static_cast<unsigned>(text_.size()));
    }

    ZelScratchDir dir_;
    std::string text_ = MapText(dir_);
};

// Before any other load of the program, so that reading the property names
// for the settings meets the failures too.
TEST_F(EngineOutOfMemory, LoadsFailWholeAndSayWhy) {
    // A load without settings with memory to spare first: the C library ends
    // the process when the first use of a thread-local object on a thread
    // (the engine's load diagnostics) cannot register its destructor.
    ZELOBJ* none = nullptr;
    ASSERT_EQ(zelMapLoadMemory(&none, "warm", "warm.map", "map warm\n", 9), ZEL_E_LOAD_MAP);
    ASSERT_EQ(Diagnostic(), "warm.map:1:1: map warm has no cards\n");
    // The map, and the map without its options: a failure while the settings
    // are written is told at the first setting, of the options or a card.
    std::string cardsOnly = text_;
    cardsOnly.erase(cardsOnly.find("options\n"), cardsOnly.find("input In") - cardsOnly.find("options\n"));
    struct Case {
        std::string text;
        bool options;
        const char* firstSetting;
    } cases[] = {{text_, true, "oom.map:3:3: "}, {cardsOnly, false, "oom.map:7:3: "}};
    ZelOom oom;
    for (const Case& c : cases) {
        int loaded = 0, internal = 0, settings = 0;
        for (long n = 1; n < kMostAllocations; ++n) {
            oom.FailNth(n);
            ZELOBJ* map = nullptr;
            int rc = oom.Call([&] {
                return zelMapLoadMemory(&map, "oom", "oom.map", c.text.data(), static_cast<unsigned>(c.text.size()));
            });
            bool met = oom.Failed();
            oom.FailNth(0);
            if (rc == 0) {
                ++loaded;
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(Integer(map, ZEL_MAP_PROP_AUDIT_SWITCH), c.options ? 1 : 0)
                    << "AuditSwitch, failing allocation " << n;
                ZELOBJ* card = nullptr;
                ASSERT_EQ(zelMapGetInputCardObject(map, 1, &card), 0);
                tagCardInfo info;
                ASSERT_EQ(zelCardGetCardInfo(card, &info), 0);
                EXPECT_EQ(info.fetchUnit, 65536u) << "failing allocation " << n;
                EXPECT_EQ(zelMapUnload(map), 0);
            } else {
                ASSERT_TRUE(rc == ZEL_E_NO_MEMORY || rc == ZEL_E_LOAD_MAP) << rc << ", failing allocation " << n;
                EXPECT_TRUE(met) << "failed with memory to spare";
                if (rc == ZEL_E_LOAD_MAP) {
                    std::string d = Diagnostic();
                    if (d == "map: internal error: LoadMapSet: out of memory\n") ++internal;
                    if (d.rfind(std::string(c.firstSetting) + "settings cannot be applied: ", 0) == 0) ++settings;
                }
            }
            if (!met) break;
        }
        EXPECT_GT(loaded, 0) << "the sweep reached the end";
        EXPECT_GT(internal, 0) << "no failure met the engine's boundary";
        EXPECT_GT(settings, 0) << "no failure met the writing of the settings";
    }
}

TEST_F(EngineOutOfMemory, RunsCompleteOrLeaveNothing) {
    ZelWriteFile(dir_ / "in.csv", "id,name\n1,ann\n2,bob\n3,cy\n");
    const std::string expected = "id,name\n2,ANN\n4,BOB\n6,CY\n";
    ZELOBJ* map = nullptr;
    ASSERT_EQ(Load(&map), 0) << Diagnostic();
    // One run with memory to spare first: the C library ends the process
    // when the first use of a thread-local object on a thread (the resource
    // manager's message) cannot register its destructor.
    ASSERT_EQ(zelMapRun(map), 0);
    ASSERT_EQ(Integer(map, ZEL_PROP_ERROR_CODE), 0) << Text(map, ZEL_PROP_ERROR_MSG);
    ASSERT_EQ(ZelReadFile(dir_ / "out.csv"), expected);
    ZelOom oom;
    // A load whose failure the boundary caught leaves its text on this
    // thread; no run after it may report that text as its own. The failing
    // allocation that gives such a load is found once and met again before
    // every run.
    std::string image = text_;
    image.replace(0, 7, "map oom2");
    auto failedLoad = [&](long n) {
        oom.FailNth(n);
        ZELOBJ* other = nullptr;
        int rc = oom.Call([&] {
            return zelMapLoadMemory(&other, "oom2", "oom2.map", image.data(), static_cast<unsigned>(image.size()));
        });
        bool met = oom.Failed();
        oom.FailNth(0);
        if (rc == 0) zelMapUnload(other);
        if (rc == ZEL_E_LOAD_MAP && Diagnostic() == "map: internal error: LoadMapSet: out of memory\n") return 1;
        return met ? 0 : -1;
    };
    long stale = 1;
    for (int found = 0; (found = failedLoad(stale)) != 1; ++stale)
        ASSERT_EQ(found, 0) << "no load failure met the engine's boundary";
    int completed = 0, failed = 0, caught = 0;
    for (long n = 1; n < kMostAllocations; ++n) {
        std::remove((dir_ / "out.csv").c_str());
        EXPECT_EQ(failedLoad(stale), 1);
        oom.FailNth(n);
        int rc = oom.Call([&] { return zelMapRun(map); });
        bool met = oom.Failed();
        oom.FailNth(0);
        // The resource manager answers a failure its boundary caught (while
        // it makes a card's adapter) with -2 "Exception occurred".
        ASSERT_TRUE(rc == 0 || rc == ZEL_E_NO_MEMORY || rc == ZEL_E_EXCEPTION) << rc << ", failing allocation " << n;
        if (rc == 0) {
            int code = Integer(map, ZEL_PROP_ERROR_CODE);
            std::string message = Text(map, ZEL_PROP_ERROR_MSG);
            if (code == 0) {
                ++completed;
                EXPECT_EQ(ZelReadFile(dir_ / "out.csv"), expected) << "failing allocation " << n;
            } else {
                ++failed;
                EXPECT_TRUE(met) << message;
                EXPECT_EQ(message.find("LoadMapSet"), std::string::npos) << message;
                // A failure met while or after the output is committed cannot
                // take it back; the output is then whole, never cut.
                if (ZelFileExists(dir_ / "out.csv")) {
                    EXPECT_EQ(ZelReadFile(dir_ / "out.csv"), expected) << message << ", failing allocation " << n;
                }
                if (message == "internal error: RunMapInstance: out of memory") ++caught;
            }
        }
        if (!met) break;
    }
    EXPECT_GT(completed, 0) << "the sweep reached the end";
    EXPECT_GT(failed, 0);
    EXPECT_GT(caught, 0) << "no failure met the engine's boundary";
    EXPECT_EQ(zelMapUnload(map), 0);
}

}  // namespace
