// The settings of a map file as a host meets them through libzel: every way a
// setting is refused, with its reason, what the accepted values read back
// as, and the card character sets a host chooses on a loaded map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel.h"

namespace {

// Loads map files from text held in memory and checks both outcomes: a refused map gives one
// status and a diagnostic that lists the complaints, while an accepted one gives a map whose
// properties and card records are read back. Load fills the map pointer, and Diagnostic then
// reports on that load without needing a map. Integer and Input read from a map that did load. The
// interface has to be initialised before these calls, which the set-up does once for the whole
// suite. A test that gets a map unloads it itself.
class Settings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zelInitAPI(0), 0); }
    static void TearDownTestSuite() { zelTermAPI(); }

    // Loads `text` as the image of "s.map": the status, and the map in *map.
    static int Load(const std::string& text, ZELOBJ** map) {
        // The size goes along with the text, so the image is passed by length. The name s.map
        // heads each line of the diagnostic, so the expected texts below depend on it.
        return zelMapLoadMemory(map, "settings-test", "s.map", text.data(), static_cast<unsigned>(text.size()));
    }

    static std::string Diagnostic() {
        std::vector<char> buffer(1 << 16);
        // The length goes in as the room in the buffer, 65536 bytes. The vector starts zeroed and
        // the result is read as a C string, so the returned text ends at the first NUL.
        unsigned length = static_cast<unsigned>(buffer.size());
        EXPECT_EQ(zelMapGetLoadDiagnostic(buffer.data(), &length), 0);
        return buffer.data();
    }

    static int Integer(ZELOBJ* object, int id) {
        // An odd start value, so that a getter which writes nothing cannot pass for the 0, 1 or -1
        // a test expects.
        int value = -12345;
        EXPECT_EQ(zelPropertyGetInteger(object, id, 0, &value), 0) << id;
        return value;
    }

    // n counts from 1: callers pass 1 for the first input card. A failed lookup is recorded but
    // does not end the test.
    static ZELOBJ* Input(ZELOBJ* map, int n) {
        ZELOBJ* card = nullptr;
        EXPECT_EQ(zelMapGetInputCardObject(map, n, &card), 0);
        return card;
    }
};

