// Loading maps through libzel as a host does: settings land where the
// properties read them, malformed maps fail whole with diagnostics, images
// load like files, and many threads load at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "map_docs_test.h"
#include "support/files.h"
#include "zel.h"

namespace {

// Drives the C interface from map text to loaded object and back. The fixture starts the API once
// for the whole suite, and each test writes its maps into a scratch directory, loads them, then
// reads options, cards or properties through the handle before unloading it. Failed loads are
// judged by return code and by the diagnostic text, which has to be fetched on the loading thread
// before another load there replaces it. The last test repeats good and bad loads on several
// threads to show that results don't mix.
class MapLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zelInitAPI(0), 0); }
    static void TearDownTestSuite() { zelTermAPI(); }

    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ / name;
        ZelWriteFile(path, text);
        return path;
    }

    static std::string Diagnostic() {
        std::vector<char> buffer(65536);
        // The length goes in as the buffer's capacity. The vector starts zeroed, so a call that
        // writes nothing yields an empty string.
        unsigned length = static_cast<unsigned>(buffer.size());
        EXPECT_EQ(zelMapGetLoadDiagnostic(buffer.data(), &length), 0);
        return buffer.data();
    }

    // Here n counts from 1 within the input or the output side, unlike the card's own number,
    // which runs through the whole map.
    static tagCardInfo Card(ZELOBJ* map, bool input, int n) {
        ZELOBJ* card = nullptr;
        EXPECT_EQ(input ? zelMapGetInputCardObject(map, n, &card) : zelMapGetOutputCardObject(map, n, &card), 0);
        tagCardInfo info;
        // Zeroing first gives bytes the call leaves alone the same value in each result, which the
        // memcmp in AnImageLoadsLikeTheFile relies on.
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(zelCardGetCardInfo(card, &info), 0);
        return info;
    }

    static int Property(ZELOBJ* object, int id) {
        // An unlikely start value makes a call that reports success without writing a result show
        // up in the caller's comparison.
        int value = -12345;
        EXPECT_EQ(zelPropertyGetInteger(object, id, 0, &value), 0) << id;
        return value;
    }

    ZelScratchDir dir_;
};

// Four tests load this text, and several of its values are chosen because they are stored in
// another form than written. A change here has to be matched in the expected values of
// SettingsLandWhereThePropertiesReadThem and in the checks made by the threads.
const char* const kSettingsMap = R"(map settings
options
  AuditSwitch = 1
  TraceInputContent = 2
  TraceFilenameCustomValue = "run.trc"
  TraceDirectoryCustomValue = "/var/log"
  WorkspaceLocation = 1
  CVSizeError = 1
  Warnings21 = 32
  MapRetryAttempts = 3
  CommonTraceFile = "common.trc"

input Orders
  adapter FILE "path=orders.csv"
  FetchUnit = 65536
  RetryAttempts = 4
  OnFailure = 2
  Warnings = 0
  Backup = 1
  BackupWhen = 10
  BackupDirectoryCustomValue = "bak"
  BackupFileNameCustomValue = "orders.bak"
  Mode = 3
  DocumentVerification = 1
  MetadataLocation = "meta.xml"
  format csv header

output Copy
  adapter FILE "path=copy.csv"
  OnSuccess = 8
  ReuseWorkArea = 2
  format csv header
  from Orders
)";

