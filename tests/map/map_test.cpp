// Map objects against the stand-in engine: construction from files, memory
// and records, bad input, cards, options, refresh, attachment and the
// shared pause event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "fake_engine.h"
#include "map/load_diagnostic.h"
#include "map/map_event.h"
#include "map/map_set.h"
#include "map/map_set_cache.h"
#include "support/files.h"
#include "support/last_error.h"

namespace {

// Copies the calling thread's load diagnostic into a local buffer. length goes in as the buffer's
// capacity, and the returned string ends at the first NUL, so a cleared diagnostic comes back as
// an empty string.
std::string Diagnostic() {
    char buffer[4096];
    unsigned length = sizeof buffer;
    ZelCopyLoadDiagnostic(buffer, &length);
    return buffer;
}

// Gives each test a scratch directory with one loadable and one refused map file. The tests
// compare the engine's counters with absolute numbers, so Install has to run before anything is
// loaded and the counts have to start from zero.
class MapObjects : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        ZelWriteFile(dir / "two_three.map", "inputs 2 outputs 3");
        ZelWriteFile(dir / "bad.map", "map broken");
    }
    std::string Path(const char* name) { return dir / name; }
    ZelScratchDir dir;
};

TEST_F(MapObjects, EveryWayOfNamingOneFileSharesOneMapSet) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Relative names resolve against the working directory, so both maps are constructed between
    // the two chdir calls. The old directory is restored before the checks begin.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CZelMap* a = new CZelMap("two_three.map");
    CZelMap* b = new CZelMap("./two_three.map");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(a->GetMapSet(), b->GetMapSet());
    EXPECT_EQ(a->GetMapSet()->GetRefCount(), 2);
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->GetName()[0], '/');
    EXPECT_STREQ(a->Property(ZEL_MAP_PROP_MAP_NAME).GetText().GetPtr(), a->GetName());
    EXPECT_EQ(a->Property(ZEL_MAP_PROP_DESTROY_OBJECT_POOL).GetInt(), 1);
    // One load serves both maps, yet each map has an instance of its own. After both deletes that
    // makes one map set freed and two instances freed.
    EXPECT_EQ(FakeEngine::loads, 1);
    EXPECT_EQ(FakeEngine::instances, 2);
    delete a;
    delete b;
    EXPECT_EQ(FakeEngine::frees, 1);
    EXPECT_EQ(FakeEngine::instanceFrees, 2);
}

TEST_F(MapObjects, BadFilesFailCleanlyWithAReason) {
    ZelWriteFile(dir / "unreadable.map", "inputs 1 outputs 1");
    // The row with missing/../ would name an existing file if the dots were folded as text; it has
    // to fail because the directory does not exist. The row of 2048 characters is one past the
    // longest accepted name, 2047.
    const struct {
        std::string file;
        int status;
        const char* reason;  // part of the diagnostic, or null
    } cases[] = {
        {"", ZEL_E_INVALID_ARGUMENT, nullptr},
        {Path("missing.map"), ZEL_E_LOAD_MAP, "No such file or directory"},
        {dir.path(), ZEL_E_LOAD_MAP, "the map file is a directory"},
        {"/dev/null", ZEL_E_LOAD_MAP, "/dev/null: the map file is not a regular file"},
        {Path("missing/../two_three.map"), ZEL_E_LOAD_MAP, "No such file"},
        {std::string(2048, 'x'), ZEL_E_INVALID_ARGUMENT, "longer than 2047"},
        {Path("bad.map"), ZEL_E_LOAD_MAP, "fake.map:1:1: expected"},
    };
    // The delete inside the lambda runs only if a constructor succeeds against expectation. The
    // row without a reason checks the status alone.
    for (const auto& c : cases) {
        EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap(c.file.c_str()); }), c.status) << c.file.substr(0, 80);
        if (c.reason) {
            EXPECT_NE(Diagnostic().find(c.reason), std::string::npos) << Diagnostic();
        }
    }
    // None of the failed constructions may leave an entry behind in the shared cache.
    EXPECT_EQ(g_pMapSetCache->CurrentCount(), 0u);
    // A good load clears the diagnostic.
    delete new CZelMap(Path("two_three.map").c_str());
    EXPECT_EQ(Diagnostic(), "");
}

