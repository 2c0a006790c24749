// Plug-in adapters: the configuration, loading, faults, type numbers, and the
// example plug-in SEQUENCE driven as the engine drives it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "engine/orvrmgr/rm_messages.h"
#include "orvrmgr/orvrmgr.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

// Asks for a type number through a card, the way a caller names an adapter. The result starts at
// -1 and is overwritten only after the name was accepted, so -1 means that no adapter has this
// name. No adapter is made, so a name whose library cannot be loaded still gives its number. The
// card is destroyed on both paths.
int TypeOf(const char* name) {
    ZELOBJ* card = nullptr;
    zelCardCreate(&card);
    int type = -1;
    if (zelCardOverrideAdapter(card, name, 0) == 0) zelCardGetAdapterType(card, &type);
    zelObjectDestroy(card);
    return type;
}

// Writes a configuration and points the library at it.
class Config {
public:
    // The file is written before its path is handed over, so a first lookup already finds the full
    // text. The check is an EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow; a failure is recorded and the test goes on.
    explicit Config(const std::string& text) : path_(dir_ / "zel.ini") {
        ZelWriteFile(path_, text);
        EXPECT_EQ(0, zelSetVRSINI(path_.c_str()));
    }
    const std::string& path() const { return path_; }
    const ZelScratchDir& dir() const { return dir_; }

private:
    // Must stay declared before path_: members are initialised in the order of their declaration,
    // and path_ is built from this folder.
    ZelScratchDir dir_;
    std::string path_;
};

// The library whose entry points each act out one fault; a configuration line picks one with its
// fourth field. Being a std::string, it can be joined to the literals around it with +.
const std::string kFake = ZEL_FAKE_PLUGINS;

TEST(PluginConfig, NamesMapToTheirTypeNumbersInAnyCase) {
    Config config(
        "; plug-ins\n"
        "[Adapters]\n"
        "Adapter1 = SEQUENCE, 101, libzelsequence.so\n"
        "Adapter3 = Other-Name_2, 65534, libzelsequence.so, zelPluginEntry ; gaps are fine\n");
    EXPECT_EQ(1, TypeOf("FILE"));
    EXPECT_EQ(1, TypeOf("file"));
    EXPECT_EQ(101, TypeOf("sequence"));
    EXPECT_EQ(65534, TypeOf("OTHER-NAME_2"));
    EXPECT_EQ(100, TypeOf("SQLITE")) << "shipped beside libzel, not configured";
    // The trailing space counts as part of the name asked for, so it matches nothing, whereas the
    // spaces around the fields of a configuration line are dropped.
    EXPECT_EQ(-1, TypeOf("FILE "));
    // A null name is answered with the "none" type.
    EXPECT_EQ(ZEL_ADAPTER_TYPE_NONE, RMGetAdapterType(nullptr));
    // With no faulty line the refresh returns 0 and leaves an empty message, which the faults
    // tests below rely on as the opposite case.
    EXPECT_EQ(0, RMRefreshResourceNames(0)) << ZelResourceManagerMessage();
    EXPECT_EQ("", ZelResourceManagerMessage());
    EXPECT_EQ(0, zelRefreshResourceNames(0)) << "the engine's refresh re-reads it too";
}

