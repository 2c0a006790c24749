// The plug-in configuration's faults line by line, libraries found beside
// the resource manager or beside the configuration, and the resource
// manager's entry points called as libzel, the engine or a host call them,
// also with what they should not get.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/orvrmgr/adapter_card.h"
#include "engine/orvrmgr/rm_messages.h"
#include "orvrmgr/orvrmgr.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

// A configuration file in a scratch folder, in force for the object's life.
class PluginIni {
public:
    explicit PluginIni(const std::string& text) : path_(dir_ / "zel.ini") {
        ZelWriteFile(path_, text);
        EXPECT_EQ(0, zelSetVRSINI(path_.c_str()));
    }
    const std::string& path() const { return path_; }
    const ZelScratchDir& dir() const { return dir_; }

private:
    // Must come before path_, which is built from it while the members are initialised in this
    // order.
    ZelScratchDir dir_;
    std::string path_;
};

// Holds entry points that each misbehave in one way. Used by its full path here, and by its bare
// name in the EMPTYTABLE line below.
const std::string kFakePlugins = ZEL_FAKE_PLUGINS;

TEST(PluginConfigLines, EveryFieldIsCheckedAndEachFaultNamed) {
    // One letter more than the 32 a name may have.
    const std::string name33(33, 'N');
    // Each line breaks one rule, except Adapter15, which is good. 65535 is one above the highest
    // type number, and "10a" shows that a number followed by other text is refused, not cut to 10.
    // A comma at the end makes an empty field: for Adapter10 that is a missing library, for
    // Adapter16 an entry point with an empty name. Leaving the entry point out altogether, as
    // Adapter13 does, is allowed.
    PluginIni ini("[Adapters]\n"
                  "Adapter1 =\n"
                  "Adapter2 = A, 102, x, entry, extra\n"
                  "Adapter3 = , 103, x\n"
                  "Adapter4 = " + name33 + ", 104, x\n"
                  "Adapter5 = BAD.NAME, 105, x\n"
                  "Adapter6 = T6, , x\n"
                  "Adapter7 = T7, 123456, x\n"
                  "Adapter8 = T8, 10a, x\n"
                  "Adapter9 = T9, 65535, x\n"
                  "Adapter10 = T10, 110,\n"
                  "Adapter11 = T11, 111, x, 9entry\n"
                  "Adapter12 = UNDER, 112, " + kFakePlugins + ", _underscored_2\n"
                  "Adapter13 = BARE, 113, zelnosuchplugin\n"
                  "Adapter14 = EMPTYTABLE, 114, zelfakeplugins, noFunctions\n"
                  "Adapter15 = SEQ, 115, libzelsequence\n"
                  "Adapter16 = T16, 116, x, \n");
    const std::string at = ini.path() + ": [Adapters] ";
    const std::string name = "the adapter name must start with a letter and hold at most 32 letters, digits, '_' and '-'";
    const std::string type = "the type number must be a whole number from 100 to 65534";
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, RMRefreshResourceNames(0));
    // Faults in the text come first, so Adapter16 stands before Adapter12. "_underscored_2" is a
    // proper C name, so it passes the text check and fails only when the library is searched.
    // Adapter14 gets as far as its table, which shows that its bare library name was found.
    EXPECT_EQ(at + "Adapter1 = '': expected NAME, TYPE, LIBRARY[, ENTRY POINT]\n" +
                  at + "Adapter2 = 'A, 102, x, entry, extra': expected NAME, TYPE, LIBRARY[, ENTRY POINT]\n" +
                  at + "Adapter3 = ', 103, x': " + name + "\n" +
                  at + "Adapter4 = '" + name33 + ", 104, x': " + name + "\n" +
                  at + "Adapter5 = 'BAD.NAME, 105, x': " + name + "\n" +
                  at + "Adapter6 = 'T6, , x': " + type + "\n" +
                  at + "Adapter7 = 'T7, 123456, x': " + type + "\n" +
                  at + "Adapter8 = 'T8, 10a, x': " + type + "\n" +
                  at + "Adapter9 = 'T9, 65535, x': " + type + "\n" +
                  at + "Adapter10 = 'T10, 110,': the library is missing\n" +
                  at + "Adapter11 = 'T11, 111, x, 9entry': the entry point '9entry' is not a C function name\n" +
                  at + "Adapter16 = 'T16, 116, x,': the entry point '' is not a C function name\n" +
                  at + "Adapter12 (UNDER): the library '" + kFakePlugins + "' has no entry point '_underscored_2'\n" +
                  at + "Adapter13 (BARE): the library 'zelnosuchplugin' cannot be loaded: not found\n" +
                  at + "Adapter14 (EMPTYTABLE): the plug-in is refused: its table has no adapter functions",
              ZelResourceManagerMessage());
    // A bare name is looked for beside the resource manager, also with
    // "lib" and ".so" added.
    Card seq("SEQ", true, "count=2");
    ASSERT_EQ(0, seq.status()) << ZelCardErrorMsg(seq.card());
    ASSERT_EQ(0, seq.Begin());
    // Both lines fit in one Get, so the first call already returns the closing status together
    // with the data.
    EXPECT_EQ(ZEL_ALL_DATA, seq.Get());
    EXPECT_EQ("1\n2\n", seq.TakeInput());
    EXPECT_EQ(0, seq.End(ZEL_TX_COMMIT));
    // T9 has a bad number and is no adapter at all, while EMPTYTABLE, which is well formed but
    // refused on loading, still has its type.
    EXPECT_EQ(ZEL_ADAPTER_TYPE_NONE, RMGetAdapterType("T9"));
    EXPECT_EQ(114, RMGetAdapterType("emptytable"));
}