TEST_F(Settings, EveryRefusalTellsWhy) {
    // A text of 256 characters does not fit a 256-byte field with its NUL.
    const std::string tooLong(256, 'm');
    // The two retry values sit just past the limits: 4294967296 is 2^32, and -2147483649 is one
    // below the smallest 32-bit integer. In this raw string \0 is a backslash and a zero, which
    // the loader itself turns into a NUL.
    const std::string text = R"(map s
options
  AuditSwitch = 1
  AuditSwitch = 0
  TraceFilenameCustomValue = 5
  TraceSwitch = "a"
  MapRetryAttempts = 4294967296
  MapRetryInterval = -2147483649
  TraceDirectoryCustomValue = "a\0b"
  Instance = 1
  ErrorCode = 0
  Traceswitch = 1
  Backup = 1
input In
  adapter FILE "path=in.csv"
  format csv header
  Name = "x"
  Number = 1
  Direction = 0
  ErrorMsg = "x"
  ObjectCount = 1
  Type = 1
  CommandLine = "path=x"
  Quantity = 5
  FetchUnitt = 1
  MetadataLocation = ")" + tooLong + R"("
  BackupFileNameCustomValue = "a/b"
  AuditSwitch = 1
output Out
  adapter FILE "path=out.csv"
  format csv
  from In
  Scope = 70000
  Name = "y"
)";
    ZELOBJ* map = reinterpret_cast<ZELOBJ*>(1);
    EXPECT_EQ(Load(text, &map), ZEL_E_LOAD_MAP);
    // A complaint about the setting itself points at its name, in column 3 after two blanks; one
    // about the value points at the value. TraceSwitch has 11 letters, so its value starts in
    // column 2 + 11 + 3 + 1 = 17. Some values are caught only by reading them back: 70000 - 65536
    // = 4464 is what 16 bits leave of the Scope.
    EXPECT_EQ(Diagnostic(),
              "s.map:4:3: setting AuditSwitch is given twice (first at 3:3)\n"
              "s.map:5:30: TraceFilenameCustomValue takes a text in double quotes, not 5\n"
              "s.map:6:17: TraceSwitch takes a number, not the text \"a\"\n"
              "s.map:7:22: value 4294967296 of MapRetryAttempts is outside -2147483648 to 4294967295\n"
              "s.map:8:22: value -2147483649 of MapRetryInterval is outside -2147483648 to 4294967295\n"
              "s.map:9:31: the value of TraceDirectoryCustomValue holds a NUL character\n"
              "s.map:10:3: map setting Instance cannot be set in a map file: it is not kept in the map's options "
              "(a host sets it on a loaded map)\n"
              "s.map:11:3: map setting ErrorCode cannot be set in a map file: it holds the result of a run\n"
              "s.map:12:3: unknown map setting 'Traceswitch'; did you mean 'TraceSwitch'?\n"
              "s.map:13:3: unknown map setting 'Backup'; Backup is a card setting: write it in an input or output "
              "card\n"
              "s.map:17:3: card setting Name cannot be set in a map file: the card's name comes from 'input <name>' "
              "or 'output <name>'\n"
              "s.map:18:3: card setting Number cannot be set in a map file: cards are numbered in the order of the "
              "file\n"
              "s.map:19:3: card setting Direction cannot be set in a map file: the direction comes from 'input' or "
              "'output'\n"
              "s.map:20:3: card setting ErrorMsg cannot be set in a map file: it holds the result of a run\n"
              "s.map:21:3: card setting ObjectCount cannot be set in a map file: it is not kept in the card's record "
              "(a host sets it)\n"
              "s.map:22:3: adapter setting Type cannot be set in a map file: the adapter comes from 'adapter "
              "<name>'\n"
              "s.map:23:3: adapter setting CommandLine cannot be set in a map file: the command line comes from "
              "'adapter <name> \"...\"'\n"
              "s.map:24:3: adapter setting Quantity cannot be set in a map file: it is not kept in the card's "
              "record (a host or the adapter sets it)\n"
              "s.map:25:3: unknown card setting 'FetchUnitt'; did you mean 'FetchUnit'?\n"
              "s.map:26:22: MetadataLocation refuses \"" +
                  tooLong +
                  "\": Attempt was made to resize non-resizable memory (-25)\n"
                  "s.map:27:31: BackupFileNameCustomValue does not keep \"a/b\" (it reads back as \"b\")\n"
                  "s.map:28:3: unknown card setting 'AuditSwitch'; AuditSwitch is a map setting: write it under "
                  "'options'\n"
                  "s.map:33:11: Scope does not keep 70000 (it reads back as 4464)\n"
                  "s.map:34:3: card setting Name cannot be set in a map file: the card's name comes from 'input "
                  "<name>' or 'output <name>'\n");
}

TEST_F(Settings, ASettingOfTheOtherSectionIsShownItsPlace) {
    // Only where the other section could take it: names that no section
    // takes are merely unknown.
    const std::string text = R"(map s
options
  FetchUnit = 1
  Number = 1
input In
  adapter FILE "path=in.csv"
  format csv header
  Instance = 1
  MapName = "x"
  TraceSwitch = 1
output Out
  adapter FILE "path=out.csv"
  format csv
  from In
)";
    ZELOBJ* map = nullptr;
    EXPECT_EQ(Load(text, &map), ZEL_E_LOAD_MAP);
    // FetchUnit and TraceSwitch are accepted in the other section, so the message names it. Number
    // is known to a card but refused there in a map file, and Instance is refused likewise under
    // 'options', so a hint for them would only lead to a second refusal.
    EXPECT_EQ(Diagnostic(),
              "s.map:3:3: unknown map setting 'FetchUnit'; FetchUnit is a card setting: write it in an input or "
              "output card\n"
              "s.map:4:3: unknown map setting 'Number'\n"
              "s.map:8:3: unknown card setting 'Instance'\n"
              "s.map:9:3: unknown card setting 'MapName'\n"
              "s.map:10:3: unknown card setting 'TraceSwitch'; TraceSwitch is a map setting: write it under "
              "'options'\n");
}