TEST_F(MapLoad, SettingsLandWhereThePropertiesReadThem) {
    ZELOBJ* map = nullptr;
    ASSERT_EQ(zelMapLoadFile(&map, Write("settings.map", kSettingsMap).c_str()), 0) << Diagnostic();
    EXPECT_EQ(Diagnostic(), "");
    tagExecutionOptions o;
    ASSERT_EQ(zelMapGetMapOptions(map, &o), 0);
    EXPECT_EQ(o.auditSwitch, 1);
    // One setting fills two fields: TraceInputContent = 2 turns the flag on and keeps 2 as the
    // level.
    EXPECT_EQ(o.traceInputFlag, 1);
    EXPECT_EQ(o.traceInputLevel, 2);
    // Directory and file name are separate settings, joined here with a slash into one path.
    EXPECT_STREQ(o.tracePath, "/var/log/run.trc");
    // The stored mode differs from the written number: WorkspaceLocation = 1 becomes 2.
    EXPECT_EQ(o.workspaceMode, 2);
    EXPECT_EQ(o.cvSizeError, 0);  // inverted
    // The mask looks at two bits only: bit 2 has to be set and bit 18 clear, so the masked result
    // is 4.
    EXPECT_EQ(o.warnings & ((1u << 18) | (1u << 2)), 1u << 2);
    EXPECT_EQ(o.mapRetryAttempts, 3);
    EXPECT_STREQ(o.commonTraceFile, "common.trc");
    // The host reads the same values by name.
    EXPECT_EQ(Property(map, ZEL_MAP_PROP_AUDIT_SWITCH), 1);
    EXPECT_EQ(Property(map, ZEL_MAP_PROP_TRACE_INPUT_CONTENT), 2);
    // The property gives back the 1 written in the map although the options struct holds 0, so the
    // inversion is undone on reading.
    EXPECT_EQ(Property(map, ZEL_MAP_PROP_CV_SIZE_ERROR), 1);
    EXPECT_EQ(Property(map, ZEL_MAP_PROP_WARNINGS21), 32);

    tagCardInfo in = Card(map, true, 1);
    EXPECT_STREQ(in.name, "Orders");
    EXPECT_EQ(in.number, 1);
    EXPECT_EQ(in.flags & ZEL_CARD_FLAG_INPUT, ZEL_CARD_FLAG_INPUT);
    EXPECT_STREQ(in.commandLine, "path=orders.csv");
    EXPECT_EQ(in.fetchUnit, 65536u);
    EXPECT_EQ(in.retryAttempts, 4);
    // Card settings are translated too: OnFailure = 2 is stored as 0, and Warnings = 0 on the next
    // line as 1.
    EXPECT_EQ(in.onFailure, 0);
    EXPECT_EQ(in.warnings, 1);
    EXPECT_EQ(in.backup, 1);
    // BackupWhen = 10 is checked only for being stored as something other than zero.
    EXPECT_NE(in.backupWhen, 0);
    EXPECT_STREQ(in.backupPath, "bak/orders.bak");
    EXPECT_EQ(in.mode, 3);
    EXPECT_EQ(in.documentVerification, 1);
    EXPECT_STREQ(in.metadataLocation, "meta.xml");
    tagCardInfo out = Card(map, false, 1);
    EXPECT_STREQ(out.name, "Copy");
    // Numbering goes on from the inputs: Orders is 1, so the first output is 2.
    EXPECT_EQ(out.number, 2);
    EXPECT_EQ(out.onSuccess, 8);
    // Besides their own values, OnSuccess and ReuseWorkArea each show up as a bit in the card's
    // flags.
    EXPECT_EQ(out.flags & (ZEL_CARD_FLAG_ON_SUCCESS | ZEL_CARD_FLAG_REUSE_WORK),
              ZEL_CARD_FLAG_ON_SUCCESS | ZEL_CARD_FLAG_REUSE_WORK);
    // Both cards name FILE, so they have to resolve to the same adapter type.
    EXPECT_EQ(out.adapterType, in.adapterType);
    EXPECT_EQ(zelMapUnload(map), 0);
}