TEST(PluginConfigLines, ALibraryThatIsNoLibrarySaysWhy) {
    PluginIni ini("[Adapters]\nAdapter1 = TEXT, 120, ./libtext.so\n");
    // The file exists where "./" leads, in the folder of the configuration, but its 200 letters
    // are no shared library. This keeps the case apart from a missing file.
    ZelWriteFile(ini.dir() / "libtext.so", std::string(200, 'x'));
    Card card("TEXT", true, "");
    EXPECT_EQ(ZEL_E_LOAD_LIBRARY, card.status());
    // The prefix holds the library's name itself, so the searches below start after it; otherwise
    // the check for "libtext.so" would pass whatever the loader said.
    const std::string start =
        ini.path() + ": [Adapters] Adapter1 (TEXT): the library './libtext.so' cannot be loaded: ";
    const std::string message = ZelCardErrorMsg(card.card());
    EXPECT_EQ(0u, message.find(start)) << message;
    // The loader's own reason, not "not found".
    EXPECT_NE(std::string::npos, message.find("libtext.so", start.size())) << message;
    EXPECT_EQ(std::string::npos, message.find("not found", start.size())) << message;
}

// A configuration named relative to the working folder finds a relative
// library against its own folder.
TEST(PluginConfigLines, ARelativeConfigurationFindsItsLibrariesBesideIt) {
    // The configuration and the library are both named by relative paths, which takes a real
    // change of the working folder to test.
    ZelScratchDir dir;
    ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
    // The copy has a name of its own, so it cannot be found beside the resource manager and must
    // come from the folder of the configuration.
    std::filesystem::copy_file(kFakePlugins, dir / "sub/libcopy.so");
    ZelWriteFile(dir / "zel.ini", "[Adapters]\nAdapter1 = COPY, 130, sub/libcopy.so, failingCreate\n");
    // Remembers the working folder, which belongs to the whole process and has to be put back for
    // the tests that follow.
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    ASSERT_EQ(0, zelSetVRSINI("zel.ini"));
    {
        Card card("COPY", true, "");
        // The plug-in was loaded: its set-up ran and failed as it does.
        EXPECT_EQ(ZEL_E_CONNECTION, card.status());
        EXPECT_EQ("FAKE: the server is not there", ZelCardErrorMsg(card.card()));
    }
    ASSERT_EQ(0, chdir(here));
    // Names the same file by its full path before the test ends, so that the path in force no
    // longer depends on the working folder that was just restored.
    ASSERT_EQ(0, zelSetVRSINI((dir / "zel.ini").c_str()));
}

