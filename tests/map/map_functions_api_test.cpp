// The less used map functions through the exported interface: card numbers,
// attached cards, options and card records handed back, maps reloaded from
// memory, card character sets, and the interface shut-down before any load.
#include "zel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/last_error.h"

namespace {

// The folder comes from __FILE__ and not from the working directory:
// "tests/map/map_functions_api_test.cpp" and "one_to_one.map" give
// "tests/map/data/one_to_one.map". When the compiler was handed a relative path the result is
// relative too, so call this before a test changes directory.
std::string Data(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/" + name;
}

// EXPECT is used in these helpers because an ASSERT of the test library can't return from a
// function that has a result. The buffer starts zero-filled, so if the call writes nothing the
// result is an empty string.
std::string LoadDiagnostic() {
    std::vector<char> buffer(8192);
    // Goes in as the room in the buffer, which the call needs to know before it writes.
    unsigned length = static_cast<unsigned>(buffer.size());
    EXPECT_EQ(zelMapGetLoadDiagnostic(buffer.data(), &length), 0);
    return buffer.data();
}

// The text is copied into a string, so the result does not depend on how long the object keeps the
// pointer it gave. A null text becomes "(null)", which shows up in a failure message instead of
// crashing the string constructor.
std::string TextOf(ZELOBJ* object, int id) {
    const char* text = nullptr;
    EXPECT_EQ(zelPropertyGetText(object, id, 0, &text, nullptr), 0);
    return text ? text : "(null)";
}

int IntegerOf(ZELOBJ* object, int id) {
    // Starts at -1 so that a call that leaves it alone is not mistaken for a real 0 or 1, the
    // values the callers expect.
    int value = -1;
    EXPECT_EQ(zelPropertyGetInteger(object, id, 0, &value), 0);
    return value;
}

// Two outputs fed by the one input, where one_to_one.map has one output. The output count alone, 1
// or 2, therefore tells which of the two images a map is using.
const char kOneToTwo[] =
    "map from_memory\n"
    "input Lines\n"
    "  adapter FILE \"path=in.txt\"\n"
    "  format lines\n"
    "  field line text\n"
    "output Copy\n"
    "  adapter FILE \"path=out.txt\"\n"
    "  format lines\n"
    "  from Lines\n"
    "  field line = line\n"
    "output Again\n"
    "  adapter FILE \"path=again.txt\"\n"
    "  format lines\n"
    "  from Lines\n"
    "  field line = line\n";

// The tests on this fixture start with the interface running and a map of two inputs and three
// outputs loaded. The map is unloaded before the interface is shut down, so keep that order when
// adding to TearDown.
class MapFunctions : public ::testing::Test {
protected:
    // A failed ASSERT here makes the test library skip the test body, so the tests can use the map
    // without checking it.
    void SetUp() override {
        ASSERT_EQ(zelInitAPI(0), 0);
        ASSERT_EQ(zelMapLoadFile(&map, Data("two_in_three_out.map").c_str()), 0) << LoadDiagnostic();
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed half way, so the map may still be null here.
        if (map) { EXPECT_EQ(zelMapUnload(map), 0); }
        EXPECT_EQ(zelTermAPI(), 0);
    }
    ZELOBJ* map = nullptr;
};

TEST_F(MapFunctions, CardNumbersAreTheCardCounts) {
    int count = -1, number = -1;
    EXPECT_EQ(zelMapGetOutputCardCount(map, &count), 0);
    EXPECT_EQ(zelMapGetOutputCardNumber(map, &number), 0);
    // The count is pinned to 3 as well as compared with the other function, since two equal but
    // wrong answers would pass the comparison alone.
    EXPECT_EQ(number, 3);
    EXPECT_EQ(number, count);
    EXPECT_EQ(zelMapGetOutputCardNumber(map, nullptr), ZEL_E_NULL_ARGUMENT);
    // Names the function recorded with the last error, so it has to be asked before another call
    // fails and replaces that record.
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelMapGetOutputCardNumber");
    // A null map and a null result pointer are told apart by their status codes.
    EXPECT_EQ(zelMapGetOutputCardNumber(nullptr, &number), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMapGetInputCardNumber(nullptr, &number), ZEL_E_NULL_OBJECT);
}

// An attached card works on the caller's record, belongs to the map, and
// goes with DetachCard or DetachAllCards; the map's own cards stay.
TEST_F(MapFunctions, AttachedCardsWorkOnTheCallersRecord) {
    // The attached card works directly on this record, so the record must outlive the attachment.
    // It is zeroed first, leaving the number and the name as the only fields set.
    tagCardInfo record{};
    record.number = 9;
    strcpy(record.name, "Extra");
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelMapAttachCard(map, &card, &record), 0);
    int type = 0;
    EXPECT_EQ(zelObjectGetType(card, &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_CARD);
    EXPECT_EQ(TextOf(card, ZEL_CARD_PROP_NAME), "Extra");
    EXPECT_EQ(zelPropertySetText(card, ZEL_CARD_PROP_NAME, 0, "Renamed", 0), 0);
    // The name was set through the card's property, and reading it from the record shows that the
    // card holds no copy of its own.
    EXPECT_STREQ(record.name, "Renamed");
    ZELOBJ* parent = nullptr;
    EXPECT_EQ(zelCardGetMapObject(card, &parent), 0);
    EXPECT_EQ(parent, map);

    // A card attached to one map is not another map's to detach.
    ZELOBJ* other = nullptr;
    ASSERT_EQ(zelMapLoadFile(&other, Data("one_to_one.map").c_str()), 0);
    EXPECT_EQ(zelMapDetachCard(other, card), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_FOUND), "CZelMap::DetachCard");
    // This handle is used again below: to show that the map's own card survives DetachAllCards,
    // and as a valid object of the wrong type.
    ZELOBJ* own = nullptr;
    ASSERT_EQ(zelMapGetInputCardObject(map, 1, &own), 0);
    // The map's own card gets the same answer as a card of another map: only attached cards are
    // looked up for detaching.
    EXPECT_EQ(zelMapDetachCard(map, own), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zelMapUnload(other), 0);
    // Succeeds because the refused attempt through the other map left the attachment in place.
    EXPECT_EQ(zelMapDetachCard(map, card), 0);
    EXPECT_STREQ(record.name, "Renamed");  // the record stays the caller's