TEST_F(MapLoad, MalformedMapsFailWholeWithEveryError) {
    // The text mixes unknown names, refused values, values that would change when stored, a wrong
    // value type and a bad field reference. The last error sits in the output card, so it is
    // reported only if checking goes on past the earlier ones.
    std::string path = Write("orders.map", R"(map orders
options
  AuditSwitchh = 1
  Warnings21 = 7
  MapName = "x"
input Orders
  adapter FILE "path=orders.csv"
  Backupp = 1
  OnSuccess = 3
  RetryAttempts = 70000
  Backup = "yes"
  format csv header
  field amount decimal(12,2)
output Out
  adapter FILE "path=out.csv"
  format csv
  from Orders
  field total = ammount * 2
)");
    ZELOBJ* map = reinterpret_cast<ZELOBJ*>(1);
    EXPECT_EQ(zelMapLoadFile(&map, path.c_str()), ZEL_E_LOAD_MAP);
    char resolved[4096];
    // Diagnostics for a file that exists carry its resolved path, so the expected text needs
    // realpath in case the scratch directory is reached through a link.
    ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
    std::string p = resolved;
    // Errors come in source order as path:line:column. An unknown or forbidden setting is marked
    // at its name, column 3, and a bad value at the value, as in 4:16. The RetryAttempts figure is
    // a 16-bit wrap: 70000 - 65536 = 4464. The whole text is compared, so an extra, lost or
    // reordered message fails the test.
    EXPECT_EQ(Diagnostic(),
              p + ":3:3: unknown map setting 'AuditSwitchh'; did you mean 'AuditSwitch'?\n" +
              p + ":4:16: Warnings21 does not keep 7 (it reads back as 16)\n" +
              p + ":5:3: map setting MapName cannot be set in a map file: the map's name comes from 'map <name>'\n" +
              p + ":8:3: unknown card setting 'Backupp'; did you mean 'Backup'?\n" +
              p + ":9:15: OnSuccess does not accept 3: Invalid property specified (-4)\n" +
              p + ":10:19: RetryAttempts does not keep 70000 (it reads back as 4464)\n" +
              p + ":11:12: Backup takes a number, not the text \"yes\"\n" +
              p + ":18:17: unknown field 'ammount' in card Orders; did you mean 'amount'?\n");
    // A good load afterwards clears the thread's diagnostic.
    ASSERT_EQ(zelMapLoadFile(&map, Write("good.map", kSettingsMap).c_str()), 0);
    EXPECT_EQ(Diagnostic(), "");
    zelMapUnload(map);
}

TEST_F(MapLoad, FilesThatAreNoMaps) {
    ZELOBJ* map = nullptr;
    // Each reason as the map language's documents give it.
    const std::string missing = dir_ / "missing.map";
    EXPECT_EQ(zelMapLoadFile(&map, missing.c_str()), ZEL_E_LOAD_MAP);
    // A missing file can't be resolved, so the path appears as it was passed. This message has no
    // line, column or closing newline, unlike those from the map's text.
    EXPECT_EQ(Diagnostic(), missing + ": cannot open the map file: No such file or directory");
    char folder[4096];
    ASSERT_NE(realpath(dir_.path().c_str(), folder), nullptr);
    EXPECT_EQ(zelMapLoadFile(&map, folder), ZEL_E_LOAD_MAP);
    EXPECT_EQ(Diagnostic(), std::string(folder) + ": the map file is a directory");
    // A map's name, written as a name, may have 256 characters.
    const std::string longName(200, 'm');
    std::string named = Write("long.map", "map " + longName +
                                              "\ninput I\n  adapter FILE \"path=i\"\n  format lines\n"
                                              "output O\n  adapter FILE \"path=o\"\n  format lines\n  from I\n");
    ASSERT_EQ(zelMapLoadFile(&map, named.c_str()), 0) << Diagnostic();
    zelMapUnload(map);
    std::string empty = Write("empty.map", "");
    EXPECT_EQ(zelMapLoadFile(&map, empty.c_str()), ZEL_E_LOAD_MAP);
    char resolved[4096];
    ASSERT_NE(realpath(empty.c_str(), resolved), nullptr);
    EXPECT_EQ(Diagnostic(), std::string(resolved) + ":1:1: a map file starts with 'map <name>'\n");
    // The count constructor keeps all 4096 zero bytes, so the file is full of them and not empty.
    // Only the return code is checked.
    std::string binary(4096, '\0');
    EXPECT_EQ(zelMapLoadFile(&map, Write("zeros.map", binary).c_str()), ZEL_E_LOAD_MAP);
}