// Only the built-in adapters exist while no configuration was ever named;
// a process that named one (as this test program does) runs the check in
// a new process of its own.
TEST(PluginConfigAbsent, OnlyTheBuiltInsExistWithoutAConfiguration) {
    char path[4096];
    // Success means that a configuration was named earlier in this process. The check then moves
    // to a child, where this call fails and the test runs on to its second half.
    if (zelGetVRSINI(path, sizeof path) == 0) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The exec matters as much as the fork: a forked child alone would inherit the named
            // configuration, while a newly started program has none. The filter limits the child
            // to this one test, and its exit code carries the result.
            execl("/proc/self/exe", "/proc/self/exe",
                  "--gtest_filter=PluginConfigAbsent.OnlyTheBuiltInsExistWithoutAConfiguration", nullptr);
            // Reached only when exec fails. _exit leaves without running the exit handlers copied
            // from the parent, and 127 makes the parent's check of the exit code fail.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // Asked first because the exit code means something only if the child was not ended by a
        // signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        return;
    }
    EXPECT_EQ(1, RMGetAdapterType("file"));
    EXPECT_EQ(ZEL_ADAPTER_TYPE_NONE, RMGetAdapterType("SEQUENCE"));
    // Having no configuration is no fault, unlike a named file that cannot be read: the refresh
    // succeeds with an empty message.
    EXPECT_EQ(0, RMRefreshResourceNames(0));
    EXPECT_EQ("", ZelResourceManagerMessage());
    struct Case {
        int type;
        const char* message;
    } cases[] = {
        {4242, "no adapter has the type 4242; no plug-in configuration is set (zelSetVRSINI)"},
        {0, "no adapter has the type 0 (the card names no adapter: choose one with zelCardOverrideAdapter); "
            "no plug-in configuration is set (zelSetVRSINI)"},
    };
    // Type 0 is what a card has that names no adapter, so its message adds how to choose one. Both
    // cases must clear the output pointer and leave the same text with the resource manager and on
    // the card.
    for (const Case& c : cases) {
        ZELOBJ* card = nullptr;
        ASSERT_EQ(0, zelCardCreate(&card));
        ZELOBJ* adapter = reinterpret_cast<ZELOBJ*>(1);
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, RMCreateAdapterObject(card, static_cast<unsigned short>(c.type), &adapter));
        EXPECT_EQ(nullptr, adapter);
        EXPECT_EQ(c.message, ZelResourceManagerMessage());
        EXPECT_EQ(c.message, ZelCardErrorMsg(card));
        zelObjectDestroy(card);
    }
}

// Fills the connection table for the test below, which never connects; the object only has to be a
// valid one of the wrong kind.
int Connected(ZELOBJ*, ZELOBJ*) { return 0; }
int Disconnected(ZELOBJ*) { return 0; }

TEST(ResourceManagerEntries, BadArgumentsAreRefusedWithTheirStatus) {
    PluginIni ini("[Adapters]\nAdapter1 = QUIET, 140, " + kFakePlugins + ", failingQuietly\n"
                  "Adapter2 = SEQUENCE, 141, libzelsequence.so\n");
    ZELOBJ* card = nullptr;
    ASSERT_EQ(0, zelCardCreate(&card));
    // Not null at first, so that the checks can tell a cleared output from an untouched one.
    ZELOBJ* adapter = reinterpret_cast<ZELOBJ*>(1);
    // A missing place for the result and a missing card have different statuses; in the second
    // case the output is set to null.
    EXPECT_EQ(ZEL_E_NULL_ARGUMENT, RMCreateAdapterObject(card, 1, nullptr));
    EXPECT_EQ(ZEL_E_NULL_OBJECT, RMCreateAdapterObject(nullptr, 1, &adapter));
    EXPECT_EQ(nullptr, adapter);

    // Something that is no card.
    ZEL_CONNECTION_VTABLE table = {nullptr, Connected, Disconnected};
    ZELOBJ* connection = nullptr;
    ASSERT_EQ(0, zelConnectionCreate(&connection, &table));
    EXPECT_EQ(ZEL_E_INVALID_OBJECT, RMCreateAdapterObject(connection, 1, &adapter));
    EXPECT_EQ(nullptr, adapter);
    EXPECT_EQ("the adapter object cannot be made: Invalid object specified", ZelResourceManagerMessage());

    // A set-up that fails without a message of its own.
    EXPECT_EQ(ZEL_E_FAILED, RMCreateAdapterObject(card, 140, &adapter));
    EXPECT_EQ(nullptr, adapter);
    EXPECT_EQ("the adapter's set-up failed with status -3", ZelResourceManagerMessage());
    EXPECT_EQ("the adapter's set-up failed with status -3", ZelCardErrorMsg(card));

    // Destroying a null adapter is an error, whereas destroying a null connection, further down,
    // returns 0. Code that got no connection for its type can so pass the null on.
    EXPECT_EQ(ZEL_E_NULL_OBJECT, RMDestroyAdapterObject(nullptr, 0));
    EXPECT_EQ(ZEL_E_NULL_ARGUMENT, RMCreateConnectionObject(card, nullptr));
    ZELOBJ* made = reinterpret_cast<ZELOBJ*>(1);
    EXPECT_EQ(ZEL_E_NULL_OBJECT, RMCreateConnectionObject(nullptr, &made));
    EXPECT_EQ(nullptr, made);
    // Checks only for some failure, not for a certain status; the output must be null all the
    // same.
    EXPECT_NE(0, RMCreateConnectionObject(connection, &made)) << "a connection is no adapter";
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(0, RMDestroyConnectionObject(nullptr));
    zelObjectDestroy(connection);
    zelObjectDestroy(card);
}