TEST_F(MapObjects, ALoadDiagnosticBelongsToItsThread) {
    EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap(Path("bad.map").c_str()); }), ZEL_E_LOAD_MAP);
    std::string other = "unset";
    // The join comes before other is read, so the two threads never touch it together. The
    // starting value "unset" tells an empty diagnostic apart from a lambda that never stored
    // anything.
    std::thread([&] { other = Diagnostic(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_NE(Diagnostic(), "");
}

TEST_F(MapObjects, AFailedConstructorGivesBackItsMapSet) {
    // Makes the engine refuse the instance after the map set has loaded, so the constructor fails
    // while already holding a set. Two loads matched by two frees show that both sets were given
    // back. The same failure is reported as a third-party error for a file and as a load error for
    // a map in memory, whose text is 18 characters long.
    FakeEngine::failInstance = 1;
    EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap(Path("two_three.map").c_str()); }), ZEL_E_THIRD_PARTY);
    EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap("mem", nullptr, "inputs 1 outputs 0", 18); }), ZEL_E_LOAD_MAP);
    EXPECT_EQ(FakeEngine::loads, 2);
    EXPECT_EQ(FakeEngine::frees, 2);
    EXPECT_EQ(g_pMapSetCache->CurrentCount(), 0u);
}

// Cards are looked up from 1 within their direction, while the number in the record runs on across
// both directions. With two inputs, output card 3 therefore carries number 2 + 3 = 5. Zero, a
// negative number and one past the count all give ZEL_E_NOT_FOUND.
TEST_F(MapObjects, CardsAreFoundByDirectionAndNumber) {
    CZelMap map(Path("two_three.map").c_str());
    EXPECT_EQ(map.GetInputCardCount(), 2);
    EXPECT_EQ(map.GetOutputCardCount(), 3);
    EXPECT_EQ(map.GetInputCardObject(2).GetCardInfo()->number, 2);
    EXPECT_EQ(map.GetOutputCardObject(3).GetCardInfo()->number, 5);
    EXPECT_EQ(ZelStatusOf([&] { map.GetInputCardObject(3); }), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelStatusOf([&] { map.GetOutputCardObject(0); }), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelStatusOf([&] { map.GetInputCardObject(-1); }), ZEL_E_NOT_FOUND);
    // The map's copies are its own: the engine's records stay as loaded.
    map.GetInputCardObject(1).Property(ZEL_CARD_PROP_NAME).Set("Orders");
    EXPECT_STREQ(map.GetMapSet()->GetCardInfos()[0].name, "In1");
    EXPECT_EQ(&map.GetInputCardObject(1).GetMap(), &map);
}

