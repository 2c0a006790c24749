// zelrun run as a user runs it: real map files in a fresh folder, the exit
// status, what it prints, and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

class Zelrun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }

    ZelProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, dir_.path());
    }


    // An input of `rows` orders, every third one shipped.
    void WriteOrders(const std::string& name, int rows) {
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
    for (const char* option : {"--check", "--properties", "--apply", "--property", "--set", "--input", "--output",
                               "--adapter", "--config", "--quiet", "--summary", "--json", "--audit", "--trace", "--timeout",
                               "--listen", "--version", "Exit status", "Examples"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ZelProgramResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelrun ", 0), 0u) << version.out;
}

TEST_F(Zelrun, AMapThatIsNotThereIsALoadError) {
    ZelProgramResult r = Run({"--check", "nothere.map"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("zelrun: cannot load map 'nothere.map'"), std::string::npos) << r.err;
}

TEST_F(Zelrun, CheckReportsAGoodMapAndEveryProblemOfABadOne) {
    ZelProgramResult good = Run({"--check", "orders.map"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "orders.map: ok: 1 input and 1 output cards\n");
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
    for (const char* part : {"<Map>", "<AuditSwitch id=\"106\" type=\"int\">0</AuditSwitch>",
                             "<Card direction=\"input\" number=\"1\">", "<Name id=\"200\" type=\"text\">Orders</Name>",
                             "<Adapter>", "path=orders.csv", "<Card direction=\"output\" number=\"1\">", "</Map>"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST_F(Zelrun, SettingsByNameReachTheMapCardsAndAdapters) {
    ZelProgramResult r = Run({"--properties", "-p", "traceswitch=1", "-p", "TraceFilenameCustomValue=run.trc", "-s",
                              "Orders.FetchUnit=1000", "-s", "out1.Mode=1", "-i", "Orders=my orders.csv", "-o",
                              "Shipped=out/say \"hi\".csv", "orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<TraceSwitch id=\"119\" type=\"int\">1</TraceSwitch>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">run.trc</TraceFilenameCustomValue>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">1000</FetchUnit>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<Mode id=\"212\" type=\"int\">1</Mode>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">path=\"my orders.csv\"</CommandLine>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">path=\"out/say \\\"hi\\\".csv\"</CommandLine>"), std::string::npos) << r.out;
}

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
        args.push_back("--check");
        args.push_back("orders.map");
        ZelProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    }
}

TEST_F(Zelrun, PlugInAdaptersComeFromTheConfiguration) {
    ZelWriteFile(Path("zel.ini"), "[Adapters]\nAdapter1 = SQLITE, 100, libzelsqlite.so\n");
    ZelProgramResult without = Run({"-a", "Shipped=SQLITE", "--check", "orders.map"});
    EXPECT_EQ(without.status, 2);
    EXPECT_NE(without.err.find("zelrun: unknown adapter 'SQLITE' for card 'Shipped'"), std::string::npos)
        << without.err;
    ZelProgramResult with = Run({"--config", "zel.ini", "-a", "Shipped=sqlite", "--properties", "orders.map"});
    ASSERT_EQ(with.status, 0) << with.err;
    size_t shipped = with.out.find("<Name id=\"200\" type=\"text\">Shipped</Name>");
    ASSERT_NE(shipped, std::string::npos);
    EXPECT_NE(with.out.find("<Type id=\"300\" type=\"int\">100</Type>", shipped), std::string::npos) << with.out;
    EXPECT_EQ(Run({"--config", "nothere.ini", "--check", "orders.map"}).status, 2);
}

TEST_F(Zelrun, ADocumentFromPropertiesAppliesBack) {
    ZelProgramResult doc = Run({"--properties", "-s", "Orders.FetchUnit=777", "orders.map"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    ZelWriteFile(Path("settings.xml"), doc.out);
    ZelProgramResult applied = Run({"--properties", "--apply", "settings.xml", "orders.map"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find(">777</FetchUnit>"), std::string::npos) << applied.out;
    EXPECT_EQ(applied.out, doc.out);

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
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "id,customer,amount\n1,ADA,12.50\n3,CHEN,100.25\n5,EMIL,42.00\n");

    // The same map pointed at other files from the command line.
    fs::create_directory(Path("out"));
    WriteOrders("many orders.csv", 30);
    ZelProgramResult other = Run({"-i", "Orders=many orders.csv", "-o", "Shipped=out/shipped.csv", "orders.map"});
    EXPECT_EQ(other.status, 0) << other.err;
    std::string shipped = ZelReadFile(Path("out/shipped.csv"));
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
    EXPECT_NE(json.out.find("\"records\": 5,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"records\": 3,"), std::string::npos) << json.out;
    EXPECT_EQ(ZelReadFile(Path("audit.xml")).rfind("<", 0), 0u);
}

// The totals are the sums of the per-card figures, whatever kind of output
// wrote them: plain, grouped, a lone aggregate and rejects.
TEST_F(Zelrun, TotalsAreTheSumsOfTheCards) {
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
    long long in = ZelFileSize(Path("orders.csv"));
    long long out = ZelFileSize(Path("shipped.csv")) + ZelFileSize(Path("by_status.csv")) +
                    ZelFileSize(Path("all.csv")) + ZelFileSize(Path("rejects.csv"));
    EXPECT_NE(r.out.find("\"bytes_read\": " + std::to_string(in) + ", \"bytes_written\": " + std::to_string(out) +
                         ", \"rejects\": 1, \"warnings\": 1"),
              std::string::npos)
        << r.out;
}

// "-" reads standard input and writes standard output, through pipes, with
// no temporary file left beside anything.
TEST_F(Zelrun, ADashIsStandardInputAndOutput) {
    std::string orders = "id,customer,amount,status\n1,ada,1.00,shipped\n2,bo,2.00,open\n3,cy,3.50,shipped\n";
    ZelProgramResult r = ZelRunProgram({ZELRUN_PATH, "-i", "Orders=-", "-o", "Shipped=-", "orders.map"}, dir_.path(),
                                       &orders);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id,customer,amount\n1,ADA,1.00\n3,CY,3.50\n");
    EXPECT_FALSE(ZelFileExists(Path("-")));
    EXPECT_FALSE(ZelFileExists(Path("shipped.csv")));
}

// --check warns of inputs that are not there and output folders that are
// missing or cannot be made, and still says the map is fine.
TEST_F(Zelrun, CheckWarnsOfMissingInputsAndOutputFolders) {
    ZelProgramResult fine = Run({"--check", "orders.map"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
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
    EXPECT_EQ(ZelReadFile(Path("rejects.csv")),
              "card,record,field,reason,data\n"
              "In,2,,\"record 2 at byte 8: 1 field, 2 expected (as in the header)\",3\n"
              "In,3,,\"record 3 at byte 10: 3 fields, 2 expected (as in the header)\",\"4,5,6\"\n"
              "In,4,,record 4 at byte 16: the input ends at byte 19 inside a quoted field,\"\"\"x\n\"\n");
}

TEST_F(Zelrun, AFailedRunExitsWithFourAndTheEnginesMessage) {
    ZelWriteFile(Path("shipped.csv"), "kept\n");
    ZelProgramResult r = Run({"-i", "Orders=nothere.csv", "orders.map"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("nothere.csv"), std::string::npos) << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "kept\n") << "a failed run leaves the target as it was";
}

TEST_F(Zelrun, ATerminalShowsProgressAFewTimesASecondAndAClosingLine) {
    WriteOrders("orders.csv", 1000000);
    auto start = std::chrono::steady_clock::now();
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    int status = p.Wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string& screen = p.output();
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find(" records in, "), std::string::npos) << screen;
    EXPECT_NE(screen.find("zelrun: orders.map: "), std::string::npos) << screen;
    size_t redraws = static_cast<size_t>(std::count(screen.begin(), screen.end(), '\r'));
    // Each redraw starts with a carriage return (the terminal adds one to
    // every newline too): at most four a second.
    size_t lines = static_cast<size_t>(std::count(screen.begin(), screen.end(), '\n'));
    EXPECT_LE(redraws - lines, static_cast<size_t>(seconds * 4) + 2) << screen;

    ZelPtyProgram quiet({ZELRUN_PATH, "--quiet", "orders.map"}, dir_.path());
    EXPECT_EQ(quiet.Wait(), 0);
    EXPECT_EQ(quiet.output(), "") << "--quiet draws nothing";
}

TEST_F(Zelrun, CtrlCAbortsTheRunAndLeavesTheTargetUnchanged) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    ASSERT_TRUE(p.ReadUntil(" records in, ", 60)) << p.output();
    p.Type("\x03");
    EXPECT_EQ(p.Wait(), 130) << p.output();
    EXPECT_NE(p.output().find("zelrun: interrupted, aborting the run"), std::string::npos) << p.output();
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "shipped.csv" || fs::exists(fs::path(ZELRUN_TEST_MAPS) / name))
            << name << " was left behind by the aborted run";
    }
}

TEST_F(Zelrun, ASecondCtrlCExitsAtOnce) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    ZelPtyProgram p({ZELRUN_PATH, "orders.map"}, dir_.path());
    ASSERT_TRUE(p.ReadUntil(" records in, ", 60)) << p.output();
    p.Type("\x03\x03");
    EXPECT_EQ(p.Wait(), 130) << p.output();
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
}

TEST_F(Zelrun, TraceAndAuditFilesAreWritten) {
    ZelProgramResult r = Run({"--trace", "-p", "TraceDirectoryCustomValue=.", "-p", "TraceFilenameCustomValue=run.trc",
                              "--audit", "run.audit", "orders.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ZelFileExists(Path("run.trc"))) << "no trace file";
    EXPECT_EQ(ZelReadFile(Path("run.audit")).rfind("<", 0), 0u);

    ZelProgramResult unwritable = Run({"--audit", "nodir/run.audit", "orders.map"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("zelrun: cannot write 'nodir/run.audit'"), std::string::npos) << unwritable.err;
}

TEST_F(Zelrun, ATimeoutAbortsTheRunLikewise) {
    WriteOrders("orders.csv", 2000000);
    ZelWriteFile(Path("shipped.csv"), "yesterday's file\n");
    ZelProgramResult r = Run({"--timeout", "0.2", "orders.map"});
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("zelrun: timed out after 0.2 s, aborting the run"), std::string::npos) << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "yesterday's file\n");
}

}  // namespace