// An adapter that a host made itself with zelAdapterCreate: the resource
// manager gives it the connection of its card's type and destroys it
// without a hook.
TEST(ResourceManagerEntries, AnAdapterTheHostMadeIsServedByItsType) {
    PluginIni ini("[Adapters]\nAdapter1 = SEQUENCE, 150, libzelsequence.so\n");
    ZELOBJ* card = nullptr;
    ASSERT_EQ(0, zelCardCreate(&card));
    // An empty table: any connection that comes back below must be from the plug-in of the type,
    // as this adapter has nothing to offer.
    ZEL_ADAPTER_VTABLE own{};
    ZELOBJ* adapter = nullptr;
    ASSERT_EQ(0, zelAdapterCreate(&adapter, card, &own));
    struct Case {
        int type;
        int status;
        bool connection;
    } cases[] = {
        {0, ZEL_E_INVALID_ARGUMENT, false},  // the card names no adapter
        {1, 0, false},                       // FILE has no connection table
        {150, 0, true},                      // SEQUENCE has one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The same adapter changes its type from case to case, so the answer has to follow the
        // type it holds at the time of the call.
        ASSERT_EQ(0, zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_TYPE, 0, c.type));
        ZELOBJ* connection = reinterpret_cast<ZELOBJ*>(1);
        // FILE succeeds with a null connection, so the status alone does not say whether there is
        // one to destroy.
        EXPECT_EQ(c.status, RMCreateConnectionObject(adapter, &connection));
        EXPECT_EQ(c.connection, connection != nullptr);
        if (c.type == 0) {
            EXPECT_EQ(0u, ZelResourceManagerMessage().find(
                              "no adapter has the type 0 (the card names no adapter: choose one with "
                              "zelCardOverrideAdapter) in the built-in adapters or the plug-in configuration " +
                              ini.path()));
        }
        if (connection) {
            EXPECT_EQ(0, RMDestroyConnectionObject(connection));
        }
    }
    // The type is still 150 at this point, a type with a plug-in behind it, yet the destruction of
    // an adapter the host made succeeds. The card goes last, since the adapter was made on it.
    EXPECT_EQ(0, RMDestroyAdapterObject(adapter, 0));
    EXPECT_EQ(0, zelObjectDestroy(card));
}

// The resource manager keeps an adapter that is in the middle of a call
// (the busy count), whatever the adapter's own integers hold.
TEST(ResourceManagerEntries, AnAdapterInTheMiddleOfACallIsKept) {
    ZELOBJ* card = nullptr;
    ASSERT_EQ(0, zelCardCreate(&card));
    ZEL_ADAPTER_VTABLE table{};
    // The adapter tries to destroy itself from inside its own Get. It reports success only if that
    // was refused as an illegal call; if the destruction went through, the caller would return
    // into an object that is gone. The lambda captures nothing, which lets it serve as a plain
    // function pointer in the table.
    table.Get = [](ZELOBJ* self, ZELOBJ*) {
        return RMDestroyAdapterObject(self, 0) == ZEL_E_ILLEGAL_CALL ? 0 : static_cast<int>(ZEL_E_FAILED);
    };
    ZELOBJ* adapter = nullptr;
    ASSERT_EQ(0, zelAdapterCreate(&adapter, card, &table));
    // Puts a 5 in one of the adapter's own integers. Were the busy count taken from there, the
    // adapter would seem busy for ever and the last destruction would be refused.
    ASSERT_EQ(0, zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_OWN_329, 0, 5));
    EXPECT_EQ(0, zelAdaptGet(adapter, nullptr)) << "refused while inside Get";
    EXPECT_EQ(0, RMDestroyAdapterObject(adapter, 0)) << "destroyed once the call is over";
    EXPECT_EQ(0, zelObjectDestroy(card));
}

}  // namespace
