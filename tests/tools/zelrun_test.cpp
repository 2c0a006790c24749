// zelrun run as a user runs it: real map files in a fresh folder, the exit
// status, what it prints, and what it leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
                               "--version", "Exit status", "Examples"})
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

// The progress line of a big file read with the default burst, and read in
// one burst on request: both show the bytes read, the percentage and the
// time left while the run goes on.
TEST_F(Zelrun, ProgressShowsBytesPercentAndTimeLeftWhateverTheBurst) {
    WriteOrders("orders.csv", 3000000);
    std::string map = ZelReadFile(Path("orders.map"));
    map.erase(map.find("  FetchUnit = 100\n"), std::string("  FetchUnit = 100\n").size());
    ZelWriteFile(Path("default.map"), map);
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
        for (size_t at = 0; (at = screen.find('\r', at)) != std::string::npos && !midRun; ++at) {
            std::string line = screen.substr(at + 1, screen.find_first_of("\r\n", at + 1) - at - 1);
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
        std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(dir + "/", 0) == 0) found.push_back(target);
    }
    return found;
}

TEST_F(Zelrun, ARunKilledWhileSortingSpillsLeavesNoSpillFile) {
    WriteOrders("orders.csv", 2000000);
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
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         spills.empty() && std::chrono::steady_clock::now() < end;)
        spills = OpenFilesIn(p.pid(), work);
    ASSERT_FALSE(spills.empty()) << "the run spilled nothing";
    for (const std::string& s : spills) EXPECT_NE(s.find("(deleted)"), std::string::npos) << s << " has a name";
    kill(p.pid(), SIGKILL);
    EXPECT_EQ(p.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::is_empty(work)) << "a spill file outlived the run";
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