// Mixes one good line with twelve faulty ones. Each fault must be reported with its own line, and
// none may stop the reading of the lines after it.
TEST(PluginConfig, FaultsNameTheLineAndSpareTheOthers) {
    Config config("[Adapters]\n"
                  "Adapter1 = SEQUENCE, 101, libzelsequence.so\n"
                  "Adapter2 = BROKEN\n"
                  "Adapter3 = MISSINGLIB, 103, /nonexistent/libnothing.so\n"
                  "Adapter4 = NOENTRY, 104, " + kFake + ", noSuchEntry\n"
                  "Adapter5 = OLDVERSION, 105, " + kFake + ", wrongVersion\n"
                  "Adapter6 = file, 106, x\n"
                  "Adapter7 = SEQ2, 101, libzelsequence.so\n"
                  "Adapter8 = sequence, 108, libzelsequence.so\n"
                  "Adapter9 = LOW, 50, x\n"
                  "Adapter10 = REFUSES, 110, " + kFake + ", refuses\n"
                  "Adapter11 = SMALL, 111, " + kFake + ", tooSmall\n"
                  "Adapter12 = 9LIVES, 112, x\n"
                  "Adapter13 = BADENTRY, 113, x, not-a-name\n");
    // Every message starts with the file and section, so a user can find the line. The path
    // differs for each run because the file is in a scratch folder.
    const std::string at = config.path() + ": [Adapters] ";
    // Both malformed lines and failing libraries are present, and the status is the one for
    // malformed lines. With load faults alone the refresh returns ZEL_E_LOAD_LIBRARY, as the next
    // test shows.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, RMRefreshResourceNames(0));
    // The messages come in two groups, each in file order: first the lines whose text is wrong (2,
    // 6, 7, 8, 9, 12, 13), then those whose text is fine but whose library or table is refused (3,
    // 4, 5, 10, 11). Duplicates are charged to the later line: Adapter7 repeats the number 101 and
    // Adapter8 repeats SEQUENCE in another case, and both messages point back to Adapter1.
    const std::string expected =
        at + "Adapter2 = 'BROKEN': expected NAME, TYPE, LIBRARY[, ENTRY POINT]\n" +
        at + "Adapter6 = 'file, 106, x': 'file' is the name of a built-in adapter\n" +
        at + "Adapter7 = 'SEQ2, 101, libzelsequence.so': the type number 101 is already given to SEQUENCE by " +
        at + "Adapter1\n" +
        at + "Adapter8 = 'sequence, 108, libzelsequence.so': the adapter name 'sequence' is already given by " + at +
        "Adapter1\n" +
        at + "Adapter9 = 'LOW, 50, x': the type number must be a whole number from 100 to 65534\n" +
        at + "Adapter12 = '9LIVES, 112, x': the adapter name must start with a letter and hold at most 32 letters, "
             "digits, '_' and '-'\n" +
        at + "Adapter13 = 'BADENTRY, 113, x, not-a-name': the entry point 'not-a-name' is not a C function name\n" +
        at + "Adapter3 (MISSINGLIB): the library '/nonexistent/libnothing.so' cannot be loaded: not found\n" +
        at + "Adapter4 (NOENTRY): the library '" + kFake + "' has no entry point 'noSuchEntry'\n" +
        at + "Adapter5 (OLDVERSION): the plug-in is refused: it speaks plug-in interface version 99, this "
             "resource manager speaks version 1\n" +
        at + "Adapter10 (REFUSES): the entry point 'refuses' refused plug-in interface version 1\n" +
        at + "Adapter11 (SMALL): the plug-in is refused: its table is 8 bytes, too small for interface version 1";
    EXPECT_EQ(expected, ZelResourceManagerMessage());
    // The engine's refresh returns the general failure instead of the exact status; the full text
    // is still there to be read.
    EXPECT_EQ(ZEL_E_FAILED, zelRefreshResourceNames(0));
    EXPECT_EQ(expected, ZelResourceManagerMessage());

    // The good line works; a malformed one is no adapter; a line whose
    // library fails names its adapter, but making the adapter fails.
    EXPECT_EQ(101, TypeOf("SEQUENCE"));
    EXPECT_EQ(-1, TypeOf("BROKEN"));
    EXPECT_EQ(-1, TypeOf("LOW"));
    EXPECT_EQ(103, TypeOf("MISSINGLIB"));
    struct Case {
        const char* name;
        const char* message;
    } failing[] = {
        {"MISSINGLIB", "Adapter3 (MISSINGLIB): the library '/nonexistent/libnothing.so' cannot be loaded: not found"},
        {"NOENTRY", "Adapter4 (NOENTRY): the library '"},
        {"OLDVERSION", "Adapter5 (OLDVERSION): the plug-in is refused: it speaks plug-in interface version 99"},
    };
    // Making the adapter must report the fault of its own line, not the whole list that a refresh
    // gives.
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        Card card(c.name, true, "");
        EXPECT_EQ(ZEL_E_LOAD_LIBRARY, card.status());
        // A find result of 0 means the message starts with this text. The expected texts may
        // therefore stop early, as NOENTRY does just before the path of the library.
        EXPECT_EQ(0u, ZelCardErrorMsg(card.card()).find(at + c.message)) << ZelCardErrorMsg(card.card());
        EXPECT_EQ(ZelCardErrorMsg(card.card()), ZelResourceManagerMessage());
    }
}

