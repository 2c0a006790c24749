// Maps and cards through the exported interface, as a host uses them, with
// the engine libraries beside libzel.so.
#include "zel.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/last_error.h"

namespace {

// Test data lies beside this source file, so its directory is cut from the path the compiler puts
// in __FILE__.
std::string Data(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/" + name;
}

// Reads the reason the calling thread's last load left behind. A result too long for the buffer
// fails the expectation instead of being cut unnoticed.
std::string LoadDiagnostic() {
    std::vector<char> buffer(8192);
    unsigned length = static_cast<unsigned>(buffer.size());
    EXPECT_EQ(zelMapGetLoadDiagnostic(buffer.data(), &length), 0);
    return buffer.data();
}

// The engine libraries are found beside libzel.so from any working
// directory, with no library path set: checked in a fresh process started
// in the root directory.
TEST(MapInterface, TheEngineIsFoundFromAnyDirectory) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither continues with the remaining tests nor runs
    // the parent's exit handlers. Status 2 means that the directory could not be changed and 1
    // that initialising failed.
    if (child == 0) {
        unsetenv("LD_LIBRARY_PATH");
        if (chdir("/") != 0) _exit(2);
        int rc = zelInitAPI(0);
        zelTermAPI();
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Brackets each test with its own initialising and terminating call. The fatal assertion in SetUp
// keeps the test body from running when the engine is not available.
class Maps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zelInitAPI(0), 0); }
    void TearDown() override { EXPECT_EQ(zelTermAPI(), 0); }
};