    // Without a place for the handle the card is attached all the same.
    EXPECT_EQ(zelMapAttachCard(map, nullptr, &record), 0);
    // Two cards now work on the same record, and the test has no handle for the first.
    // DetachAllCards is the way left to remove that one.
    ASSERT_EQ(zelMapAttachCard(map, &card, &record), 0);
    EXPECT_EQ(zelMapDetachAllCards(map), 0);
    int inputs = 0, outputs = 0;
    EXPECT_EQ(zelMapGetInputCardCount(map, &inputs), 0);
    EXPECT_EQ(zelMapGetOutputCardCount(map, &outputs), 0);
    // 2 inputs and 3 outputs, as before the first attachment.
    EXPECT_EQ(inputs + outputs, 5);
    EXPECT_EQ(TextOf(own, ZEL_CARD_PROP_NAME), "Orders");

    EXPECT_EQ(zelMapAttachCard(map, &card, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelMapAttachCard");
    EXPECT_EQ(zelMapAttachCard(nullptr, &card, &record), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMapDetachAllCards(nullptr), ZEL_E_NULL_OBJECT);
    // A handle that is not null but belongs to a card gives a different status from a null handle.
    EXPECT_EQ(zelMapDetachAllCards(own), ZEL_E_INVALID_OBJECT);
}

TEST_F(MapFunctions, UpdatedOptionsReachTheProperties) {
    tagExecutionOptions options;
    ASSERT_EQ(zelMapGetMapOptions(map, &options), 0);
    // The switch has to start at 1, or the change to 0 below would prove nothing.
    EXPECT_EQ(IntegerOf(map, ZEL_MAP_PROP_AUDIT_SWITCH), 1);  // from the map file
    options.auditSwitch = 0;
    EXPECT_EQ(zelUpdateMapOptions(map, &options), 0);
    EXPECT_EQ(IntegerOf(map, ZEL_MAP_PROP_AUDIT_SWITCH), 0);
    tagExecutionOptions back;
    ASSERT_EQ(zelMapGetMapOptions(map, &back), 0);
    // Compares the raw bytes of the whole record, so a field that was lost or altered on the way
    // in or out is caught without being named here.
    EXPECT_EQ(memcmp(&back, &options, sizeof options), 0);

    EXPECT_EQ(zelUpdateMapOptions(map, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelMap::UpdateMapOptions");
    EXPECT_EQ(zelUpdateMapOptions(nullptr, &options), ZEL_E_NULL_OBJECT);

    // The bare map of a stand-alone card has no options to read or replace.
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelCardCreate(&card), 0);
    ZELOBJ* bare = nullptr;
    // This map comes with the card. The test destroys just the card at the end and does not unload
    // the map itself.
    ASSERT_EQ(zelCardGetMapObject(card, &bare), 0);
    // The result pointer is valid, so the refusal can only be about the map.
    EXPECT_EQ(zelMapGetMapOptions(bare, &back), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "zelMapGetMapOptions");
    EXPECT_EQ(zelUpdateMapOptions(bare, &options), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "CZelMap::UpdateMapOptions");
    EXPECT_EQ(zelObjectDestroy(card), 0);
}

// One record per card, inputs first, as the cards hand them out.
TEST_F(MapFunctions, UpdatedCardRecordsReachTheCards) {
    // The order matters: inputs 1 and 2 land at indexes 0 and 1, outputs 1 to 3 at indexes 2 to 4.
    // The records below follow the same order, which is how the update matches a record to its
    // card.
    std::vector<ZELOBJ*> cards;
    // Card numbers start at 1 and are counted separately for inputs and outputs.
    for (int n = 1; n <= 2; ++n) {
        ZELOBJ* card = nullptr;
        ASSERT_EQ(zelMapGetInputCardObject(map, n, &card), 0);
        cards.push_back(card);
    }
    for (int n = 1; n <= 3; ++n) {
        ZELOBJ* card = nullptr;
        ASSERT_EQ(zelMapGetOutputCardObject(map, n, &card), 0);
        cards.push_back(card);
    }
    std::vector<tagCardInfo> records(cards.size());
    // Starting from the cards' present records keeps the fields this test does not change, such as
    // the direction, at valid values.
    for (size_t i = 0; i < cards.size(); ++i) ASSERT_EQ(zelCardGetCardInfo(cards[i], &records[i]), 0);
    // Index 4 is output 3, the last card, which confirms the order before anything is overwritten.
    EXPECT_STREQ(records[4].name, "Summary");
    for (size_t i = 0; i < records.size(); ++i) snprintf(records[i].name, sizeof records[i].name, "Card%zu", i + 1);
    records[0].backup = 0;
    // No count is passed, so the array must hold a record for each card of the map, five here. A
    // shorter array would be read past its end.
    EXPECT_EQ(zelMapUpdateCardInfos(map, records.data()), 0);
    // The handles were taken before the update and are not fetched again: the cards stay the same
    // objects and show the new records, "Card1" to "Card5".
    for (size_t i = 0; i < cards.size(); ++i)
        EXPECT_EQ(TextOf(cards[i], ZEL_CARD_PROP_NAME), "Card" + std::to_string(i + 1));
    EXPECT_EQ(IntegerOf(cards[0], ZEL_CARD_PROP_BACKUP), 0);
    EXPECT_EQ(IntegerOf(cards[1], ZEL_CARD_PROP_DIRECTION), 1);  // still an input

    EXPECT_EQ(zelMapUpdateCardInfos(map, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelMap::UpdateCardInfos");
    EXPECT_EQ(zelMapUpdateCardInfos(cards[0], records.data()), ZEL_E_INVALID_OBJECT);
}

// A map image is reloaded under its name; maps switch to it when they
// refresh.
TEST_F(MapFunctions, AMapImageIsReloadedUnderItsName) {
    const std::string first = ZelReadFile(Data("one_to_one.map"));
    ZELOBJ* memory = nullptr;
    // The name given here is the key by which the reload below finds the cached map set.
    ASSERT_EQ(zelMapLoadMemory(&memory, "orders-in-memory", nullptr, first.data(),
                               static_cast<unsigned>(first.size())),
              0)
        << LoadDiagnostic();
    int outputs = 0;
    EXPECT_EQ(zelMapGetOutputCardCount(memory, &outputs), 0);
    EXPECT_EQ(outputs, 1);
    // The size leaves out the null that ends the string literal, which is not part of the map
    // text.
    EXPECT_EQ(zelMapReloadMemory("orders-in-memory", nullptr, kOneToTwo, sizeof kOneToTwo - 1), 0)
        << LoadDiagnostic();
    EXPECT_EQ(zelMapGetOutputCardCount(memory, &outputs), 0);
    EXPECT_EQ(outputs, 1);  // until it refreshes
    EXPECT_EQ(zelMapRefresh(memory), 0);
    EXPECT_EQ(zelMapGetOutputCardCount(memory, &outputs), 0);
    EXPECT_EQ(outputs, 2);
    ZELOBJ* again = nullptr;
    // Output 2 exists only in the second image, so getting it by name proves that the refresh took
    // the new cards and not just a new count.
    ASSERT_EQ(zelMapGetOutputCardObject(memory, 2, &again), 0);
    EXPECT_EQ(TextOf(again, ZEL_CARD_PROP_NAME), "Again");

    // A broken image is refused with its diagnostic, and the map set
    // cached under the name stays.
    const char broken[] = "map broken\ninput Lines\n  adapter NOSUCH \"x\"\n";
    EXPECT_EQ(zelMapReloadMemory("orders-in-memory", nullptr, broken, sizeof broken - 1), ZEL_E_LOAD_MAP);
    EXPECT_NE(LoadDiagnostic(), "");
    // Had the refused image replaced the cached one, this refresh would fail or change the count
    // of 2.
    EXPECT_EQ(zelMapRefresh(memory), 0);
    EXPECT_EQ(zelMapGetOutputCardCount(memory, &outputs), 0);
    EXPECT_EQ(outputs, 2);

    const struct {
        const char* name;
        const char* image;
        int status;
        // Null where the row checks the status alone.
        const char* raisedBy;
    } refused[] = {
        {"orders-in-memory", nullptr, ZEL_E_NULL_ARGUMENT, "CZelMap::Reload"},
        {"", kOneToTwo, ZEL_E_INVALID_ARGUMENT, "CZelMap::Reload"},
        {nullptr, kOneToTwo, ZEL_E_NULL_ARGUMENT, "CZelMap::Reload"},
        {"never-loaded", kOneToTwo, ZEL_E_NOT_FOUND, nullptr},
    };
    for (const auto& c : refused) {
        // The size stays that of the good image in all the rows, so the row with a null image is
        // refused for its pointer and not for an empty length.
        EXPECT_EQ(zelMapReloadMemory(c.name, nullptr, c.image, sizeof kOneToTwo - 1), c.status)
            << (c.name ? c.name : "(null)");
        if (c.raisedBy) { EXPECT_EQ(ZelRaisedBy(c.status), c.raisedBy); }
    }
    EXPECT_EQ(zelMapUnload(memory), 0);
}

// The engine is told a card's character set through the map set cached
// under the map's name; a map without one is refused.
TEST_F(MapFunctions, ACardCharsetNeedsACachedMapSet) {
    // This map was loaded from a file, which put its map set in the cache under the map's name.
    EXPECT_EQ(zelMapSetCardCharset(map, 1, 4), 0);
    // The map has five cards, so there is no card 99, yet the status is still 0. A caller can't
    // use this status to learn whether the card exists.
    EXPECT_EQ(zelMapSetCardCharset(map, 99, 4), 0);  // the engine's answer is not returned
    tagExecutionOptions options{};
    ZELOBJ* records = nullptr;
    // Made from the caller's records, with no cards, so nothing is loaded and no map set is cached
    // under this name.
    ASSERT_EQ(zelMapCreateAllObjects(&records, "not cached", &options, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(zelMapSetCardCharset(records, 1, 4), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_FOUND), "CZelMap::SetCardCharset");
    EXPECT_EQ(zelMapUnload(records), 0);
    EXPECT_EQ(zelMapSetCardCharset(nullptr, 1, 4), ZEL_E_NULL_OBJECT);
}

// A map file whose resolved path is longer than a map name may be is
// refused with the reason, even when it is named by a short relative path.
TEST_F(MapFunctions, AResolvedPathLongerThanAMapNameIsRefused) {
    ZelScratchDir dir;
    std::string deep = dir.path();
    // Each round adds 201 characters. From a scratch path of 20 characters, ten rounds give 2030
    // and the eleventh gives 2231, past the limit of 2047 for a map name. The result stays well
    // below the 4096 that Linux allows for a path, so the file calls themselves still work. The
    // levels are made one by one because mkdir does not create missing parents.
    while (deep.size() < 2100) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ZelWriteFile(deep + "/m.map", ZelReadFile(Data("one_to_one.map")));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    ZELOBJ* far = nullptr;
    // Both statuses are kept and checked later: a failed ASSERT here would leave the test while
    // the process is still in the deep folder, and the working directory is shared with the tests
    // that follow.
    int rc = zelMapLoadFile(&far, "m.map");
    int reload = zelMapReloadFile("m.map");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(rc, ZEL_E_LOAD_MAP);
    EXPECT_EQ(reload, ZEL_E_LOAD_MAP);
    // Reads the diagnostic left by the later of the two refusals, that of the reload.
    EXPECT_NE(LoadDiagnostic().find("the resolved path is longer than 2047 characters"), std::string::npos)
        << LoadDiagnostic();
}

// The coded map properties over a map of the caller's records: each row
// sets the record up, then reads (get) or writes (set) one property, and
// tells the status, the value read and what the record holds afterwards.
TEST(MapPropertyRules, CodedValuesMeetTheirRecordFields) {
    typedef tagExecutionOptions O;
    const struct {
        const char* what;
        // Null leaves the record all zero. Otherwise it runs before the map is made from the
        // record, so it can set up states that the properties themselves would refuse, such as a
        // level of 4.
        std::function<void(O&)> before;
        int id;
        bool set;
        // Property values and field values often differ: writing 0 to CVSizeError stores 1, and a
        // stored workspaceMode of 2 reads as 1. In rows that expect a failed read this number is
        // just a filler.
        int value;  // written, or expected when read
        int status;
        // Null skips the check. The bit fields show why it matters: writing 2 over 0x10001 must
        // give 0x10002, with bit 16 kept. Warnings34 uses bits 7 and 23, so writing 0 turns 1 << 7
        // into 1 << 23, while 5 is accepted but leaves the record at 9. Reads are checked as well,
        // since reading WorkspaceFilePrefix in mode 1 sets the field to 1.
        std::function<bool(const O&)> after;
    } cases[] = {
        {"CVRestrictionError 2 reads 2", [](O& o) { o.cvRestrictionError = 2; }, ZEL_MAP_PROP_CV_RESTRICTION_ERROR,
         false, 2, 0, nullptr},
        {"CVSizeError 0 writes 1", nullptr, ZEL_MAP_PROP_CV_SIZE_ERROR, true, 0, 0,
         [](const O& o) { return o.cvSizeError == 1; }},
        {"CVPresentationError 2 writes 2", nullptr, ZEL_MAP_PROP_CV_PRESENTATION_ERROR, true, 2, 0,
         [](const O& o) { return o.cvPresentationError == 2; }},
        {"CVSizeError 3 is refused", nullptr, ZEL_MAP_PROP_CV_SIZE_ERROR, true, 3, ZEL_E_INVALID_ARGUMENT, nullptr},
        {"TraceInputContent with a level past 3", [](O& o) { o.traceInputFlag = 1, o.traceInputLevel = 4; },
         ZEL_MAP_PROP_TRACE_INPUT_CONTENT, false, 0, ZEL_E_INVALID_ARGUMENT, nullptr},
        {"TraceInputContent 4 is refused", nullptr, ZEL_MAP_PROP_TRACE_INPUT_CONTENT, true, 4, ZEL_E_INVALID_ARGUMENT,
         [](const O& o) { return o.traceInputFlag == 0; }},
        {"TraceInputContent 0 keeps the level", [](O& o) { o.traceInputFlag = 1, o.traceInputLevel = 3; },
         ZEL_MAP_PROP_TRACE_INPUT_CONTENT, true, 0, 0,
         [](const O& o) { return o.traceInputFlag == 0 && o.traceInputLevel == 3; }},
        {"AuditBurstData level past 3", [](O& o) { o.auditBurst = 0x10004u; }, ZEL_MAP_PROP_AUDIT_BURST_DATA, false, 0,
         ZEL_E_INVALID_ARGUMENT, nullptr},
        {"AuditBurstData -1 is refused", nullptr, ZEL_MAP_PROP_AUDIT_BURST_DATA, true, -1, ZEL_E_INVALID_ARGUMENT,
         nullptr},
        {"AuditBurstData 2 keeps the high bits", [](O& o) { o.auditBurst = 0x10001u; }, ZEL_MAP_PROP_AUDIT_BURST_DATA,
         true, 2, 0, [](const O& o) { return o.auditBurst == 0x10002u; }},
        {"AuditBurstDataSizeValidation 0 clears bit 16", [](O& o) { o.auditBurst = 0x10003u; },
         ZEL_MAP_PROP_AUDIT_BURST_DATA_SIZE_VALIDATION, true, 0, 0, [](const O& o) { return o.auditBurst == 3u; }},
        {"AuditBurstDataSizeValidation 2 is refused", nullptr, ZEL_MAP_PROP_AUDIT_BURST_DATA_SIZE_VALIDATION, true, 2,
         ZEL_E_INVALID_ARGUMENT, nullptr},
        {"AuditFilename 2 is custom", nullptr, ZEL_MAP_PROP_AUDIT_FILENAME, true, 2, 0,
         [](const O& o) { return o.auditFileCustom == 1; }},
        {"AuditFilename 0 is not unique", [](O& o) { o.auditFileUnique = 1; }, ZEL_MAP_PROP_AUDIT_FILENAME, true, 0, 0,
         [](const O& o) { return o.auditFileUnique == 0; }},
        {"AuditFilename 3 is refused", nullptr, ZEL_MAP_PROP_AUDIT_FILENAME, true, 3, ZEL_E_INVALID_ARGUMENT, nullptr},
        {"AuditFilenameAction 0", [](O& o) { o.auditFileAction = 1; }, ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, true, 0, 0,
         [](const O& o) { return o.auditFileAction == 0; }},
        {"AuditFilenameAction 1 is refused", nullptr, ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, true, 1,
         ZEL_E_INVALID_ARGUMENT, nullptr},
        {"WorkspaceLocation of mode 2 reads 1", [](O& o) { o.workspaceMode = 2; }, ZEL_MAP_PROP_WORKSPACE_LOCATION,
         false, 1, 0, nullptr},
        {"WorkspaceLocation of an unknown mode", [](O& o) { o.workspaceMode = 7; }, ZEL_MAP_PROP_WORKSPACE_LOCATION,
         false, 0, ZEL_E_INVALID_ARGUMENT, nullptr},
        {"WorkspaceLocation 0 keeps the prefix", [](O& o) { o.workspaceMode = 2, o.workspaceFilePrefix = 1; },
         ZEL_MAP_PROP_WORKSPACE_LOCATION, true, 0, 0, [](const O& o) { return o.workspaceMode == 1; }},
        {"WorkspaceLocation 2 is refused", nullptr, ZEL_MAP_PROP_WORKSPACE_LOCATION, true, 2, ZEL_E_INVALID_ARGUMENT,
         nullptr},
        {"WorkspaceFilePrefix of mode 1 reads 1", [](O& o) { o.workspaceMode = 1; }, ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX,
         false, 1, 0, [](const O& o) { return o.workspaceFilePrefix == 1; }},
        {"WorkspaceFilePrefix of mode 2 reads the field", [](O& o) { o.workspaceMode = 2, o.workspaceFilePrefix = 5; },
         ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX, false, 1, 0, nullptr},
        {"WorkspaceFilePrefix 2 is refused", nullptr, ZEL_MAP_PROP_WORKSPACE_FILE_PREFIX, true, 2,
         ZEL_E_INVALID_ARGUMENT, nullptr},
        {"Warnings14 reads 0 from the upper bit", [](O& o) { o.warnings = 1u << 16; }, ZEL_MAP_PROP_WARNINGS14, false,
         0, 0, nullptr},
        {"Warnings29 32 sets the lower bit", nullptr, ZEL_MAP_PROP_WARNINGS29, true, 32, 0,
         [](const O& o) { return o.warnings == (1u << 6); }},
        {"Warnings34 0 sets the upper bit", [](O& o) { o.warnings = 1u << 7; }, ZEL_MAP_PROP_WARNINGS34, true, 0, 0,
         [](const O& o) { return o.warnings == (1u << 23); }},
        {"Warnings34 5 changes nothing", [](O& o) { o.warnings = 9; }, ZEL_MAP_PROP_WARNINGS34, true, 5, 0,
         [](const O& o) { return o.warnings == 9u; }},
    };
    for (const auto& c : cases) {
        // A fresh zeroed record for each row, so no row depends on the one before it.
        tagExecutionOptions options{};
        if (c.before) c.before(options);
        ZELOBJ* map = nullptr;
        ASSERT_EQ(zelMapCreateAllObjects(&map, "rules", &options, nullptr, 0, nullptr, nullptr), 0);
        // No row expects -99, so a read that reports success without storing a value is caught.
        int value = -99;
        int rc = c.set ? zelPropertySetInteger(map, c.id, 0, c.value) : zelPropertyGetInteger(map, c.id, 0, &value);
        EXPECT_EQ(rc, c.status) << c.what;
        // The refused values, read or written, must come from the mapper itself and not from an
        // earlier check of the arguments.
        if (rc == ZEL_E_INVALID_ARGUMENT) {
            EXPECT_EQ(ZelRaisedBy(rc), "CZelMap::IntegerMapper") << c.what;
        }
        if (!c.set && rc == 0) { EXPECT_EQ(value, c.value) << c.what; }
        // Fetched even after a refused call, so that a row can show the record was left unchanged,
        // as TraceInputContent 4 does.
        tagExecutionOptions back;
        ASSERT_EQ(zelMapGetMapOptions(map, &back), 0);
        if (c.after) { EXPECT_TRUE(c.after(back)) << c.what; }
        EXPECT_EQ(zelMapUnload(map), 0);
    }
}

// The bare map of a stand-alone card has no record behind its mapped
// properties.
TEST(MapPropertyRules, ABareMapHasNoMappedValues) {
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelCardCreate(&card), 0);
    ZELOBJ* bare = nullptr;
    ASSERT_EQ(zelCardGetMapObject(card, &bare), 0);
    int value = 0;
    // The property is a valid one with a readable value on a map that has options, so the status
    // tells of the missing record and not of a bad id.
    EXPECT_EQ(zelPropertyGetInteger(bare, ZEL_MAP_PROP_WORKSPACE_LOCATION, 0, &value), ZEL_E_ILLEGAL_CALL);
    const char* text = nullptr;
    EXPECT_EQ(zelPropertyGetText(bare, ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, 0, &text, nullptr),
              ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "CZelMap::TextMapper");
    // Writing is refused in the same way as reading.
    EXPECT_EQ(zelPropertySetText(bare, ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE, 0, "x.trc", 0), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelObjectDestroy(card), 0);
}

// A run with the audit kept in memory leaves the document for the host,
// who hands the address of a buffer of its own.
TEST(MapAuditData, TheAuditInMemoryIsCopiedIntoTheHostsBuffer) {
    ASSERT_EQ(zelInitAPI(0), 0);
    ZelScratchDir dir;
    ZelWriteFile(dir / "in.txt", "a\nb\n");
    // The map is copied beside its input, and the run below is made from that folder, so relative
    // file names in the map lead there and nothing is written into the test data.
    ZelWriteFile(dir / "m.map", ZelReadFile(Data("one_to_one.map")));
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapLoadFile(&map, (dir / "m.map").c_str()), 0) << LoadDiagnostic();
    // Starts at 99 so that the 0 expected before a run must have been written by the call.
    unsigned length = 99;
    EXPECT_EQ(zelMapGetAuditDataLen(map, &length), 0);
    EXPECT_EQ(length, 0u);
    unsigned char* none = nullptr;
    EXPECT_EQ(zelMapGetAuditData(map, &none), 0);  // nothing to copy, no buffer needed
    // Both settings have to be in place before the run: the first turns the audit on, the second
    // chooses where it goes.
    EXPECT_EQ(zelPropertySetInteger(map, ZEL_MAP_PROP_AUDIT_SWITCH, 0, 1), 0);
    EXPECT_EQ(zelPropertySetInteger(map, ZEL_MAP_PROP_AUDIT_LOCATION, 0, 1), 0);  // memory
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The status is held back until the old working directory is restored, so that a failed run
    // can't leave later tests in the scratch folder.
    int run = zelMapRun(map);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(run, 0);
    // The status of the call and property 0 of the map are checked separately. The text of
    // property 1 is fetched only if this check fails.
    EXPECT_EQ(IntegerOf(map, 0), 0) << TextOf(map, 1);
    ASSERT_EQ(zelMapGetAuditDataLen(map, &length), 0);
    ASSERT_GT(length, 0u);
    // The host asks for the length first and then provides exactly that much room. The audit is
    // later built from the buffer's bounds, so it does not rely on a null at the end.
    std::vector<unsigned char> buffer(length);
    // The call takes the address of a pointer, and the result of data() has no address, hence the
    // variable.
    unsigned char* into = buffer.data();
    EXPECT_EQ(zelMapGetAuditData(map, &into), 0);
    std::string audit(buffer.begin(), buffer.end());
    EXPECT_NE(audit.find("<Audit version=\"1\" map=\"one_to_one\""), std::string::npos) << audit.substr(0, 120);
    EXPECT_NE(audit.find("</Audit>"), std::string::npos);
    // The same null buffer was accepted before the run, when there was nothing to copy. With a
    // document waiting it is an error.
    EXPECT_EQ(zelMapGetAuditData(map, &none), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelMap::GetAuditData");
    EXPECT_EQ(zelMapGetAuditData(map, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMapUnload(map), 0);
    EXPECT_EQ(zelTermAPI(), 0);
}

// Shutting the interface down before anything loaded the engine does no
// harm, and the interface starts afterwards as usual (in a fresh process).
TEST(MapInterfaceStart, TermBeforeAnyLoadIsHarmless) {
    // Output still buffered at the fork would exist in both processes and be printed twice, as
    // exit flushes it in the child.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int term = zelTermAPI();
        int init = zelInitAPI(0);
        int again = zelTermAPI();
        // The child must end here: returning would let it run the remaining tests a second time.
        // Its results travel in the exit status, since a failed expectation in the child would not
        // be seen by the parent.
        exit(term == 0 && init == 0 && again == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked first because the exit status has no meaning if a signal ended the child, which is
    // how a crash in the early shut-down would show.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
