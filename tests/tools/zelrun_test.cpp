// zelrun run as a user runs it: real map files in a fresh folder, the exit
// status, what it prints, and what it leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

// Every test works on its own copy of the map folder, so it may overwrite orders.csv or
// shipped.csv, or add maps, without another test seeing it. Files are named relative to that
// folder in the maps and on the command line, and through Path in the test itself.
class Zelrun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }

    // The program's path is put in front, so callers pass only what a user would type after
    // `zelrun`. Output goes into pipes here; tests that need a terminal use ZelPtyProgram instead.
    ZelProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, dir_.path());
    }


    // An input of `rows` orders, every third one shipped.
    void WriteOrders(const std::string& name, int rows) {
        // The status follows i % 3: row 1 is open, row 2 cancelled, row 3 shipped, so 30 rows hold
        // 10 shipped ones. Row 1 reads `1,customer1,1.25,open`. Customers repeat after 1000 rows
        // and amounts after 500, which gives a sort many equal keys.
        std::string data = "id,customer,amount,status\n";
        data.reserve(static_cast<size_t>(rows) * 32);
        static const char* const kStatus[] = {"shipped", "open", "cancelled"};
        for (int i = 1; i <= rows; ++i)
            data += std::to_string(i) + ",customer" + std::to_string(i % 1000) + "," + std::to_string(i % 500) +
                    ".25," + kStatus[i % 3] + "\n";
        ZelWriteFile(Path(name), data);
    }

    std::string Path(const std::string& name) const { return dir_ / name; }

    ZelScratchDir dir_;
};