TEST_F(Maps, LoadFileRefusesBadArguments) {
    ZELOBJ* map = nullptr;
    ZelScratchDir dir;
    ZelWriteFile(dir / "empty.map", "");
    // Three layers can refuse a file, and raisedBy tells which one did: the exported function for
    // an empty name, CZelMap for a path it cannot use, CZelMapSet for contents that do not load.
    // The case with "missing/.." names an existing file through a directory that does not exist,
    // and is refused as well.
    const struct {
        std::string file;
        int status;
        const char* raisedBy;
    } cases[] = {
        {"", ZEL_E_INVALID_ARGUMENT, "zelMapLoadFile"},
        {Data("no_such.map"), ZEL_E_LOAD_MAP, "CZelMap::CZelMap"},
        {dir.path(), ZEL_E_LOAD_MAP, "CZelMap::CZelMap"},
        {dir / "missing/../empty.map", ZEL_E_LOAD_MAP, "CZelMap::CZelMap"},
        {std::string(2048, 'm'), ZEL_E_INVALID_ARGUMENT, "CZelMap::CZelMap"},
        {std::string(5000, 'm'), ZEL_E_INVALID_ARGUMENT, "CZelMap::CZelMap"},
        {dir / "empty.map", ZEL_E_LOAD_MAP, "CZelMapSet::CZelMapSet"},
    };
    for (const auto& c : cases) {
        // The name in the failure message is cut to 60 characters, because some of the names are
        // thousands long.
        EXPECT_EQ(zelMapLoadFile(&map, c.file.c_str()), c.status) << c.file.substr(0, 60);
        EXPECT_EQ(ZelRaisedBy(c.status), c.raisedBy) << c.file.substr(0, 60);
    }
    EXPECT_EQ(zelMapLoadFile(&map, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMapLoadFile(nullptr, "x.map"), ZEL_E_NULL_ARGUMENT);
    // A missing image or name is a null argument, whereas an empty name is an invalid one, the
    // same distinction as for files.
    EXPECT_EQ(zelMapLoadMemory(&map, "name", nullptr, nullptr, 10), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMapLoadMemory(&map, "", nullptr, "x", 1), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelMapLoadMemory(&map, nullptr, nullptr, "x", 1), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Maps, AMissingFileLeavesItsReasonForTheThread) {
    ZELOBJ* map = nullptr;
    std::string missing = Data("no_such.map");
    EXPECT_EQ(zelMapLoadFile(&map, missing.c_str()), ZEL_E_LOAD_MAP);
    std::string text = LoadDiagnostic();
    EXPECT_NE(text.find("no_such.map: cannot open the map file: No such file or directory"), std::string::npos) << text;
    char small[8];
    unsigned length = sizeof small;
    EXPECT_EQ(zelMapGetLoadDiagnostic(small, &length), 3);
    EXPECT_EQ(length, text.size() + 1);
    EXPECT_EQ(zelMapGetLoadDiagnostic(nullptr, &length), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Maps, AMalformedMapIsRefusedWithFileLineAndColumn) {
    ZELOBJ* map = nullptr;
    EXPECT_EQ(zelMapLoadFile(&map, Data("misspelt_setting.map").c_str()), ZEL_E_LOAD_MAP);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_LOAD_MAP), "CZelMapSet::CZelMapSet");
    std::string text = LoadDiagnostic();
    EXPECT_NE(text.find("misspelt_setting.map:6:3:"), std::string::npos) << text;
    EXPECT_NE(text.find("Backupp"), std::string::npos) << text;
    // A good load afterwards clears it.
    ASSERT_EQ(zelMapLoadFile(&map, Data("one_to_one.map").c_str()), 0) << LoadDiagnostic();
    // An empty text after a good load keeps an old reason from being taken for a new failure.
    EXPECT_EQ(LoadDiagnostic(), "");
    EXPECT_EQ(zelMapUnload(map), 0);
}

TEST_F(Maps, CardsByDirectionAndNumber) {
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapLoadFile(&map, Data("two_in_three_out.map").c_str()), 0) << LoadDiagnostic();
    int inputs = 0, outputs = 0, number = 0;
    EXPECT_EQ(zelMapGetInputCardCount(map, &inputs), 0);
    EXPECT_EQ(zelMapGetOutputCardCount(map, &outputs), 0);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 3);
    EXPECT_EQ(zelMapGetInputCardNumber(map, &number), 0);
    EXPECT_EQ(number, 2);
    ZELOBJ* card = nullptr;
    EXPECT_EQ(zelMapGetInputCardObject(map, 3, &card), ZEL_E_NOT_FOUND);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_FOUND), "CZelMap::GetInputCardObject");
    EXPECT_EQ(zelMapGetOutputCardObject(map, 0, &card), ZEL_E_NOT_FOUND);
    ASSERT_EQ(zelMapGetOutputCardObject(map, 1, &card), 0);
    int value = -1;
    EXPECT_EQ(zelPropertyGetInteger(card, ZEL_CARD_PROP_NUMBER, 0, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(zelPropertyGetInteger(card, ZEL_CARD_PROP_DIRECTION, 0, &value), 0);
    EXPECT_EQ(value, 0);
    const char* name = nullptr;
    EXPECT_EQ(zelPropertyGetText(card, ZEL_CARD_PROP_NAME, 0, &name, nullptr), 0);
    EXPECT_STREQ(name, "Shipped");
    tagCardInfo info;
    EXPECT_EQ(zelCardGetCardInfo(card, &info), 0);
    EXPECT_EQ(info.number, 3);
    EXPECT_STREQ(info.name, "Shipped");
    ZELOBJ* parent = nullptr;
    EXPECT_EQ(zelCardGetMapObject(card, &parent), 0);
    EXPECT_EQ(parent, map);
    // The map file's settings meet the properties in the same fields.
    ASSERT_EQ(zelMapGetInputCardObject(map, 1, &card), 0);
    EXPECT_EQ(zelPropertyGetInteger(card, ZEL_CARD_PROP_BACKUP, 0, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(zelPropertyGetInteger(map, ZEL_MAP_PROP_AUDIT_SWITCH, 0, &value), 0);
    EXPECT_EQ(value, 1);
    tagExecutionOptions options;
    EXPECT_EQ(zelMapGetMapOptions(map, &options), 0);
    EXPECT_EQ(options.auditSwitch, 1);
    unsigned auditLength = 99;
    EXPECT_EQ(zelMapGetAuditDataLen(map, &auditLength), 0);
    EXPECT_EQ(auditLength, 0u);
    EXPECT_EQ(zelMapUnload(map), 0);
}

TEST_F(Maps, RelativeNamesOfOneFileShareTheMapSetAndReloadRefreshes) {
    ZelScratchDir dir;
    ZelWriteFile(dir / "m.map", ZelReadFile(Data("one_to_one.map")));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ZELOBJ* a = nullptr;
    ZELOBJ* b = nullptr;
    int ra = zelMapLoadFile(&a, "m.map");
    int rb = zelMapLoadFile(&b, "./m.map");
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(ra, 0) << LoadDiagnostic();
    ASSERT_EQ(rb, 0);
    const char* nameA = nullptr;
    const char* nameB = nullptr;
    EXPECT_EQ(zelPropertyGetText(a, ZEL_MAP_PROP_MAP_NAME, 0, &nameA, nullptr), 0);
    EXPECT_EQ(zelPropertyGetText(b, ZEL_MAP_PROP_MAP_NAME, 0, &nameB, nullptr), 0);
    EXPECT_STREQ(nameA, nameB);
    EXPECT_EQ(nameA[0], '/');

    ZELOBJ* oldCard = nullptr;
    ASSERT_EQ(zelMapGetOutputCardObject(a, 1, &oldCard), 0);
    ZelWriteFile(dir / "m.map", ZelReadFile(Data("two_in_three_out.map")));
    EXPECT_EQ(zelMapReloadFile((dir / "m.map").c_str()), 0) << LoadDiagnostic();
    EXPECT_EQ(zelMapReloadFile((dir / "other.map").c_str()), ZEL_E_LOAD_MAP);
    int outputs = 0;
    EXPECT_EQ(zelMapGetOutputCardCount(a, &outputs), 0);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(zelMapRefresh(a), 0);
    EXPECT_EQ(zelMapGetOutputCardCount(a, &outputs), 0);
    EXPECT_EQ(outputs, 3);
    // A card handed out before the refresh is still usable.
    const char* name = nullptr;
    EXPECT_EQ(zelPropertyGetText(oldCard, ZEL_CARD_PROP_NAME, 0, &name, nullptr), 0);
    EXPECT_STREQ(name, "Copy");
    EXPECT_EQ(zelMapGetOutputCardCount(b, &outputs), 0);
    EXPECT_EQ(outputs, 1);  // b keeps the old map set
    EXPECT_EQ(zelMapUnload(a), 0);
    EXPECT_EQ(zelMapUnload(b), 0);
}

// Handles are checked before other arguments: a map passed as a card gives the invalid object
// error even with a null record, and the null argument error appears once the handle is right. A
// null handle and one of the wrong type have separate codes.
TEST_F(Maps, HandleChecks) {
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelCardCreate(&card), 0);
    ZELOBJ* map = nullptr;
    // A card created on its own still has a map to give out.
    EXPECT_EQ(zelCardGetMapObject(card, &map), 0);
    int type = 0;
    EXPECT_EQ(zelObjectGetType(map, &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_MAP);
    EXPECT_EQ(zelCardGetAdapterType(card, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelCardGetAdapterType");
    EXPECT_EQ(zelMapDetachCard(map, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMapDetachCard(map, map), ZEL_E_INVALID_OBJECT);
    // That map does not count the card among its own, so detaching finds nothing.
    EXPECT_EQ(zelMapDetachCard(map, card), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zelMapRun(card), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelMapUnload(nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMapUnload(card), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelCardGetCardInfo(map, nullptr), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelCardGetCardInfo(card, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMapGetMapOptions(map, nullptr), ZEL_E_NULL_ARGUMENT);
    // The return value is the answer itself, go on or stop, so a bad handle reads as 0 and not as
    // an error code.
    EXPECT_EQ(zelMapStatusProcedure(nullptr), 0);
    EXPECT_EQ(zelMapStatusProcedure(card), 0);
    EXPECT_EQ(zelObjectDestroy(card), 0);
}

// How the engine applies a map file's settings: a temporary map over its
// own records, properties set by id, the records read back.
TEST_F(Maps, AMapOverTheCallersRecords) {
    tagExecutionOptions options{};
    tagCardInfo cards[2]{};
    cards[0].flags = ZEL_CARD_FLAG_INPUT;
    cards[0].number = 1;
    cards[1].number = 2;
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapCreateAllObjects(&map, "settings", &options, cards, 2, nullptr, nullptr), 0);
    EXPECT_EQ(zelPropertySetInteger(map, ZEL_MAP_PROP_TRACE_RULES_CONTENT, 0, 2), 0);
    EXPECT_EQ(zelPropertySetText(map, ZEL_MAP_PROP_TRACE_FILENAME_CUSTOM_VALUE, 0, "run.trc", 0), 0);
    ZELOBJ* out = nullptr;
    ASSERT_EQ(zelMapGetOutputCardObject(map, 1, &out), 0);
    EXPECT_EQ(zelPropertySetInteger(out, ZEL_CARD_PROP_BACKUP_WHEN, 0, 10), 0);
    EXPECT_EQ(zelPropertySetInteger(out, ZEL_CARD_PROP_BACKUP_WHEN, 0, 12), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelPropertySetText(out, ZEL_CARD_PROP_BACKUP_FILE_NAME_CUSTOM, 0, std::string(300, 'f').c_str(), 0),
              ZEL_E_INVALID_ARGUMENT);
    tagExecutionOptions back;
    ASSERT_EQ(zelMapGetMapOptions(map, &back), 0);
    EXPECT_EQ(back.traceRulesFlag, 1);
    EXPECT_EQ(back.traceRulesLevel, 2);
    EXPECT_STREQ(back.tracePath, "/run.trc");
    EXPECT_EQ(options.traceRulesFlag, 0);  // the caller's record is copied, not changed
    tagCardInfo card;
    ASSERT_EQ(zelCardGetCardInfo(out, &card), 0);
    EXPECT_EQ(card.backupWhen, 1);
    EXPECT_STREQ(card.backupPath, "");
    // Without an engine instance there is nothing to run.
    EXPECT_EQ(zelMapRun(map), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelMapRefresh(map), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zelMapUnload(map), 0);
    EXPECT_EQ(zelMapCreateAllObjects(nullptr, "x", &options, cards, 2, nullptr, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMapCreateAllObjects(&map, "x", nullptr, cards, 2, nullptr, nullptr), ZEL_E_NULL_ARGUMENT);
}

// A run returns 0 whatever the engine answers; the answer is in the map's
// ErrorCode and ErrorMsg. Every card has its adapter before the run.
TEST_F(Maps, ARunLeavesTheEnginesAnswerInTheMap) {
    ZelScratchDir dir;
    ZelWriteFile(dir / "in.txt", "a\nb\n");
    ZelWriteFile(dir / "m.map", ZelReadFile(Data("one_to_one.map")));
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapLoadFile(&map, (dir / "m.map").c_str()), 0) << LoadDiagnostic();
    ZELOBJ* in = nullptr;
    ASSERT_EQ(zelMapGetInputCardObject(map, 1, &in), 0);
    // A value the run must replace: a code of 0 or more afterwards shows that the engine's answer
    // was stored.
    ASSERT_EQ(zelPropertySetInteger(map, 0, 0, -1), 0);
    // A stop request made before the run is not carried into it, so the run below still goes
    // ahead.
    EXPECT_EQ(zelMapAbort(map), 0);  // before the run: no lasting effect
    EXPECT_EQ(zelMapRun(map), 0);
    int code = -1;
    const char* message = nullptr;
    EXPECT_EQ(zelPropertyGetInteger(map, 0, 0, &code), 0);
    EXPECT_EQ(zelPropertyGetText(map, 1, 0, &message, nullptr), 0);
    EXPECT_GE(code, 0);
    EXPECT_NE(std::string(message), "");
    ZELOBJ* adapter = nullptr;
    // The adapter was not asked for before the run, so finding one here shows that the run
    // provides it.
    EXPECT_EQ(zelCardGetAdapterObject(in, &adapter), 0);
    int type = 0;
    EXPECT_EQ(zelObjectGetType(adapter, &type), 0);
    EXPECT_EQ(type, ZEL_TYPE_ADAPTER);
    // The whole document descends into the cards and their adapters.
    std::vector<char> document(1 << 17);
    unsigned size = static_cast<unsigned>(document.size());
    EXPECT_EQ(zelPropertyGetAllPropertiesXML(map, document.data(), &size, 1), 0);
    std::string text = document.data();
    EXPECT_NE(text.find("<Name id=\"200\" type=\"text\">Copy</Name>"), std::string::npos);
    // The closing tags are 10 + 7 + 6 = 23 characters long. Their order shows that the adapter is
    // nested in its card and the card in the map.
    EXPECT_EQ(text.substr(text.size() - 23), "</Adapter></Card></Map>");
    EXPECT_EQ(zelMapUnload(map), 0);
}

// Plain globals, because the callbacks are C function pointers and cannot carry state of their
// own.
int g_events = 0;
void CountEvents(ZELOBJ*, int, int, int) { ++g_events; }
int g_reported = 0;
// Returns 42 so that its answer cannot be mistaken for the 1 given when no report function is set.
int Report(int, const char* text, int) {
    g_reported = static_cast<int>(strlen(text));
    return 42;
}

TEST_F(Maps, ReportingAndPausingOnAMapWithoutARun) {
    tagExecutionOptions options{};
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapCreateAllObjects(&map, "report", &options, nullptr, 0, nullptr, nullptr), 0);
    int result = 0;
    EXPECT_EQ(zelMapReportStatus(map, "hello", &result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(zelMapReportStatus(map, "hello", nullptr), 0);
    EXPECT_EQ(zelMapRegisterStatusMethod(map, CountEvents, 0), 0);
    EXPECT_EQ(zelMapReportEvent(map, ZEL_EVENT_BURST_START, 3, 1), 0);
    int burst = 0;
    EXPECT_EQ(zelPropertyGetInteger(map, ZEL_MAP_PROP_BURST_NUMBER, 0, &burst), 0);
    EXPECT_EQ(burst, 3);
    EXPECT_EQ(g_events, 0);
    EXPECT_EQ(zelMapRegisterStatusMethod(map, CountEvents, ZEL_EVENT_ALL), 0);
    EXPECT_EQ(zelMapReportEvent(map, ZEL_EVENT_BURST_START, 4, 1), 0);
    EXPECT_EQ(g_events, 1);
    EXPECT_EQ(zelMapStatusProcedure(map), 1);
    EXPECT_EQ(zelMapAbort(map), 0);
    EXPECT_EQ(zelMapStatusProcedure(map), 0);
    EXPECT_EQ(zelMapReportEvent(map, ZEL_EVENT_BURST_END, 4, 1), ZEL_E_RUN_MAP);
    EXPECT_EQ(zelMapPause(map), 0);
    EXPECT_EQ(zelMapContinue(map), 0);
    EXPECT_EQ(zelMapUnload(map), 0);

    ASSERT_EQ(zelMapCreateAllObjects(&map, "report", &options, nullptr, 0, reinterpret_cast<void*>(Report), nullptr),
              0);
    EXPECT_EQ(zelMapReportStatus(map, "four", &result), 0);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(g_reported, 4);
    EXPECT_EQ(zelMapUnload(map), 0);
}

// The length goes in as the buffer's capacity and comes out as the size needed. With 5, four
// characters and a NUL fit, 3 is returned and length becomes 10 + 1 = 11, so the same call can
// simply be repeated with a large enough buffer.
TEST(TextCopy, CopiesWhatFitsAndTellsTheSizeNeeded) {
    char buffer[16];
    unsigned length = 5;
    EXPECT_EQ(zelStringCopyHelper("0123456789", buffer, &length), 3);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(zelStringCopyHelper("0123456789", buffer, &length), 0);
    EXPECT_STREQ(buffer, "0123456789");
    // With no room at all, not even a terminating NUL may be written; the marker in the first byte
    // shows that.
    length = 0;
    buffer[0] = 'x';
    EXPECT_EQ(zelStringCopyHelper("ab", buffer, &length), 3);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(zelStringCopyHelper(nullptr, buffer, &length), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStringCopyHelper("a", nullptr, &length), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStringCopyHelper("a", buffer, nullptr), ZEL_E_NULL_ARGUMENT);
    zelSetTimeFunction();
}

// Encodes and decodes `input` with `encoder`.
std::string RoundTrip(const char* encoder, const std::string& input, int direction, int* rc) {
    // The encoder allocates the result and stores its address and size through these two, whose
    // own addresses travel as integers.
    void* out = nullptr;
    size_t outSize = 0;
    *rc = zelEncoderExecute(encoder, reinterpret_cast<intptr_t>(input.data()), static_cast<intptr_t>(input.size()),
                            reinterpret_cast<intptr_t>(&out), reinterpret_cast<intptr_t>(&outSize), direction);
    // On failure the result is not looked at or freed.
    if (*rc) return "";
    // Built from address and size, since decoded data may contain NULs. The copy is made before
    // the buffer goes back to the encoder that allocated it.
    std::string result(static_cast<const char*>(out), outSize);
    EXPECT_EQ(zelEncoderFreeData(encoder, out), 0);
    return result;
}

TEST(Encoders, HexAndBase64BothWays) {
    int rc = 0;
    // Encoding writes capital letters, while decoding takes both cases, even mixed as in the next
    // call.
    EXPECT_EQ(RoundTrip("HEX", "Zel\n", ZEL_ENCODE, &rc), "5A656C0A");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(RoundTrip("HEX", "5a656c0A", ZEL_DECODE, &rc), "Zel\n");
    // Four bytes are one group of three and a single byte left over, which takes two padding
    // signs.
    EXPECT_EQ(RoundTrip("BASE64", "foob", ZEL_ENCODE, &rc), "Zm9vYg==");
    EXPECT_EQ(RoundTrip("BASE64", "Zm9vYmFy", ZEL_DECODE, &rc), "foobar");
    // The size is given because the data starts with a NUL, at which a plain literal would end.
    std::string binary("\0\xff\x10", 3);
    EXPECT_EQ(RoundTrip("BASE64", RoundTrip("BASE64", binary, ZEL_ENCODE, &rc), ZEL_DECODE, &rc), binary);
    // Three digits do not make whole bytes, so decoding fails. The negative code is then turned
    // into text by the encoder that produced it.
    RoundTrip("HEX", "ABC", ZEL_DECODE, &rc);
    EXPECT_LT(rc, 0);
    char text[256];
    unsigned length = sizeof text;
    EXPECT_EQ(zelEncoderErrorLookup("HEX", rc, text, &length), 0);
    EXPECT_NE(std::string(text).find("HEX"), std::string::npos) << text;
    // Three characters are not a full group of four.
    RoundTrip("BASE64", "abc", ZEL_DECODE, &rc);
    EXPECT_LT(rc, 0);
    // Set again because the lookup before may have changed it.
    length = sizeof text;
    EXPECT_EQ(zelEncoderErrorLookup("BASE64", rc, text, &length), 0);
    EXPECT_NE(std::string(text).find("BASE64"), std::string::npos) << text;
}

// Looking up an error text works even when the encoder cannot be loaded, since the caller is then
// usually handling an error already. The calls that need the encoder report the failed load.
TEST(Encoders, AnUnknownEncoderUsesTheLibrarysOwnTexts) {
    char text[256];
    unsigned length = sizeof text;
    EXPECT_EQ(zelEncoderErrorLookup("NOSUCH", ZEL_E_NO_MEMORY, text, &length), 0);
    EXPECT_STREQ(text, zelErrorGetText(ZEL_E_NO_MEMORY));
    length = 4;
    EXPECT_EQ(zelEncoderErrorLookup("NOSUCH", ZEL_E_NO_MEMORY, text, &length), 3);
    // The lookup treats a null name as a null argument, unlike the execute call below, which
    // reports a library that could not be loaded.
    EXPECT_EQ(zelEncoderErrorLookup(nullptr, 0, text, &length), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelEncoderExecute("NOSUCH", 0, 0, 0, 0, 0), ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(zelEncoderFreeData("NOSUCH", nullptr), ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(zelEncoderExecute(nullptr, 0, 0, 0, 0, 0), ZEL_E_LOAD_LIBRARY);
}

// Many threads loading, refreshing, reloading and unloading the same and
// different map files at once.
TEST_F(Maps, ManyThreadsShareTheCache) {
    ZelScratchDir dir;
    const int kThreads = 8, kRounds = 40;
    std::string shared = dir / "shared.map";
    ZelWriteFile(shared, ZelReadFile(Data("one_to_one.map")));
    for (int t = 0; t < kThreads; ++t)
        ZelWriteFile(dir / ("own" + std::to_string(t) + ".map"), ZelReadFile(Data("two_in_three_out.map")));
    // Counted from all threads, hence atomic.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes it while threads are
        // already running. The rest is captured by reference and stays valid, as the threads are
        // joined before the test ends.
        threads.emplace_back([&, t] {
            std::string own = dir / ("own" + std::to_string(t) + ".map");
            for (int i = 0; i < kRounds; ++i) {
                ZELOBJ* a = nullptr;
                ZELOBJ* b = nullptr;
                int ra = zelMapLoadFile(&a, shared.c_str());
                int rb = zelMapLoadFile(&b, own.c_str());
                // One load may succeed while the other fails, so the good one is released before
                // the round is skipped.
                if (ra != 0 || rb != 0) {
                    ADD_FAILURE() << "load " << ra << " " << rb;
                    ++failures;
                    if (ra == 0) zelMapUnload(a);
                    if (rb == 0) zelMapUnload(b);
                    continue;
                }
                // Each thread reloads in every fifth round, 8 times in 40, with the rounds
                // staggered by thread number. Loads, refreshes and unloads of the shared file in
                // the other threads can then meet a reload at different moments.
                if (i % 5 == t % 5) {
                    int rc = zelMapReloadFile(shared.c_str());
                    if (rc != 0 && rc != ZEL_E_NOT_FOUND) {
                        ADD_FAILURE() << "reload " << rc;
                        ++failures;
                    }
                }
                // -28 when the map set current under the name went with its
                // last holder while this map holds a retired one.
                int refreshed = zelMapRefresh(a);
                if (refreshed != 0 && refreshed != ZEL_E_NOT_FOUND) {
                    ADD_FAILURE() << "refresh " << refreshed;
                    ++failures;
                }
                int count = 0;
                // No other thread uses this file and it is not reloaded, so its count must stay 2
                // whatever happens to the shared one.
                if (zelMapGetInputCardCount(b, &count) != 0 || count != 2) ++failures;
                if (zelMapUnload(a) != 0 || zelMapUnload(b) != 0) ++failures;
            }
        });
    }
    // Joining comes before the count is read and before the scratch directory goes out of scope,
    // since the threads use both.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