// A symbol lookup by name finds variables as well as functions, so finding the symbol is not
// enough: calling an address that holds data would crash the process. The line gets a message of
// its own instead.
TEST(PluginConfig, AnEntryPointThatNamesDataIsRefusedNeverCalled) {
    Config config("[Adapters]\n"
                  "Adapter9 = DATASYM, 212, " + kFake + ", not_a_function\n"
                  "Adapter10 = SEQUENCE, 101, libzelsequence.so\n");
    // A single fault is reported without a trailing newline, since newlines only separate
    // messages. The refresh and the card can so be compared with the same string.
    const std::string expected = config.path() + ": [Adapters] Adapter9 (DATASYM): the entry point 'not_a_function' of "
                                 "the library '" + kFake + "' is not a function: it names data (an exported variable)";
    EXPECT_EQ(ZEL_E_LOAD_LIBRARY, RMRefreshResourceNames(0));
    EXPECT_EQ(expected, ZelResourceManagerMessage());
    // The name keeps its number although its entry point is refused; the fault shows when the
    // adapter is made.
    EXPECT_EQ(212, TypeOf("DATASYM"));
    Card card("DATASYM", true, "");
    EXPECT_EQ(ZEL_E_LOAD_LIBRARY, card.status());
    EXPECT_EQ(expected, ZelCardErrorMsg(card.card()));
    // The other line is untouched.
    Card good("SEQUENCE", true, "count=1");
    EXPECT_EQ(0, good.status());
}

TEST(PluginConfig, MissingOrUnreadableConfigurationsLeaveTheBuiltIns) {
    {
        ZelScratchDir dir;
        const std::string path = dir / "absent.ini";
        // Naming a file that does not exist succeeds. The missing file is reported by the refresh,
        // and the built-in FILE goes on working meanwhile.
        ASSERT_EQ(0, zelSetVRSINI(path.c_str()));
        EXPECT_EQ(1, TypeOf("FILE"));
        EXPECT_EQ(-1, TypeOf("SEQUENCE"));
        EXPECT_EQ(ZEL_E_FILE_OPEN, RMRefreshResourceNames(0));
        EXPECT_EQ(path + ": cannot read the adapter configuration: No such file or directory", ZelResourceManagerMessage());
        Card card(nullptr, true, "");
        // Choosing by number is not checked against the known types: 4242 is accepted by the card
        // and fails only when the adapter object is asked for.
        ASSERT_EQ(0, zelCardOverrideAdapter(card.card(), nullptr, 4242));
        ZELOBJ* adapter = nullptr;
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, zelCardGetAdapterObject(card.card(), &adapter));
        // Two messages joined by a newline: what was looked for, then why the configuration could
        // not help. Without the second, the user would search for a missing line in a file that
        // was not read.
        EXPECT_EQ("no adapter has the type 4242 in the built-in adapters or the plug-in configuration " + path +
                      "\n" + path + ": cannot read the adapter configuration: No such file or directory",
                  ZelCardErrorMsg(card.card()));
    }
    {
        ZelScratchDir dir;
        // A folder can be opened for reading on Linux, so it needs a check of its own; the status
        // is the same as for an absent file, but the text differs.
        ASSERT_EQ(0, zelSetVRSINI(dir.path().c_str()));
        EXPECT_EQ(ZEL_E_FILE_OPEN, RMRefreshResourceNames(0));
        EXPECT_EQ(dir.path() + ": the adapter configuration is not a regular file", ZelResourceManagerMessage());
    }
}

// The number in the file goes from 101 to 201 to 301, so each lookup shows which reading of which
// file answered it.
TEST(PluginConfig, ANewPathOrARefreshRereadsTheFile) {
    Config config("[Adapters]\nAdapter1 = SEQUENCE, 101, libzelsequence.so\n");
    EXPECT_EQ(101, TypeOf("SEQUENCE"));
    ZelWriteFile(config.path(), "[Adapters]\nAdapter1 = SEQUENCE, 201, libzelsequence.so\n");
    EXPECT_EQ(101, TypeOf("SEQUENCE")) << "read once until refreshed";
    EXPECT_EQ(0, RMRefreshResourceNames(0));
    EXPECT_EQ(201, TypeOf("SEQUENCE"));
    // A second object has a scratch folder of its own and so a different path; that change alone
    // causes the new reading, without a refresh.
    Config other("[Adapters]\nAdapter1 = SEQUENCE, 301, libzelsequence.so\n");
    EXPECT_EQ(301, TypeOf("SEQUENCE")) << "another file is read at once";
}