TEST_F(Zelrun, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    // Each message is a fragment that stderr must contain, not the whole of it. All cases must
    // also end with the hint to --help and print nothing to stdout, so that a script reading the
    // output never takes an error for data.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "zelrun: MAP is required"},
        {{"--bogus", "orders.map"}, "--bogus"},
        {{"-p", "AuditSwitch", "orders.map"}, "--property: expected NAME=VALUE, got 'AuditSwitch'"},
        {{"-p", "=1", "orders.map"}, "expected NAME=VALUE"},
        {{"-s", "AuditSwitch=1", "orders.map"}, "--set: expected CARD.NAME=VALUE, got 'AuditSwitch=1'"},
        {{"-s", "Orders.=1", "orders.map"}, "expected CARD.NAME=VALUE"},
        {{"-i", "orders.csv", "orders.map"}, "--input: expected CARD=PATH"},
        {{"--adapter", "FILE", "orders.map"}, "--adapter: expected CARD=NAME"},
        {{"--timeout", "0", "orders.map"}, "--timeout: expected a number of seconds greater than 0, got '0'"},
        {{"--timeout", "soon", "orders.map"}, "got 'soon'"},
        {{"--apply", "missing.xml", "orders.map"}, "missing.xml"},
        {{"--check", "--properties", "orders.map"}, "--check and --properties cannot be combined"},
        {{"--listen", "--check", "orders.map"}, "--listen runs the map: it cannot be combined with --check"},
        {{"orders.map", "other.map"}, "other.map"},
    };
    for (const Case& c : cases) {
        ZelProgramResult r = Run(c.args);
        // The first case has no arguments, so args[0] may not be read for its label.
        std::string shown = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find("Try 'zelrun --help'"), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST_F(Zelrun, HelpDescribesEveryOptionAndVersionNamesTheProgram) {
    ZelProgramResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // A new option belongs in this list too, otherwise nothing here notices when the help leaves
    // it out.
    for (const char* option : {"--check", "--properties", "--apply", "--property", "--set", "--input", "--output",
                               "--adapter", "--config", "--quiet", "--summary", "--json", "--audit", "--trace", "--timeout",
                               "--format", "--lsp", "--listen", "--version", "Exit status", "Examples"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ZelProgramResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 tries only the very start, so the result 0 means "begins with". The
    // same idiom is used throughout these tests.
    EXPECT_EQ(version.out.rfind("zelrun ", 0), 0u) << version.out;
    // The library it loaded, the engine beside it and the shipped adapters.
    EXPECT_NE(version.out.find("\nlibzel "), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nengine libraries beside libzel: platapi, orvrmgr, orvadpt, coreapi\n"),
              std::string::npos)
        << version.out;
    EXPECT_NE(version.out.find("\nadapters: FILE, SQLITE"), std::string::npos) << version.out;
}

TEST_F(Zelrun, AMapThatIsNotThereIsALoadError) {
    // Status 3 stands for a map that cannot be loaded, apart from 2 for a wrong command line and 4
    // for a run that failed.
    ZelProgramResult r = Run({"--check", "nothere.map"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("zelrun: cannot load map 'nothere.map'"), std::string::npos) << r.err;
}

TEST_F(Zelrun, CheckReportsAGoodMapAndEveryProblemOfABadOne) {
    ZelProgramResult good = Run({"--check", "orders.map"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "orders.map: ok: 1 input and 1 output cards\n");
    // --quiet drops even the line that says the map is fine; the exit status alone carries the
    // result.
    EXPECT_EQ(Run({"--check", "--quiet", "orders.map"}).out, "");

    ZelProgramResult bad = Run({"--check", "broken.map"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.out, "");
    // Compiler style: one line a problem, each with its place, then the verdict.
    EXPECT_NE(bad.err.find("broken.map:6:3: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("'Backupp'"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("broken.map:10:1: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("zelrun: cannot load map 'broken.map'"), std::string::npos) << bad.err;
}

TEST_F(Zelrun, PropertiesPrintsTheWholeSettingsDocument) {
    ZelProgramResult r = Run({"--properties", "orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only fragments are compared, so the document may gain settings without breaking this test.
    // The ids and types are part of the fragments, so changing those does break it.
    for (const char* part : {"<Map>", "<AuditSwitch id=\"106\" type=\"int\">0</AuditSwitch>",
                             "<Card direction=\"input\" number=\"1\">", "<Name id=\"200\" type=\"text\">Orders</Name>",
                             "<Adapter>", "path=orders.csv", "<Card direction=\"output\" number=\"1\">", "</Map>"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST_F(Zelrun, SettingsByNameReachTheMapCardsAndAdapters) {
    // `traceswitch` finds TraceSwitch, so the case of a setting's name does not matter. Cards are
    // addressed both ways: `Orders` by name and `out1` by direction and number.
    ZelProgramResult r = Run({"--properties", "-p", "traceswitch=1", "-p", "TraceFilenameCustomValue=run.trc", "-s",
                              "Orders.FetchUnit=1000", "-s", "out1.Mode=1", "-i", "Orders=my orders.csv", "-o",
                              "Shipped=out/say \"hi\".csv", "orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<TraceSwitch id=\"119\" type=\"int\">1</TraceSwitch>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">run.trc</TraceFilenameCustomValue>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">1000</FetchUnit>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<Mode id=\"212\" type=\"int\">1</Mode>"), std::string::npos) << r.out;
    // The value of -i and -o is a bare path and ends up as a quoted path= option. The quotes keep
    // the blank in `my orders.csv` from ending the value, and quotes inside the path get a
    // backslash, as in the next expectation.
    EXPECT_NE(r.out.find(">path=\"my orders.csv\"</CommandLine>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">path=\"out/say \\\"hi\\\".csv\"</CommandLine>"), std::string::npos) << r.out;
}

// Names are looked up on a loaded map, yet a wrong one counts as a mistake on the command line:
// status 2, not 3.
TEST_F(Zelrun, UnknownNamesAndBadValuesAreUsageErrorsWithTheClosestName) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-p", "AuditSwich=1"}, "zelrun: unknown map setting 'AuditSwich'; did you mean 'AuditSwitch'?"},
        {{"-p", "Colour=red"}, "zelrun: unknown map setting 'Colour'\n"},
        {{"-p", "AuditSwitch=yes"}, "zelrun: map setting 'AuditSwitch' takes an integer, not 'yes'"},
        {{"-p", "AuditBurstData=7"}, "zelrun: cannot set map setting 'AuditBurstData' to '7': Invalid argument"},
        {{"-s", "Ordres.FetchUnit=1"}, "zelrun: unknown card 'Ordres'; did you mean 'Orders'? (cards: Orders (in1), Shipped (out1))"},
        {{"-s", "in3.FetchUnit=1"}, "zelrun: unknown card 'in3'"},
        {{"-s", "Orders.FetchUnti=1"}, "zelrun: card 'Orders' has no setting 'FetchUnti'; did you mean 'FetchUnit'?"},
        {{"-i", "Shipped=x.csv"}, "zelrun: card 'Shipped' is an output; use --output"},
        {{"-o", "in1=x.csv"}, "zelrun: card 'Orders' is an input; use --input"},
        {{"-a", "Orders=NOSUCH"}, "zelrun: unknown adapter 'NOSUCH' for card 'Orders'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // With --check, a setting that is accepted by mistake shows as a wrong status without the
        // map being run.
        args.push_back("--check");
        args.push_back("orders.map");
        ZelProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    }
}

TEST_F(Zelrun, ShippedPlugInsNeedNoConfigurationWhichMayOverrideThem) {
    // SQLITE stands beside libzel: found without a configuration.
    ZelProgramResult without = Run({"-a", "Shipped=sqlite", "--properties", "orders.map"});
    ASSERT_EQ(without.status, 0) << without.err;
    // The search for the adapter type starts at the name of card Shipped. From the top of the
    // document it could find the type of another card's adapter instead.
    size_t shipped = without.out.find("<Name id=\"200\" type=\"text\">Shipped</Name>");
    ASSERT_NE(shipped, std::string::npos);
    EXPECT_NE(without.out.find("<Type id=\"300\" type=\"int\">100</Type>", shipped), std::string::npos)
        << without.out;
    // A configuration line that takes its number hides it; one that names it
    // the same way changes nothing.
    ZelWriteFile(Path("other.ini"), "[Adapters]\nAdapter1 = SEQUENCE, 100, libzelsequence.so\n");
    // Adapter number 100 now belongs to SEQUENCE, so the plug-in with the same number is no longer
    // known by its name, and the option fails as a usage error.
    ZelProgramResult hidden = Run({"--config", "other.ini", "-a", "Shipped=SQLITE", "--check", "orders.map"});
    EXPECT_EQ(hidden.status, 2);
    EXPECT_NE(hidden.err.find("zelrun: unknown adapter 'SQLITE' for card 'Shipped'"), std::string::npos)
        << hidden.err;
    ZelWriteFile(Path("zel.ini"), "[Adapters]\nAdapter1 = SQLITE, 100, libzelsqlite.so\n");
    ZelProgramResult with = Run({"--config", "zel.ini", "-a", "Shipped=sqlite", "--properties", "orders.map"});
    ASSERT_EQ(with.status, 0) << with.err;
    // Whole documents are compared: naming the plug-in in the configuration may change no setting
    // at all, not just leave the type at 100.
    EXPECT_EQ(with.out, without.out);
    // A configuration file that was asked for and is not there is an error; zelrun does not go on
    // without it.
    EXPECT_EQ(Run({"--config", "nothere.ini", "--check", "orders.map"}).status, 2);
}

TEST_F(Zelrun, ADocumentFromPropertiesAppliesBack) {
    ZelProgramResult doc = Run({"--properties", "-s", "Orders.FetchUnit=777", "orders.map"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    ZelWriteFile(Path("settings.xml"), doc.out);
    // No -s this time, so 777 can only come from the document. Comparing the full text afterwards
    // also covers every other setting that is printed.
    ZelProgramResult applied = Run({"--properties", "--apply", "settings.xml", "orders.map"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find(">777</FetchUnit>"), std::string::npos) << applied.out;
    EXPECT_EQ(applied.out, doc.out);

    // The documents that --properties prints spell the direction `input`, in lower case.
    ZelWriteFile(Path("wrong.xml"), "<Map><Card number=\"1\" direction=\"Input\"></Card></Map>");
    ZelProgramResult wrong = Run({"--apply", "wrong.xml", "--check", "orders.map"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("zelrun: cannot apply 'wrong.xml': "), std::string::npos) << wrong.err;
}

TEST_F(Zelrun, ARunWritesItsOutputsAndSaysNothingWithoutATerminal) {
    ZelProgramResult r = Run({"orders.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "no progress and no closing line into a pipe";
    // Only orders 1, 3 and 5 of the five in the shipped orders.csv have the status shipped, and
    // the map turns customer names into capitals.
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "id,customer,amount\n1,ADA,12.50\n3,CHEN,100.25\n5,EMIL,42.00\n");

    // The same map pointed at other files from the command line.
    fs::create_directory(Path("out"));
    WriteOrders("many orders.csv", 30);
    ZelProgramResult other = Run({"-i", "Orders=many orders.csv", "-o", "Shipped=out/shipped.csv", "orders.map"});
    EXPECT_EQ(other.status, 0) << other.err;
    std::string shipped = ZelReadFile(Path("out/shipped.csv"));
    // 30 rows with every third one shipped give 10 records, and the header makes 11 lines.
    EXPECT_EQ(std::count(shipped.begin(), shipped.end(), '\n'), 11) << shipped;
}

TEST_F(Zelrun, SummaryJsonAndAuditReportTheRun) {
    ZelProgramResult summary = Run({"--summary", "orders.map"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out.rfind("card  name", 0), 0u) << summary.out;
    EXPECT_NE(summary.out.find("\nin1   Orders "), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("\nout1  Shipped "), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("\nresult 0: "), std::string::npos) << summary.out;

    ZelProgramResult json = Run({"--json", "--audit", "audit.xml", "orders.map"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"map\": \"orders.map\", \"result\": 0, ", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("{\"card\": \"in1\", \"direction\": \"input\", \"name\": \"Orders\""),
              std::string::npos) << json.out;
    // Five orders are read and three are written, so the two counts cannot be taken for one
    // another.
    EXPECT_NE(json.out.find("\"records\": 5,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"records\": 3,"), std::string::npos) << json.out;
    EXPECT_EQ(ZelReadFile(Path("audit.xml")).rfind("<", 0), 0u);
}

// The totals are the sums of the per-card figures, whatever kind of output
// wrote them: plain, grouped, a lone aggregate and rejects.
TEST_F(Zelrun, TotalsAreTheSumsOfTheCards) {
    // `x` is not an integer, so that record becomes the one reject. It still counts as read, which
    // makes 6 records in, but it reaches neither the groups nor the count.
    ZelWriteFile(Path("orders.csv"), "id,customer,amount,status\n1,ada,12.50,shipped\n2,brian,7.00,open\nx,cy,1.00,open\n"
                                     "3,chen,100.25,shipped\n4,dora,3.10,cancelled\n5,emil,42.00,shipped\n");
    ZelWriteFile(Path("totals.map"), R"(map totals
input Orders
  adapter FILE "path=orders.csv"
  format csv header
  field id       integer
  field customer text
  field amount   decimal(10,2)
  field status   text
output Shipped
  adapter FILE "path=shipped.csv"
  format csv header
  from Orders where status = "shipped"
  field id = id
output ByStatus
  adapter FILE "path=by_status.csv"
  format csv header
  from Orders group by status
  field status = status
  field n      = count()
output All
  adapter FILE "path=all.csv"
  format csv
  from Orders
  field n = count()
output Rejects
  adapter FILE "path=rejects.csv"
  format csv header
  rejects of Orders
)");
    ZelProgramResult r = Run({"--json", "totals.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 3 shipped + 3 statuses + 1 count + 1 reject; bytes as the files hold them.
    EXPECT_NE(r.out.find("\"records_read\": 6, \"records_written\": 8, "), std::string::npos) << r.out;
    // The sizes are taken from the files on disk, so changing the sample data needs no new byte
    // figures here, only new record counts.
    long long in = ZelFileSize(Path("orders.csv"));
    long long out = ZelFileSize(Path("shipped.csv")) + ZelFileSize(Path("by_status.csv")) +
                    ZelFileSize(Path("all.csv")) + ZelFileSize(Path("rejects.csv"));
    EXPECT_NE(r.out.find("\"bytes_read\": " + std::to_string(in) + ", \"bytes_written\": " + std::to_string(out) +
                         ", \"rejects\": 1, \"warnings\": 1"),
              std::string::npos)
        << r.out;
    // The closing line on a terminal, without the audit: the same totals.
    ZelPtyProgram p({ZELRUN_PATH, "totals.map"}, dir_.path());
    // The closing line is printed only on a terminal, hence the pseudo-terminal. This run also
    // asks for no --json, so its totals are produced without a report having been requested.
    EXPECT_EQ(p.Wait(), 0) << p.output();
    EXPECT_NE(p.output().find("Map completed successfully (6 records in, 8 out, "), std::string::npos) << p.output();
    EXPECT_NE(p.output().find("; 1 warning: 1 record rejected"), std::string::npos) << p.output();
}

// "-" reads standard input and writes standard output, through pipes, with
// no temporary file left beside anything.
TEST_F(Zelrun, ADashIsStandardInputAndOutput) {
    std::string orders = "id,customer,amount,status\n1,ada,1.00,shipped\n2,bo,2.00,open\n3,cy,3.50,shipped\n";
    // Standard output must hold the records and nothing else: the exact comparison would catch a
    // progress or summary line mixed into the data.
    ZelProgramResult r = ZelRunProgram({ZELRUN_PATH, "-i", "Orders=-", "-o", "Shipped=-", "orders.map"}, dir_.path(),
                                       &orders);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id,customer,amount\n1,ADA,1.00\n3,CY,3.50\n");
    // The dash must not be taken for a file name, and the path written in the map must not be used
    // beside it.
    EXPECT_FALSE(ZelFileExists(Path("-")));
    EXPECT_FALSE(ZelFileExists(Path("shipped.csv")));
}

// --check warns of inputs that are not there and output folders that are
// missing or cannot be made, and still says the map is fine.
TEST_F(Zelrun, CheckWarnsOfMissingInputsAndOutputFolders) {
    ZelProgramResult fine = Run({"--check", "orders.map"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
    // A plain file in the place of a parent folder is something that even mkdirs=yes cannot get
    // past.
    ZelWriteFile(Path("blocker"), "a file where a folder should be\n");
    struct Case {
        std::vector<std::string> args;
        const char* warning;
    } cases[] = {
        {{"-i", "Orders=nothere.csv"}, "orders.map: warning: input card Orders: 'nothere.csv' does not exist\n"},
        {{"-o", "Shipped=out/shipped.csv"},
         "orders.map: warning: output card Shipped: the folder 'out' does not exist (mkdirs=yes creates it)\n"},
        {{"-s", "Shipped.CommandLine=path=blocker/x/shipped.csv mkdirs=yes"},
         "orders.map: warning: output card Shipped: the folder 'blocker/x' cannot be made: 'blocker' is not a "
         "folder\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--check");
        args.push_back("orders.map");
        ZelProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // stderr is compared whole, so each case must give exactly its one warning and no other.
        // The status stays 0 because files and folders may still appear before the real run.
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(r.out, "orders.map: ok: 1 input and 1 output cards\n");
    }
    ZelProgramResult made = Run({"--check", "-s", "Shipped.CommandLine=path=new/dir/shipped.csv mkdirs=yes",
                                 "orders.map"});
    EXPECT_EQ(made.err, "") << "a folder that mkdirs=yes can make is no problem";
}

// A record of the wrong shape is a reject with its bytes as read, the byte
// where it starts, and counts in good grammar.
TEST_F(Zelrun, StructuralRejectsCarryTheirBytesAndWhereTheyStart) {
    // The header takes bytes 0 to 3 and `1,2` bytes 4 to 7, so `3` starts at byte 8, `4,5,6` at 10
    // and the open quote at 16, with the input ending at 19. Records are counted without the
    // header, which makes `3` record 2.
    ZelWriteFile(Path("shapes.csv"), "a,b\n1,2\n3\n4,5,6\n\"x\n");
    ZelWriteFile(Path("shapes.map"), R"(map shapes
input In
  adapter FILE "path=shapes.csv"
  format csv header
  field a integer
  field b integer
output Out
  adapter FILE "path=out.csv"
  format csv header
  from In
  field a = a
output Rejects
  adapter FILE "path=rejects.csv"
  format csv header
  rejects of In
)");
    ZelProgramResult r = Run({"shapes.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The field column is empty because the fault lies in the whole record. The last reject's data
    // are a quote, x and a line break; written as CSV, the quote is doubled and the value is put
    // in quotes, hence three quotes before the x. Reasons are quoted only where they hold a comma.
    EXPECT_EQ(ZelReadFile(Path("rejects.csv")),
              "card,record,field,reason,data\n"
              "In,2,,\"record 2 at byte 8: 1 field, 2 expected (as in the header)\",3\n"
              "In,3,,\"record 3 at byte 10: 3 fields, 2 expected (as in the header)\",\"4,5,6\"\n"
              "In,4,,record 4 at byte 16: the input ends at byte 19 inside a quoted field,\"\"\"x\n\"\n");
}

// Fixed-width columns count characters, so that they line up on screen;
// `bytes` counts bytes.
TEST_F(Zelrun, FixedWidthsCountCharactersUnlessAskedForBytes) {
    // The name has 10 characters but 12 bytes, as two of its letters take two bytes each in UTF-8.
    // A hex escape runs on over any hex digits after it; here a blank or an r ends each one.
    ZelWriteFile(Path("names.csv"), "name,n\nZo\xc3\xab \xc3\x98rsted,7\nAda,12\n");
    for (const char* format : {"fixed", "fixed bytes"}) {
        ZelWriteFile(Path("names.map"), std::string(R"(map names
input In
  adapter FILE "path=names.csv"
  format csv header
  field name text
  field n integer
output Out
  adapter FILE "path=names.txt"
  format )") + format + R"(
  from In
  field name width 20 = name
  field n width 3 = n
)");
        ZelProgramResult r = Run({"names.map"});
        ASSERT_EQ(r.status, 0) << r.err;
        // To fill 20, the name needs 10 blanks when characters count and 8 when bytes do. The
        // comparison goes through std::string because comparing two char pointers would compare
        // addresses. Ada is plain ASCII, so its line is the same in both formats.
        std::string spaces(std::string(format) == "fixed" ? 10 : 8, ' ');
        EXPECT_EQ(ZelReadFile(Path("names.txt")),
                  "Zo\xc3\xab \xc3\x98rsted" + spaces + "  7\nAda                  12\n") << format;
    }
}

TEST_F(Zelrun, AFailedRunExitsWithFourAndTheEnginesMessage) {
    // The old content is a marker: it would be gone if the run opened or emptied its target before
    // finding that the input is missing.
    ZelWriteFile(Path("shipped.csv"), "kept\n");
    ZelProgramResult r = Run({"-i", "Orders=nothere.csv", "orders.map"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("nothere.csv"), std::string::npos) << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "kept\n") << "a failed run leaves the target as it was";
}

TEST_F(Zelrun, ATerminalShowsProgressAFewTimesASecondAndAClosingLine) {
    // A million rows keep the run going long enough for the progress line to be drawn.
    WriteOrders("orders.csv", 1000000);
    auto start = std::chrono::steady_clock::now();
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    int status = p.Wait();
    // The measured time includes starting the program, so the bound on redraws can only be too
    // generous, never too tight.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string& screen = p.output();
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find(" records in, "), std::string::npos) << screen;
    EXPECT_NE(screen.find("zelrun: orders.map: "), std::string::npos) << screen;
    size_t redraws = static_cast<size_t>(std::count(screen.begin(), screen.end(), '\r'));
    // Each redraw starts with a carriage return (the terminal adds one to
    // every newline too): at most four a second.
    size_t lines = static_cast<size_t>(std::count(screen.begin(), screen.end(), '\n'));
    // A run of 1.5 s may redraw 6 times, plus 2 to spare. The values are unsigned, so the
    // subtraction relies on the terminal adding a carriage return to each newline; otherwise it
    // would wrap to a huge number and fail.
    EXPECT_LE(redraws - lines, static_cast<size_t>(seconds * 4) + 2) << screen;

    ZelPtyProgram quiet({ZELRUN_PATH, "--quiet", "orders.map"}, dir_.path());
    EXPECT_EQ(quiet.Wait(), 0);
    EXPECT_EQ(quiet.output(), "") << "--quiet draws nothing";
}

// The progress line of a big file read with the default burst, and read in
// one burst on request: both show the bytes read, the percentage and the
// time left while the run goes on.
TEST_F(Zelrun, ProgressShowsBytesPercentAndTimeLeftWhateverTheBurst) {
    WriteOrders("orders.csv", 3000000);
    std::string map = ZelReadFile(Path("orders.map"));
    // The map's own burst size is taken out so that the default applies. If orders.map no longer
    // has this exact line, find returns npos and erase throws, so the test fails rather than
    // measuring the wrong thing.
    map.erase(map.find("  FetchUnit = 100\n"), std::string("  FetchUnit = 100\n").size());
    ZelWriteFile(Path("default.map"), map);
    // Both cases run the same map; the second only adds the setting that reads everything in one
    // burst.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{},
                                                    std::vector<std::string>{"-s", "Orders.FetchUnit=-1"}}) {
        std::vector<std::string> args = {ZELRUN_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("default.map");
        SCOPED_TRACE(extra.empty() ? "default burst" : "all at once");
        ZelPtyProgram p(args, dir_.path());
        ASSERT_EQ(p.Wait(), 0) << p.output();
        // The redraws before the closing line: one of them in mid-run.
        const std::string& screen = p.output();
        bool midRun = false;
        // Looks at each stretch between a carriage return and the next line end until one
        // qualifies. In an unfinished last line the length comes out far too large, and substr
        // cuts it at the end of the text.
        for (size_t at = 0; (at = screen.find('\r', at)) != std::string::npos && !midRun; ++at) {
            std::string line = screen.substr(at + 1, screen.find_first_of("\r\n", at + 1) - at - 1);
            // One line must hold the bytes, the percentage and the time left together. The blank
            // in " 0%" rules out a line that still stands at zero without ruling out 10% or 50%.
            midRun = line.find(" MiB at ") != std::string::npos && line.find("%, ") != std::string::npos &&
                     line.find(" left") != std::string::npos && line.find(" 0%") == std::string::npos;
        }
        EXPECT_TRUE(midRun) << screen;
    }
}

// The files that process `pid` holds open in `dir`, as /proc shows them
// ("/dir/#123 (deleted)" for a file without a name).
std::vector<std::string> OpenFilesIn(pid_t pid, const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // The process may close a file between the listing and this read; the error code then
        // makes the loop skip it. The slash after `dir` keeps a neighbour such as `work2` from
        // matching `work`. `dir` must be a canonical path, since /proc shows paths with symbolic
        // links resolved.
        std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(dir + "/", 0) == 0) found.push_back(target);
    }
    return found;
}

// SIGKILL cannot be caught, so no clean-up code of zelrun gets to run. The folder can only be
// empty afterwards if the spill files never had a name for as long as they could be seen.
TEST_F(Zelrun, ARunKilledWhileSortingSpillsLeavesNoSpillFile) {
    WriteOrders("orders.csv", 2000000);
    // Page size and page count are both set to 1, so that sorting two million rows does not fit in
    // memory and has to spill. The spill folder is relative to the folder zelrun runs in.
    ZelWriteFile(Path("sorted.map"), R"(map sorted
options
  WorkspacePagingSize = 1
  WorkspacePagingCount = 1
  WorkspaceDirectory = 1
  WorkspaceDirectoryCustom = "work"
input Orders
  adapter FILE "path=orders.csv"
  format csv header
  field id       integer
  field customer text
  field amount   decimal(10,2)
  field status   text
output Sorted
  adapter FILE "path=sorted.csv"
  format csv header
  from Orders order by customer, amount desc
  field id       = id
  field customer = customer
)");
    ASSERT_EQ(0, mkdir(Path("work").c_str(), 0700));
    const std::string work = fs::canonical(Path("work")).string();
    ZelPtyProgram p({ZELRUN_PATH, "sorted.map"}, dir_.path());
    // Killed once it holds spill files open, which have no name.
    std::vector<std::string> spills;
    // Polls without a pause, since spill files may be open only briefly, and gives up after 60 s.
    // An empty list then fails the assertion below.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         spills.empty() && std::chrono::steady_clock::now() < end;)
        spills = OpenFilesIn(p.pid(), work);
    ASSERT_FALSE(spills.empty()) << "the run spilled nothing";
    // /proc adds "(deleted)" to the path of an open file that no folder entry refers to.
    for (const std::string& s : spills) EXPECT_NE(s.find("(deleted)"), std::string::npos) << s << " has a name";
    kill(p.pid(), SIGKILL);
    EXPECT_EQ(p.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::is_empty(work)) << "a spill file outlived the run";
}

TEST_F(Zelrun, CtrlCAbortsTheRunAndLeavesTheTargetUnchanged) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    // Waiting for the progress line makes sure that the run is under way; a Ctrl-C typed earlier
    // might arrive before zelrun is ready to handle it.
    ASSERT_TRUE(p.ReadUntil(" records in, ", 60)) << p.output();
    // Byte 3 is what the Ctrl-C key sends; the terminal turns it into SIGINT for the program in
    // the foreground.
    p.Type("\x03");
    // 130 is 128 + 2, the usual status for a program ended by SIGINT.
    EXPECT_EQ(p.Wait(), 130) << p.output();
    EXPECT_NE(p.output().find("zelrun: interrupted, aborting the run"), std::string::npos) << p.output();
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        // Apart from shipped.csv, the folder may hold only names that were copied from the map
        // folder. Anything else, such as a temporary target, was left by the run. A map file
        // written by this test would need an exception here.
        EXPECT_TRUE(name == "shipped.csv" || fs::exists(fs::path(ZELRUN_TEST_MAPS) / name))
            << name << " was left behind by the aborted run";
    }
}

TEST_F(Zelrun, ASecondCtrlCExitsAtOnce) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    ASSERT_TRUE(p.ReadUntil(" records in, ", 60)) << p.output();
    // Both are typed in one go, so the second one does not wait for the abort that the first one
    // starts.
    p.Type("\x03\x03");
    EXPECT_EQ(p.Wait(), 130) << p.output();
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
    // The temporary target goes with the process.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "shipped.csv" || fs::exists(fs::path(ZELRUN_TEST_MAPS) / name))
            << name << " was left behind by the interrupted run";
    }
}

// The names of the hidden files in `dir`.
std::vector<std::string> HiddenFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // The iterator leaves out `.` and `..`, so in a folder without temporary files the list is
        // empty.
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// A second SIGTERM while the first cannot end the run (it waits for a pipe
// that gives nothing): zelrun exits at once and takes its temporary target
// with it.
TEST_F(Zelrun, ASecondSigtermRemovesTheTemporaryTarget) {
    const std::string fifo = Path("in.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ZelWriteFile(Path("pipe.map"), R"(map pipe
input In
  adapter FILE "path=in.fifo"
  format lines
output Out
  adapter FILE "path=out.txt"
  format lines
  from In
)");
    // Opening a pipe for reading and writing counts as a writer. zelrun can therefore open its
    // end, but gets neither data nor an end of file, and stays in its read.
    int writer = open(fifo.c_str(), O_RDWR);  // never blocks; keeps the pipe open
    ASSERT_GE(writer, 0);
    const std::string err = Path("err.txt");
    // Forked by hand because the test needs the process id while zelrun runs, and its messages in
    // a file that can be read meanwhile.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must leave through execl or _exit: returning would run the remaining tests a
    // second time. 126 and 127 follow the shell's habit for a command that could not be started,
    // and neither can pass for the expected 130.
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        // Opened before chdir, so the path is resolved from the same folder as in the parent.
        int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(log, 2);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        execl(ZELRUN_PATH, ZELRUN_PATH, "pipe.map", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto waitFor = [](const std::function<bool()>& done) {
        // Tries for up to 10 s, 1000 times 10 ms, then asks once more, so the result reflects the
        // state at the end.
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // Signalling before the temporary target exists would leave nothing to remove, and the check
    // at the end would pass without proving anything.
    EXPECT_TRUE(waitFor([&] { return HiddenFiles(dir_.path()).size() == 1; })) << "no temporary target";
    kill(pid, SIGTERM);
    // The second signal must wait until the first has been handled. Two pending signals of the
    // same kind merge into one, and zelrun would then see a single SIGTERM.
    EXPECT_TRUE(waitFor([&] { return ZelReadFile(err).find("aborting the run") != std::string::npos; }))
        << ZelReadFile(err);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(writer);
    // 130 shows that zelrun ended by its own exit; death by the signal itself would count as 128 +
    // 15, which is 143.
    EXPECT_EQ(130, ZelExitStatus(status)) << ZelReadFile(err);
    EXPECT_NE(ZelReadFile(err).find("interrupted again, exiting"), std::string::npos) << ZelReadFile(err);
    EXPECT_EQ(HiddenFiles(dir_.path()), std::vector<std::string>());
    EXPECT_FALSE(ZelFileExists(Path("out.txt")));
}

// A run removes the temporary files of its own targets that a process left
// when it was killed, and only those.
TEST_F(Zelrun, ARunRemovesStaleTemporariesOfItsTargetsLeftByADeadProcess) {
    // A child that ended gives a process id that no longer belongs to a running process. It must
    // be waited for: until then it stays behind as a zombie, and its id still counts as taken.
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    int ignored = 0;
    ASSERT_EQ(dead, waitpid(dead, &ignored, 0));
    // The test program itself is the living process: it is certain to exist for the whole run of
    // zelrun.
    const std::string deadPid = std::to_string(dead), livePid = std::to_string(getpid());
    const std::string stale = ".shipped.csv.zel-" + deadPid + "-AbC123";
    // Each name misses the pattern of a removable file in one respect: its process is alive, it
    // belongs to another target, it has no process id, or its suffix has seven characters instead
    // of six.
    const std::vector<std::string> kept = {".shipped.csv.zel-" + livePid + "-AbC123",
                                           ".other.csv.zel-" + deadPid + "-AbC123", ".shipped.csv.zel-AbC123",
                                           ".shipped.csv.zel-" + deadPid + "-AbC1234"};
    ZelWriteFile(Path(stale), "left by a killed run");
    for (const std::string& name : kept) ZelWriteFile(Path(name), "not ours to remove");
    // orders.map writes shipped.csv, so only temporaries carrying that name belong to this run.
    ZelProgramResult r = Run({"orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(ZelFileExists(Path(stale)));
    for (const std::string& name : kept) EXPECT_TRUE(ZelFileExists(Path(name))) << name;
}

TEST_F(Zelrun, TraceAndAuditFilesAreWritten) {
    // The folder and the name of the trace file are set separately; `.` is the folder zelrun runs
    // in, which is where the test looks.
    ZelProgramResult r = Run({"--trace", "-p", "TraceDirectoryCustomValue=.", "-p", "TraceFilenameCustomValue=run.trc",
                              "--audit", "run.audit", "orders.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ZelFileExists(Path("run.trc"))) << "no trace file";
    EXPECT_EQ(ZelReadFile(Path("run.audit")).rfind("<", 0), 0u);

    ZelProgramResult unwritable = Run({"--audit", "nodir/run.audit", "orders.map"});
    // Status 1 is neither a usage error, nor a map that does not load, nor a failed run: the
    // report could not be written.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("zelrun: cannot write 'nodir/run.audit'"), std::string::npos) << unwritable.err;
}

TEST_F(Zelrun, ATimeoutAbortsTheRunLikewise) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    // Fractions of a second are accepted, and the message repeats the number as given. Two million
    // rows make sure the run is still busy after 0.2 s. As with the timeout command, the status is
    // 124.
    ZelProgramResult r = Run({"--timeout", "0.2", "orders.map"});
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("zelrun: timed out after 0.2 s, aborting the run"), std::string::npos) << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
}

}  // namespace

namespace {

// A file shaped like public data: header names with blanks, symbols, other
// scripts, a leading digit and an empty name; a value holding the separator.
const char kStrikes[] =
    "Airport Name,Aircraft Make Model,Origin State,Cost Total $,Speed IAS in knots,Pilot Zoë,2nd Strike,\n"
    "DENVER INTL,B-737-300,Colorado,1200.50,140,yes,no,x\n"
    "KENNEDY,\"A-320, 200\",New York,,250,no,no,y\n"
    "DENVER INTL,MD-80,Colorado,300.25,160,no,yes,z\n";

// Ends inside card Strikes, right after its format. Text added to it may go on with `field` lines
// of that card or start a new card after a blank line; both uses occur below.
const char kStrikesHead[] = "map strikes\n\ninput Strikes\n  adapter FILE \"path=strikes.csv\"\n  format csv header\n";

// Runs the same file through two maps, one that declares its fields and one that relies on the
// header alone. Names that are not plain words are written in backquotes or, where they are
// declared, in double quotes.
TEST_F(Zelrun, EveryColumnOfARealHeaderIsReadComputedOnAndWrittenUnderItsOwnName) {
    ZelWriteFile(Path("strikes.csv"), kStrikes);
    // Declared fields: by the header's text, under a name of their own, by number.
    ZelWriteFile(Path("declared.map"),
                 std::string(kStrikesHead) +
                     "  field airport  column \"Airport Name\"\n"
                     "  field model    column \"Aircraft Make Model\"\n"
                     "  field `Origin State`\n"
                     "  field cost     decimal(12,2) column \"Cost Total $\"\n"
                     "  field speed    integer column 5\n"
                     "  field \"Pilot Zoë\"\n"
                     "  field `2nd Strike`\n"
                     "  field blank    column \"\"\n"
                     "\noutput ByState\n  adapter FILE \"path=by_state.csv\"\n  format csv header\n"
                     "  from Strikes group by `Origin State`\n  order by total desc\n"
                     "  field \"Origin State\" = `Origin State`\n"
                     "  field strikes = count()\n"
                     "  field total column \"Cost Total $\" = sum(cost)\n"
                     "  field `Top speed, knots` = max(speed)\n"
                     "\noutput Each\n  adapter FILE \"path=each.json\"\n  format json\n  from Strikes\n"
                     "  field \"Aircraft Make Model\" = model\n  field `Pilot Zoë` = `Pilot Zoë`\n"
                     "  field `2nd` = `2nd Strike`\n  field \"\\\"x\\\"\" = blank\n");
    ZelProgramResult r = Run({"-q", "declared.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Colorado has two strikes: 1200.50 + 300.25 = 1500.75, with a top speed of 160. New York's
    // only cost is empty, so its sum stays empty rather than 0 and sorts last in descending order.
    // The fourth heading is quoted because it holds a comma.
    EXPECT_EQ(ZelReadFile(Path("by_state.csv")),
              "Origin State,strikes,Cost Total $,\"Top speed, knots\"\nColorado,2,1500.75,160\nNew York,1,,250\n");
    // The keys are the output's own field names, so `2nd` replaces the longer heading. The quotes
    // in the last name are escaped in JSON, and the comma in the A-320's model stays part of its
    // value.
    EXPECT_EQ(ZelReadFile(Path("each.json")),
              "[\n{\"Aircraft Make Model\":\"B-737-300\",\"Pilot Zoë\":\"yes\",\"2nd\":\"no\",\"\\\"x\\\"\":\"x\"},\n"
              "{\"Aircraft Make Model\":\"A-320, 200\",\"Pilot Zoë\":\"no\",\"2nd\":\"no\",\"\\\"x\\\"\":\"y\"},\n"
              "{\"Aircraft Make Model\":\"MD-80\",\"Pilot Zoë\":\"no\",\"2nd\":\"yes\",\"\\\"x\\\"\":\"z\"}\n]\n");

    // No declarations: every column is a text field named by its header text.
    ZelWriteFile(Path("header_only.map"),
                 std::string(kStrikesHead) +
                     "\noutput Out\n  adapter FILE \"path=out.csv\"\n  format csv header\n  from Strikes\n"
                     "  where `Speed IAS in knots` <> \"250\"\n"
                     "  field `Cost Total $` = decimal(`Cost Total $`) * 2\n"
                     "  field state = upper(Strikes.`Origin State`)\n"
                     "  field `Zoë, 2nd` = `Pilot Zoë` & \"/\" & `2nd Strike` & \"/\" & $8\n");
    r = Run({"-q", "header_only.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The filter drops the strike at 250 knots. The others give 1200.50 * 2 = 2401.00 and 300.25 *
    // 2 = 600.50, with both decimals kept. $8 reaches the last column by position, as its header
    // text is empty.
    EXPECT_EQ(ZelReadFile(Path("out.csv")), "Cost Total $,state,\"Zoë, 2nd\"\n2401.00,COLORADO,yes/no/x\n"
                                            "600.50,COLORADO,no/yes/z\n");
}

TEST_F(Zelrun, AHeaderThatDoesNotNameAColumnOnceStopsTheRunNamingWhatItHas) {
    // `id` and `ID` differ in case and count as two columns, so only `Cost` is ambiguous. The
    // cases reach it by a declared field, by an expression and by a JSON output that takes all
    // columns; the first case has a name in the wrong case instead.
    struct Case {
        const char* header;
        const char* statements;
        const char* message;
    } cases[] = {
        {"Origin State,Cost\n", "  field `Origin state`\n",
         "card Strikes: the header at byte 0: the header has no column 'Origin state'; did you mean 'Origin State'?"},
        {"id,Cost,ID,Cost\n", "  field cost column \"Cost\"\n",
         "the header names 'Cost' in columns 2 and 4; read one of them with 'field cost column 2' or 'column 4'"},
        {"id,Cost,ID,Cost\n", "\noutput Out\n  adapter FILE \"path=out.csv\"\n  format csv\n  from Strikes\n"
                              "  field c = Cost\n",
         "card Strikes: the header names 'Cost' in columns 2 and 4; read one of them by position ($2 or $4)"},
        {"id,Cost,ID,Cost\n", "\noutput J\n  adapter FILE \"path=j.json\"\n  format json\n  from Strikes\n",
         "card J: the header of card Strikes names 'Cost' in columns 2 and 4, and a JSON object holds one value per "
         "key"},
    };
    for (const Case& c : cases) {
        ZelWriteFile(Path("strikes.csv"), std::string(c.header) + "1,2,3,4\n");
        std::string map = std::string(kStrikesHead) + c.statements;
        // Two of the cases only add a field to the input. They get a plain output here, so that
        // the complaint is about the header and not about a map without outputs.
        if (map.find("output") == std::string::npos)
            map += "\noutput Out\n  adapter FILE \"path=out.csv\"\n  format csv\n  from Strikes\n";
        ZelWriteFile(Path("dup.map"), map);
        ZelProgramResult r = Run({"-q", "dup.map"});
        // Status 4 and not 3: the map itself loads, and the mistake shows only when the run reads
        // the header.
        EXPECT_EQ(r.status, 4) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Picking one of the two by its number reads it.
    ZelWriteFile(Path("strikes.csv"), "id,Cost,ID,Cost\n1,2,3,4\n");
    ZelWriteFile(Path("pick.map"), std::string(kStrikesHead) + "  field cost integer column 4\n  field ID\n"
                                   "\noutput Out\n  adapter FILE \"path=out.csv\"\n  format csv\n  from Strikes\n"
                                   "  field x = cost * 10\n  field y = ID\n");
    ZelProgramResult r = Run({"-q", "pick.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Column 4 holds 4, which gives 40. `ID` reads 3 from column 3, not the 1 under `id`, so the
    // names are matched by exact case.
    EXPECT_EQ(ZelReadFile(Path("out.csv")), "40,3\n");
}

// After a misspelt statement, what --check says stays true.
TEST_F(Zelrun, CheckAfterAMisspeltFormatReportsTheRealMistakesOnly) {
    ZelWriteFile(Path("formt.map"),
                 "map m\n\ninput Orders\n  adapter FILE \"path=orders.csv\"\n  formt csv header\n"
                 "  field id integer\n  field amount decimal(10,2)\n  field status text\n"
                 "\noutput Out\n  adapter FILE \"path=out.csv\"\n  format csv header\n"
                 "  from Orders where amount > 100\n  field id = id\n  field s = stauts\n  field a = avg(amount)\n");
    ZelProgramResult r = Run({"--check", "formt.map"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.substr(0, r.err.find("zelrun:")),
              "formt.map:3:1: card Orders has no format; add one, e.g. 'format csv header'\n"
              "formt.map:5:3: unknown statement 'formt'; did you mean 'format'?\n"
              "formt.map:15:13: unknown field 'stauts' in card Orders; did you mean 'status'?\n"
              "formt.map:16:13: unknown function 'avg'; did you mean 'average'?\n");
}

}  // namespace