TEST_F(MapObjects, InputCardsAreTheLeadingInputRecords) {
    tagExecutionOptions options{};
    tagCardInfo cards[3]{};
    // The records are input, output, input. Only the unbroken run of input records at the front
    // counts as input cards, so the third record is counted as an output despite its flag: one
    // input and two outputs.
    cards[0].flags = ZEL_CARD_FLAG_INPUT;
    cards[2].flags = ZEL_CARD_FLAG_INPUT;
    CZelMap map("records", &options, cards, 3, nullptr, nullptr);
    EXPECT_EQ(map.GetInputCardCount(), 1);
    EXPECT_EQ(map.GetOutputCardCount(), 2);
    // A map made from records has no map set and no engine instance, and nothing is loaded for it.
    // Refresh therefore has no set to look for and reports ZEL_E_NOT_FOUND.
    EXPECT_EQ(map.GetInstance(), nullptr);
    EXPECT_EQ(map.GetMapSet(), nullptr);
    EXPECT_EQ(FakeEngine::loads, 0);
    EXPECT_EQ(ZelStatusOf([&] { map.Refresh(); }), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelStatusOf([&] { CZelMap("none", nullptr, cards, 1, nullptr, nullptr); }), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { CZelMap("none", &options, nullptr, 1, nullptr, nullptr); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(MapObjects, OptionsAreCopiedInAndOutWhole) {
    CZelMap map(Path("two_three.map").c_str());
    EXPECT_EQ(map.GetMapOptions()->auditSwitch, 1);
    tagExecutionOptions options;
    // Fills every byte with a pattern, so that a field left out of the copy would show up in the
    // memcmp. The two text fields then get terminators: one at index 10, which gives the length of
    // 10 checked below, the other in the last byte, the longest text that fits.
    memset(&options, 0x5A, sizeof options);
    options.commonTraceFile[10] = '\0';
    options.workspaceDirectoryCustom[sizeof options.workspaceDirectoryCustom - 1] = '\0';
    map.UpdateMapOptions(&options);
    EXPECT_EQ(memcmp(map.GetMapOptions(), &options, sizeof options), 0);
    EXPECT_EQ(map.Property(ZEL_MAP_PROP_AUDIT_SWITCH).GetInt(), 0x5A5A5A5A);  // AuditSwitch follows the new record
    EXPECT_EQ(map.Property(ZEL_MAP_PROP_COMMON_TRACE_FILE).GetText().GetLen(), 10u);
    EXPECT_EQ(map.GetAuditDataLen(), 0u);
    EXPECT_EQ(ZelStatusOf([&] { map.UpdateMapOptions(nullptr); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(MapObjects, RefreshSwitchesToTheReloadedMapSetAndKeepsOldCardsUsable) {
    CZelMap map(Path("two_three.map").c_str());
    CZelMapSet* old = map.GetMapSet();
    // Taken from the first set of cards and used again after the map has moved to another map set.
    CZelCard& oldCard = map.GetOutputCardObject(3);
    // Refreshing without a reload keeps the map set that only this map holds.
    map.Refresh();
    EXPECT_EQ(map.GetMapSet(), old);
    EXPECT_EQ(old->GetRefCount(), 1);
    ZelWriteFile(dir / "two_three.map", "inputs 1 outputs 1");
    // Reload changes what the cache hands out and leaves existing maps alone. This map keeps its
    // old set and three output cards until its own Refresh.
    CZelMap::Reload(Path("two_three.map").c_str());
    EXPECT_EQ(map.GetMapSet(), old);
    EXPECT_EQ(map.GetOutputCardCount(), 3);
    map.Refresh();
    // The reloaded set already existed while the old one was still held, so the two addresses must
    // differ. From here on old is only an address to compare, because the set behind it has been
    // freed.
    EXPECT_NE(map.GetMapSet(), old);
    EXPECT_EQ(map.GetOutputCardCount(), 1);
    EXPECT_EQ(FakeEngine::frees, 1);  // the old map set went with its last holder
    oldCard.Property(ZEL_CARD_PROP_NAME).Set("still here");
    EXPECT_STREQ(oldCard.Property(ZEL_CARD_PROP_NAME).GetText().GetPtr(), "still here");
    EXPECT_EQ(&oldCard.GetMap(), &map);
}

TEST_F(MapObjects, AFailedRefreshLeavesTheMapAsItWas) {
    CZelMap map(Path("two_three.map").c_str());
    void* instance = map.GetInstance();
    // The reload gives Refresh a different map set to move to, and the failing instance then stops
    // it halfway. Instance and cards must be the former ones, and the same map must be able to
    // refresh once the engine works again.
    CZelMap::Reload(Path("two_three.map").c_str());
    FakeEngine::failInstance = 1;
    EXPECT_EQ(ZelStatusOf([&] { map.Refresh(); }), ZEL_E_LOAD_MAP);
    EXPECT_EQ(map.GetInstance(), instance);
    EXPECT_EQ(map.GetCardCount(), 5);
    FakeEngine::failInstance = 0;
    map.Refresh();
    EXPECT_NE(map.GetInstance(), nullptr);
}

TEST_F(MapObjects, AttachedCardsWorkOnTheCallersRecord) {
    CZelMap map(Path("two_three.map").c_str());
    tagCardInfo record{};
    // The attached card points at the caller's record instead of copying it, so the record has to
    // stay alive while the card is in use.
    CZelCard& card = map.AttachCard(&record);
    EXPECT_EQ(card.GetCardInfo(), &record);
    card.Property(ZEL_CARD_PROP_NAME).Set("Attached");
    EXPECT_STREQ(record.name, "Attached");
    // DetachCard accepts only a card that was attached to that same map. A card loaded with the
    // map and a card attached to another map are both refused.
    EXPECT_EQ(ZelStatusOf([&] { map.DetachCard(map.GetInputCardObject(1)); }), ZEL_E_NOT_FOUND);
    CZelMap other(Path("two_three.map").c_str());
    EXPECT_EQ(ZelStatusOf([&] { other.DetachCard(card); }), ZEL_E_NOT_FOUND);
    map.DetachCard(card);
    map.AttachCard(&record);
    map.AttachCard(&record);
    map.DetachAllCards();
    EXPECT_EQ(ZelStatusOf([&] { map.AttachCard(nullptr); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(MapObjects, SetCardCharsetAsksTheCurrentMapSetAndKeepsNoReference) {
    CZelMap map(Path("two_three.map").c_str());
    EXPECT_EQ(map.SetCardCharset(2, 7), 2007);
    EXPECT_EQ(map.GetMapSet()->GetRefCount(), 1);
    // After a reload the fresh map set, held by nobody yet, is asked and kept.
    CZelMap::Reload(Path("two_three.map").c_str());
    EXPECT_EQ(map.SetCardCharset(1, 1), 1001);
    map.Refresh();
    // One load for the constructor and one for Reload: neither SetCardCharset nor Refresh loaded
    // the file again.
    EXPECT_EQ(FakeEngine::loads, 2);
    tagExecutionOptions options{};
    CZelMap records("not cached", &options, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(ZelStatusOf([&] { records.SetCardCharset(1, 1); }), ZEL_E_NOT_FOUND);
}

// The maps made on one thread share its event; whichever map goes first,
// the others keep a usable event.
TEST_F(MapObjects, ABorrowedEventOutlivesTheMapThatMadeIt) {
    // The slot has to exist before the maps are made, since a map made without it has no event.
    ASSERT_TRUE(ZelStateControlCreate());
    CZelMap* owner = new CZelMap(Path("two_three.map").c_str());
    CZelMapEvent* event = owner->_GetEvent();
    ASSERT_NE(event, nullptr);
    ZelStateControlSet(event);  // as zelMapRun does
    CZelMap* borrower = new CZelMap(Path("two_three.map").c_str());
    EXPECT_EQ(borrower->_GetEvent(), event);
    delete owner;
    // The owner cleared this thread's value; the borrower's event still works.
    EXPECT_EQ(ZelStateControlTake(), nullptr);
    borrower->Pause();
    borrower->Continue();
    EXPECT_EQ(borrower->StatusProcedure(), 1);
    EXPECT_EQ(event->Users(), 1);
    delete borrower;
    // A new map on this thread gets an event of its own.
    CZelMap fresh(Path("two_three.map").c_str());
    EXPECT_NE(fresh._GetEvent(), nullptr);
    ZelStateControlDestroy();
}

TEST_F(MapObjects, WithoutTheStateControlSlotAMapHasNoEvent) {
    CZelMap map(Path("two_three.map").c_str());
    EXPECT_EQ(map.GetEventHandle(), nullptr);
    // With no event to wait on, Pause must not block StatusProcedure, which still returns 1 for
    // carry on. Abort works without the event and turns the answer into 0.
    map.Pause();
    EXPECT_EQ(map.StatusProcedure(), 1);
    map.Abort();
    EXPECT_EQ(map.StatusProcedure(), 0);
}

}  // namespace