TEST(PluginConfig, AFailingSetUpFailsTheCreationWithItsMessage) {
    Config config("[Adapters]\nAdapter1 = FAKE, 120, " + kFake + ", failingCreate\n"
                  "Adapter2 = SHORT, 121, " + kFake + ", shortTable\n");
    {
        Card card("FAKE", true, "");
        // The status and message are the plug-in's own, passed on unchanged, so a failed set-up
        // can be told from a library that did not load.
        EXPECT_EQ(ZEL_E_CONNECTION, card.status());
        EXPECT_EQ("FAKE: the server is not there", ZelCardErrorMsg(card.card()));
    }
    // A table whose size ends before the hooks: they are not read.
    Card card("SHORT", true, "");
    EXPECT_EQ(0, card.status());
    // Starts as a non-null value so that the check below proves the call wrote null. A type
    // without connections is a success with a null object, so callers must test the pointer as
    // well as the status.
    ZELOBJ* connection = reinterpret_cast<ZELOBJ*>(1);
    EXPECT_EQ(0, RMCreateConnectionObject(card.adapter(), &connection));
    EXPECT_EQ(nullptr, connection) << "no connection table";
}

TEST(ExamplePlugin, SequenceRunsThroughTheProtocol) {
    Config config("[Adapters]\nAdapter1 = SEQUENCE, 101, libzelsequence.so\n");
    // Gives the five numbers 10, 12, 14, 16 and 18. With a fetch unit of 2 they arrive as two, two
    // and one lines, and the last line comes together with the closing status 2, not before it.
    Card in("SEQUENCE", true, "count=5 start=10 step=2");
    ASSERT_EQ(0, in.status()) << ZelCardErrorMsg(in.card());
    in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 2);
    ASSERT_EQ(0, in.Validate());
    ASSERT_EQ(0, in.Begin());
    Card::Bursts b = in.ReadAll();
    EXPECT_EQ((std::vector<int>{0, 0, 2}), b.results);
    EXPECT_EQ((std::vector<std::string>{"10\n12\n", "14\n16\n", "18\n"}), b.data);
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));

    // The connection of the adapter's type, as the engine makes it.
    ZELOBJ* connection = nullptr;
    // The calls go in pairs: create, connect, disconnect, destroy. The plug-in's own integer
    // counts the connects, so the 1 read below shows that its hook really ran.
    ASSERT_EQ(0, RMCreateConnectionObject(in.adapter(), &connection));
    ASSERT_NE(nullptr, connection);
    EXPECT_EQ(0, zelConnectionConnect(connection, in.adapter()));
    int connects = 0;
    EXPECT_EQ(0, zelPropertyGetInteger(connection, ZEL_CONNECTION_PROP_OWN_401, 0, &connects));
    EXPECT_EQ(1, connects);
    EXPECT_EQ(0, zelConnectionDisconnect(connection));
    EXPECT_EQ(0, RMDestroyConnectionObject(connection));

    Card out("SEQUENCE", false, "limit=6");
    ASSERT_EQ(0, out.Begin());
    // Four lines are in, with a limit of 6. Three more would make seven, and the Put is refused as
    // a whole: none of its lines count. That leaves room for the single 18, and the end reports
    // 10+12+14+16+18 = 70 in 5 lines.
    ASSERT_EQ(0, out.PutText(b.data[0] + b.data[1]));
    EXPECT_EQ(ZEL_E_FILE_WRITE, out.PutText("18\n19\n20\n"));
    EXPECT_EQ("SEQUENCE: the limit is reached", out.ProviderMsg());
    ASSERT_EQ(0, out.PutText("18\n"));
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
    EXPECT_EQ("SEQUENCE: 5 lines, sum 70", out.ProviderMsg());

    Card bad("SEQUENCE", true, "count=x");
    // An option with a bad value is reported by Validate, before any transaction begins.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, bad.Validate());
    EXPECT_EQ("SEQUENCE: the value of count must be a whole number", bad.ProviderMsg());
}