TEST_F(MapLoad, AnImageLoadsLikeTheFile) {
    ZELOBJ* fromFile = nullptr;
    ZELOBJ* fromImage = nullptr;
    ASSERT_EQ(zelMapLoadFile(&fromFile, Write("settings.map", kSettingsMap).c_str()), 0);
    // The length is passed explicitly and leaves out the terminating zero.
    ASSERT_EQ(zelMapLoadMemory(&fromImage, "settings-image", "settings.map", kSettingsMap,
                               static_cast<unsigned>(std::strlen(kSettingsMap))),
              0)
        << Diagnostic();
    tagExecutionOptions a, b;
    ASSERT_EQ(zelMapGetMapOptions(fromFile, &a), 0);
    ASSERT_EQ(zelMapGetMapOptions(fromImage, &b), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    for (int n = 1; n <= 1; ++n) {
        tagCardInfo x = Card(fromFile, true, n), y = Card(fromImage, true, n);
        // The comparison stops where adapterValue begins; that member and whatever follows it are
        // not compared.
        EXPECT_EQ(std::memcmp(&x, &y, offsetof(tagCardInfo, adapterValue)), 0);
    }
    zelMapUnload(fromFile);
    zelMapUnload(fromImage);

    // A broken image names its source in the diagnostics.
    const char broken[] = "map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  field x intger\n";
    ZELOBJ* map = nullptr;
    // Subtracting 1 drops the literal's terminating zero from the image. The diagnostic then uses
    // the third argument, broken.map, as its source and not the second.
    EXPECT_EQ(zelMapLoadMemory(&map, "broken-image", "broken.map", broken, sizeof broken - 1), ZEL_E_LOAD_MAP);
    EXPECT_EQ(Diagnostic(), "broken.map:5:11: unknown field type 'intger'; did you mean 'integer'?\n");
}

TEST_F(MapLoad, EveryDocumentedExampleLoads) {
    for (const maptest::DocExample& e : maptest::MapDocExamples()) {
        ZELOBJ* map = nullptr;
        // The example's line number keeps the file names apart and leads from a failure back to
        // the document.
        std::string path = Write("doc" + std::to_string(e.line) + ".map", e.text);
        EXPECT_EQ(zelMapLoadFile(&map, path.c_str()), 0) << "docs/map-language.md:" << e.line << "\n" << Diagnostic();
        // The handle starts as null in each round, so an example that failed to load is skipped
        // here and the loop goes on to the next.
        if (map) zelMapUnload(map);
    }
}

TEST_F(MapLoad, ManyThreadsLoadAtOnce) {
    std::vector<std::string> good;
    for (int i = 0; i < 4; ++i) {
        std::string text = kSettingsMap;
        // Twelve is the length of "map settings", so the copies become settings0 to settings3.
        // Only the map name differs, and the same option checks fit all four.
        text.replace(text.find("map settings"), 12, "map settings" + std::to_string(i));
        good.push_back(Write("good" + std::to_string(i) + ".map", text));
    }
    std::string bad = Write("bad.map", "map bad\ninput I\n  adapter FILE \"p\"\n  format lines\n  Backupp = 1\n");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The shared strings and the counter are captured by reference and stay alive until the
        // joins below.
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 40; ++round) {
                ZELOBJ* map = nullptr;
                // Roughly every third round loads the bad map, and the thread number shifts the
                // pattern: thread 0 does so in rounds 0, 3, 6 and thread 1 in rounds 2, 5, 8.
                // Failing and succeeding loads can therefore overlap.
                if ((t + round) % 3 == 0) {
                    if (zelMapLoadFile(&map, bad.c_str()) != ZEL_E_LOAD_MAP) ++failures;
                    char buffer[1024];
                    unsigned length = sizeof buffer;
                    zelMapGetLoadDiagnostic(buffer, &length);
                    // The text has to come from this thread's own failed load, even while other
                    // threads load good maps.
                    if (!std::strstr(buffer, "unknown card setting 'Backupp'")) ++failures;
                    continue;
                }
                // Eight threads share four files, so threads 0 and 4 pick the same file in the
                // same round, and one file may be read by several loads at once.
                if (zelMapLoadFile(&map, good[static_cast<size_t>((t + round) % 4)].c_str()) != 0) {
                    ++failures;
                    continue;
                }
                tagExecutionOptions o;
                if (zelMapGetMapOptions(map, &o) != 0 || o.auditSwitch != 1 || o.traceInputLevel != 2) ++failures;
                if (zelMapUnload(map) != 0) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // The counter is read only after the joins, when no thread can still add to it.
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