TEST_F(Settings, AcceptedValuesReadBackAsWritten) {
    // 255 characters and the closing NUL fill the 256-byte field exactly; one more is refused in
    // the first test.
    const std::string longest(255, 'm');
    const std::string text = R"(map s
options
  AuditSwitch = true
  TraceSwitch = false
  SlidingCentury = -1
  AuditMemorySized = 2147483647
input In
  adapter FILE "path=in.csv"
  format csv header
  FetchUnit = 4294967295
  Mode = -2147483648
  MetadataLocation = ")" + longest + R"("
output Out
  adapter FILE "path=out.csv"
  format csv
  from In
)";
    ZELOBJ* map = nullptr;
    // The streamed Diagnostic call is evaluated only when the assertion fails. ASSERT keeps the
    // rest of the test from using a map that did not load.
    ASSERT_EQ(Load(text, &map), 0) << Diagnostic();
    // The words true and false are stored as the integers 1 and 0.
    EXPECT_EQ(Integer(map, ZEL_MAP_PROP_AUDIT_SWITCH), 1);
    EXPECT_EQ(Integer(map, ZEL_MAP_PROP_TRACE_SWITCH), 0);
    EXPECT_EQ(Integer(map, ZEL_MAP_PROP_SLIDING_CENTURY), -1);
    EXPECT_EQ(Integer(map, ZEL_MAP_PROP_AUDIT_MEMORY_SIZED), 2147483647);
    tagCardInfo info;
    std::memset(&info, 0, sizeof info);
    // The card's values are read from its record, where fetchUnit can hold 4294967295; Integer
    // returns an int and could not.
    ASSERT_EQ(zelCardGetCardInfo(Input(map, 1), &info), 0);
    EXPECT_EQ(info.fetchUnit, 4294967295u);
    // Written as a difference because 2147483648 does not fit an int, so the plain literal would
    // have a wider type.
    EXPECT_EQ(info.mode, -2147483647 - 1);
    EXPECT_EQ(std::string(info.metadataLocation), longest);
    EXPECT_EQ(zelMapUnload(map), 0);
}

TEST_F(Settings, CardCharsetsOfLoadedMaps) {
    const std::string text = "map charsets\ninput In\n  adapter FILE \"path=in.csv\"\n  format lines\n"
                             "output Out\n  adapter FILE \"path=out.csv\"\n  format lines\n  from In\n";
    ZELOBJ* map = nullptr;
    ASSERT_EQ(Load(text, &map), 0) << Diagnostic();
    // The engine's answer is not passed on: a card it does not have is no
    // failure of the host's call.
    for (int card : {1, 2, 0, 3, 70000}) EXPECT_EQ(zelMapSetCardCharset(map, card, 4), 0) << card;
    // Here the object itself is at fault, and that is reported: null gives one status, a card
    // handed in where the map belongs gives another.
    EXPECT_EQ(zelMapSetCardCharset(nullptr, 1, 4), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMapSetCardCharset(Input(map, 1), 1, 4), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelMapUnload(map), 0);

    // A map made from the host's own records has no map set to ask.
    tagExecutionOptions options;
    std::memset(&options, 0, sizeof options);
    tagCardInfo cards[2];
    std::memset(cards, 0, sizeof cards);
    cards[0].number = 1;
    cards[0].flags = ZEL_CARD_FLAG_INPUT;
    std::strcpy(cards[0].name, "in");
    cards[1].number = 2;
    std::strcpy(cards[1].name, "out");
    ZELOBJ* own = nullptr;
    ASSERT_EQ(zelMapCreateAllObjects(&own, "records-only", &options, cards, 2, nullptr, nullptr), 0);
    // Card 1 exists in this map, so the status tells of the absent map set and not of the card
    // number; on the loaded map even card 70000 gave 0.
    EXPECT_EQ(zelMapSetCardCharset(own, 1, 4), ZEL_E_NOT_FOUND);
    const char* message = nullptr;
    const char* function = nullptr;
    int status = ZEL_E_NOT_FOUND;
    // Asked straight after the failing call, since this reports the library's last error and takes
    // no map.
    zelGetLastError(&message, &function, &status);
    EXPECT_STREQ(function, "CZelMap::SetCardCharset");
    EXPECT_EQ(zelMapUnload(own), 0);
}

}  // namespace