// The same example in C++ on the adapter kit behaves the same way.
TEST(ExamplePlugin, TheKitSequenceRunsThroughTheProtocol) {
    Config config("[Adapters]\nAdapter1 = SEQUENCE-KIT, 103, libzelsequencekit.so\n");
    Card in("SEQUENCE-KIT", true, "count=5 start=10 step=2");
    ASSERT_EQ(0, in.status()) << ZelCardErrorMsg(in.card());
    in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 2);
    ASSERT_EQ(0, in.Validate());
    // A Get before Begin is refused without harm to the adapter: the same object then runs a full
    // transaction.
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, in.Get());
    EXPECT_EQ("SEQUENCE-KIT: Get outside a transaction", in.ProviderMsg());
    ASSERT_EQ(0, in.Begin());
    Card::Bursts b = in.ReadAll();
    EXPECT_EQ((std::vector<int>{0, 0, 2}), b.results);
    EXPECT_EQ((std::vector<std::string>{"10\n12\n", "14\n16\n", "18\n"}), b.data);
    // Once the closing status was given, a further Get reports that there is no data and does not
    // start the sequence again.
    EXPECT_EQ(ZEL_NO_DATA, in.Get());
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));

    Card out("SEQUENCE-KIT", false, "limit=6");
    ASSERT_EQ(0, out.Begin());
    ASSERT_EQ(0, out.PutText(b.data[0] + b.data[1]));
    EXPECT_EQ(ZEL_E_FILE_WRITE, out.PutText("18\n19\n20\n"));
    EXPECT_EQ("SEQUENCE-KIT: the limit is reached", out.ProviderMsg());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.PutText("1\nx\n"));
    EXPECT_EQ("SEQUENCE-KIT: a line is no number", out.ProviderMsg());
    ASSERT_EQ(0, out.PutText("1"));
    ASSERT_EQ(0, out.PutText("7\n")) << "a line cut by the end of a Put carries over";
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
    EXPECT_EQ("SEQUENCE-KIT: 5 lines, sum 69", out.ProviderMsg());
    // Calling a function the adapter does not offer gives a status, not a crash.
    EXPECT_EQ(ZEL_E_NOT_SUPPORTED, zelAdaptListen(out.adapter(), nullptr));

    Card bad("SEQUENCE-KIT", true, "count=x");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, bad.Validate());
    EXPECT_EQ("SEQUENCE-KIT: the option count='x' must be a whole number from 0 to 1099511627776", bad.ProviderMsg());
}

// Adapters of built-in and plug-in types made, used and destroyed on many
// threads while the configuration is refreshed.
TEST(PluginConfig, ManyThreadsMakeAdaptersWhileTheConfigurationIsRefreshed) {
    Config config("[Adapters]\nAdapter1 = SEQUENCE, 101, libzelsequence.so\n");
    std::atomic<bool> stop{false};
    // Threads only count their failures; the one check is made on the main thread after all have
    // ended.
    std::atomic<int> failures{0};
    std::thread refresher([&] {
        while (!stop) {
            if (RMRefreshResourceNames(0) != 0) ++failures;
            // Asked right after each refresh, so a moment in which the name is gone would be
            // counted.
            if (RMGetAdapterType("SEQUENCE") != 101) ++failures;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        // Takes t by copy because the loop goes on changing it. The rest is held by reference,
        // which holds good because all threads are joined before those variables end.
        workers.emplace_back([&, t] {
            // One output file for each thread, so that no two threads write the same one.
            const std::string path = config.dir() / ("out" + std::to_string(t) + ".txt");
            for (int i = 0; i < 30; ++i) {
                Card in("SEQUENCE", true, "count=100");
                Card out("FILE", false, "path=" + path + " sync=no");
                if (in.status() || out.status() || in.Begin() || out.Begin()) {
                    ++failures;
                    continue;
                }
                int rc = 0;
                // The text is put before the status is tested, because the last Get can bring data
                // along with its non-zero status. A negative status skips the Put, counts as a
                // failure and ends the loop.
                do {
                    rc = in.Get();
                    if (rc < 0 || out.PutText(in.TakeInput()) != 0) ++failures;
                } while (rc == 0);
                if (in.End(ZEL_TX_COMMIT) || out.End(ZEL_TX_COMMIT)) ++failures;
            }
            // The file must hold the numbers 1 to 100 once, although 30 rounds wrote to it: each
            // round replaces the text of the one before.
            std::string expected;
            for (int n = 1; n <= 100; ++n) expected += std::to_string(n) + "\n";
            if (ZelReadFile(path) != expected) ++failures;
        });
    }
    // The workers end first and the refresher is stopped after them, so that refreshes go on for
    // as long as adapters are being made.
    for (std::thread& w : workers) w.join();
    stop = true;
    refresher.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
