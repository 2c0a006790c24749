// A run as a host follows and steers it: events, pause, continue and abort
// (before and during a run, from the running thread and from others),
// failures of the adapters with their result codes, card and map retries,
// BurstRestart, backups, the audit document and the trace file; many maps
// on many threads.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "run_test_support.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// The meaning of value depends on the event: the number of cards at the run's start, the result
// code at its end, the card number (0 for the map) at a retry.
struct Event {
    int event, burst, value;
};

// Events of the run on the calling thread (zelMapRun runs on it).
std::vector<Event> g_events;
// Null except in the test that aborts from the callback. It must be set back to null there, or
// Record would go on acting on that address.
ZELOBJ* g_abortAt = nullptr;  // the map to abort at its third burst end
// Appends to g_events without a lock, so it may be registered only where a single thread runs maps
// at a time. The abort is sent from inside the callback, on the thread that is running the map.
void Record(ZELOBJ* map, int event, int burst, int value) {
    g_events.push_back(Event{event, burst, value});
    if (map == g_abortAt && event == ZEL_EVENT_BURST_END && burst == 3) zelMapAbort(map);
}

// Names starting with a dot, without "." and "..". The abort tests expect none, as a sign that a
// rolled back run leaves no working files beside its target. A directory that cannot be opened
// gives an empty list as well.
std::vector<std::string> HiddenFiles(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}



// Gives the output expected of kCopyMap for its input rows. The cast to unsigned char is needed
// because toupper is undefined for negative values, which a plain char can hold.
std::string Upper(const std::string& rows) {
    std::string s = rows;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(RunControl, EventsTellTheRunsCourse) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(20));
    // g_events is shared by the tests of this process, so events of an earlier run must go before
    // front() and the counts mean anything.
    g_events.clear();
    ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, ZEL_EVENT_ALL));
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(ZEL_EVENT_RUN_START, g_events.front().event);
    EXPECT_EQ(2, g_events.front().value);  // cards
    EXPECT_EQ(ZEL_EVENT_RUN_END, g_events.back().event);
    EXPECT_EQ(0, g_events.back().value);  // the result
    // lastKiB starts at -1 because 0 is the expected value: a missing event would otherwise pass
    // unnoticed.
    int opened = 0, closed = 0, bursts = 0, lastRead = 0, lastWritten = 0, lastKiB = -1;
    for (const Event& e : g_events) {
        if (e.event == ZEL_EVENT_CARD_OPEN) ++opened;
        if (e.event == ZEL_EVENT_CARD_CLOSE) ++closed;
        if (e.event == ZEL_EVENT_BURST_START) {
            ++bursts;
            // Bursts are numbered from 1 without gaps, so the count of start events so far equals
            // the number reported.
            EXPECT_EQ(bursts, e.burst);
            EXPECT_EQ(1, e.value);  // the input card
        }
        // These events carry running totals, not amounts per burst, so the last one seen holds the
        // total of the run.
        if (e.event == ZEL_EVENT_RECORDS_READ) lastRead = e.value;
        if (e.event == ZEL_EVENT_RECORDS_WRITTEN) lastWritten = e.value;
        if (e.event == ZEL_EVENT_BYTES_READ) lastKiB = e.value;
    }
    EXPECT_EQ(2, opened);
    EXPECT_EQ(2, closed);
    EXPECT_GT(bursts, 2);  // 64-byte bursts
    EXPECT_EQ(20, lastRead);
    EXPECT_EQ(20, lastWritten);
    EXPECT_EQ(0, lastKiB);  // 162 bytes
    EXPECT_EQ(0, IntegerProperty(m.map(), ZEL_MAP_PROP_BURST_NUMBER));  // that of the last event, the run's end

    // A mask of 0 reports nothing.
    g_events.clear();
    ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, 0));
    r = m.Run();
    EXPECT_EQ(kOk, r.code);
    EXPECT_TRUE(g_events.empty());
}

TEST(RunControl, AbortAndPauseBeforeTheRun) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(5));
    // An abort before the run has no lasting effect.
    ASSERT_EQ(0, zelMapAbort(m.map()));
    Outcome r = m.Run();
    EXPECT_EQ(kOk, r.code) << r.message;

    // A pause before the run holds it at its first status call.
    std::remove(m.Path("out.csv").c_str());
    ASSERT_EQ(0, zelMapPause(m.map()));
    std::atomic<bool> done{false};
    // zelMapRun blocks while the map is paused, so it needs a thread of its own; this thread must
    // stay free to send the continue.
    std::thread run([&] {
        zelMapRun(m.map());
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(m.Exists("out.csv"));
    ASSERT_EQ(0, zelMapContinue(m.map()));
    run.join();
    EXPECT_EQ(kOk, IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE));
    EXPECT_EQ(Upper(Rows(5)), m.Read("out.csv"));

    // An abort while paused ends the run as aborted; the target keeps its content.
    m.Write("out.csv", "before\n");
    ASSERT_EQ(0, zelMapPause(m.map()));
    std::thread paused([&] { zelMapRun(m.map()); });
    // Gives the run time to start and reach the pause. As shown above, an abort that comes before
    // the run has no lasting effect; the run would then stay paused and join() would wait without
    // end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, zelMapAbort(m.map()));
    // Joined before zelMapContinue, which shows that the abort alone is enough to end a paused
    // run.
    paused.join();
    zelMapContinue(m.map());
    EXPECT_EQ(kAborted, IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE));
    EXPECT_EQ("Map aborted", TextProperty(m.map(), ZEL_PROP_ERROR_MSG));
    EXPECT_EQ("before\n", m.Read("out.csv"));
    EXPECT_TRUE(HiddenFiles(m.dir().path()).empty());
}

TEST(RunControl, AbortDuringARunRollsTheOutputsBack) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(2000));
    m.Write("out.csv", "before\n");
    // From the running thread, at the end of the third burst.
    g_abortAt = m.map();
    // At 2000 rows the third burst end comes well before the end of the input, so the abort hits a
    // run that still has data to read.
    ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, ZEL_EVENT_ALL));
    Outcome r = m.Run();
    g_abortAt = nullptr;
    EXPECT_EQ(kAborted, r.code) << r.message;
    EXPECT_EQ("before\n", m.Read("out.csv"));
    EXPECT_TRUE(HiddenFiles(m.dir().path()).empty());
    // An aborted run still reports its end, with the same result code that Run() gives.
    EXPECT_EQ(ZEL_EVENT_RUN_END, g_events.back().event);
    EXPECT_EQ(kAborted, g_events.back().value);

    // From another thread, while the run goes on.
    zelMapRegisterStatusMethod(m.map(), nullptr, 0);
    m.Write("in.csv", Rows(200000));
    std::thread run([&] { zelMapRun(m.map()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zelMapAbort(m.map());
    run.join();
    int code = IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE);
    EXPECT_TRUE(code == kAborted || code == kOk) << code;  // a very fast machine may finish first
    // If the run finished first, out.csv rightly holds the new rows, so the old content is checked
    // only after an abort. The check for hidden files holds for both outcomes.
    if (code == kAborted) {
        EXPECT_EQ("before\n", m.Read("out.csv"));
    }
    EXPECT_TRUE(HiddenFiles(m.dir().path()).empty());
}

TEST(RunControl, AdapterFailuresNameTheCard) {
    MapFixture m(R"(map fails
input In
  adapter FILE "path={dir}/missing.csv"
  format lines
output Out
  adapter FILE "path={dir}/no/such/dir/out.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = m.Run();
    EXPECT_EQ(kInputFailed, r.code);
    // A find() result of 0 means that the message starts with the card's name, not merely that it
    // contains it.
    EXPECT_EQ(0u, r.message.find("card In: ")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("missing.csv")) << r.message;
    // With the input in place the same map gets past card In and fails at the output, whose
    // directory does not exist. Both failures are thus seen without loading the map again.
    m.Write("missing.csv", "x\n");
    r = m.Run();
    EXPECT_EQ(kOutputFailed, r.code);
    EXPECT_EQ(0u, r.message.find("card Out: ")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("no/such/dir")) << r.message;
}

TEST(RunControl, CardAndMapRetriesWaitForTheResource) {
    // The card retries its transaction until the input appears.
    {
        // Inserts the retry settings in front of the first FetchUnit line; the length of 0 means
        // that nothing is replaced. If kCopyMap had no such line, find() would give npos and
        // replace() would throw.
        MapFixture m(std::string(kCopyMap).replace(std::string(kCopyMap).find("  FetchUnit"), 0,
                                                "  Retry = 1\n  RetryAttempts = 5\n  RetryInterval = 1\n"));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        g_events.clear();
        ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, ZEL_EVENT_RETRY));
        // The input appears 300 ms after this thread starts, so the first attempt finds no file
        // while Run() blocks the test's own thread. It is joined before the fixture goes out of
        // scope.
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m.Write("in.csv", Rows(3));
        });
        Outcome r = m.Run();
        later.join();
        EXPECT_EQ(kOk, r.code) << r.message;
        EXPECT_EQ(Upper(Rows(3)), m.Read("out.csv"));
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(1, g_events.front().value);  // the card retried
    }
    // The map runs again after an adapter failure.
    {
        MapFixture m(kCopyMap);
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY, 1);
        SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 5);
        SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_INTERVAL, 1);
        g_events.clear();
        // With the run's end in the mask too, a retry must be the first event and at least one
        // more must follow it.
        ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, ZEL_EVENT_RETRY | ZEL_EVENT_RUN_END));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m.Write("in.csv", Rows(3));
        });
        Outcome r = m.Run();
        later.join();
        EXPECT_EQ(kOk, r.code) << r.message;
        ASSERT_GE(g_events.size(), 2u);
        EXPECT_EQ(ZEL_EVENT_RETRY, g_events.front().event);
        EXPECT_EQ(0, g_events.front().value);  // the map retried
    }
    // A failure of the data is not retried.
    {
        MapFixture m(kCopyMap);
        SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY, 1);
        SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 5);
        // The file exists but its record cannot be converted. Running again would meet the same
        // data, so although retries are switched on no retry event may come.
        m.Write("in.csv", "x,y\n");
        g_events.clear();
        ASSERT_EQ(0, zelMapRegisterStatusMethod(m.map(), Record, ZEL_EVENT_RETRY));
        EXPECT_EQ(kRecordFailed, m.Run().code);
        EXPECT_TRUE(g_events.empty());
    }
}

TEST(RunControl, BurstRestartLeavesOutFailedBursts) {
    const char* text = R"(map bursts
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 10
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.txt"
  format csv
  from In
  field n = n * 10
)";
    MapFixture m(text);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    // Five bytes a record, two records a burst: the second burst holds a bad record.
    m.Write("in.txt", "0001\n0002\n000x\n0004\n0005\n0006\n");
    // Burst 2 holds 000x and 0004 and is dropped whole, so the good 0004 is lost with it. Times
    // ten, 1, 2, 5 and 6 remain. The output is still committed, though the result is
    // kBurstsDropped and not kOk.
    Outcome r = m.Run();
    EXPECT_EQ(kBurstsDropped, r.code);
    EXPECT_NE(std::string::npos, r.message.find("1 failed burst")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("card In, record 3, field n")) << r.message;
    EXPECT_EQ("10\n20\n50\n60\n", m.Read("out.txt"));

    // Past the limit the run fails and the target stays as it was.
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART_ERROR_LIMIT, 1);
    // Bad records now sit in bursts 2 and 3: two failed bursts against a limit of 1.
    m.Write("in.txt", "0001\n0002\n000x\n0004\n000y\n0006\n");
    r = m.Run();
    EXPECT_EQ(kBurstLimit, r.code) << r.message;
    // These rows are those of the previous run; the good first burst of this one must not replace
    // them.
    EXPECT_EQ("10\n20\n50\n60\n", m.Read("out.txt"));
}

TEST(RunControl, BurstRestartLeavesFailedBurstsOutOfGroupsAndSorts) {
    MapFixture m(R"(map bursts
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 10
  format csv
  field n integer
output Total
  adapter FILE "path={dir}/total.txt"
  format csv
  from In
  field records = count()
  field sum = sum(n)
output Sorted
  adapter FILE "path={dir}/sorted.json"
  format json
  from In order by n desc
  field n = n
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    // The second burst (records 3 and 4) fails: neither its good record 4 nor any other of it counts.
    m.Write("in.txt", "0001\n0002\n000x\n0004\n0005\n0006\n");
    Outcome r = m.Run();
    EXPECT_EQ(kBurstsDropped, r.code) << r.message;
    // 1 + 2 + 5 + 6 = 14 over four records. If record 4 were counted, this would be 5,18. Groups
    // and sorts gather records across bursts, so a failed burst must leave nothing behind in them.
    EXPECT_EQ("4,14\n", m.Read("total.txt"));
    EXPECT_EQ("[\n{\"n\":6},\n{\"n\":5},\n{\"n\":2},\n{\"n\":1}\n]\n", m.Read("sorted.json"));
}

TEST(RunControl, BackupsKeepTheCardsData) {
    MapFixture m(R"(map backup
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 4
  Backup = 1
  BackupDirectoryCustomValue = "{dir}"
  BackupFileNameCustomValue = "in.bak"
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  Backup = 1
  BackupDirectoryCustomValue = "{dir}"
  BackupFileNameCustomValue = "out.bak"
  format lines
  from In where if line = "boom" then fail("boom") else line <> "skip"
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", "alpha\nskip\nbeta\n");
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    // The input backup holds the data as read, including the line that the where clause drops, and
    // is complete although the fetch unit of 4 is smaller than the first line. The output backup
    // holds just the records written.
    EXPECT_EQ("alpha\nskip\nbeta\n", m.Read("in.bak"));
    EXPECT_EQ("alpha\nbeta\n", m.Read("out.bak"));
    // Kept only for runs that fail: gone after one that succeeds.
    SetInt(m.Input(1), ZEL_CARD_PROP_BACKUP_WHEN, 10);
    r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    // The first run left an in.bak, so its absence shows that a successful run also removes an
    // older backup.
    EXPECT_FALSE(m.Exists("in.bak"));
    m.Write("in.txt", "alpha\nboom\n");
    // The where clause calls fail() on the second line, which ends the run with kMapFailed. The
    // setting was changed for the input card alone, so in.bak is the backup checked.
    r = m.Run();
    EXPECT_EQ(kMapFailed, r.code);
    EXPECT_EQ("alpha\nboom\n", m.Read("in.bak"));
}

TEST(RunControl, AuditDocumentInMemoryAndInAFile) {
    MapFixture m(R"(map audited
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 16
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field n = n
output Rejects
  adapter FILE "path={dir}/rejects.csv"
  format csv
  rejects of In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    // 2 + 2 + 6 + 2 = 12 bytes, which fit one burst of 16. "three" is not an integer and goes to
    // the Rejects card, so the run still succeeds: 4 records read, 3 written in 6 bytes.
    m.Write("in.csv", "1\n2\nthree\n4\n");
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    // Location 1 returns the document in memory, as r.audit; location 0, used further down, writes
    // it to a file.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    const std::string& a = r.audit;
    EXPECT_EQ(0u, a.find("<?xml")) << a;
    EXPECT_TRUE(Has(a, "<Audit version=\"1\" map=\"audited\" result=\"0\" message=\"Map completed successfully\"")) << a;
    EXPECT_TRUE(Has(a, " elapsed=\"")) << a;
    EXPECT_TRUE(Has(a, "<Card number=\"1\" direction=\"input\" name=\"In\" adapter=\"FILE\" records=\"4\" bytes=\"12\" rejects=\"1\"")) << a;
    EXPECT_TRUE(Has(a, "<Card number=\"1\" direction=\"output\" name=\"Out\" adapter=\"FILE\" records=\"3\" bytes=\"6\"")) << a;
    EXPECT_TRUE(Has(a, "<Rejects count=\"1\"/>")) << a;
    // Bursts are listed only after their setting is switched on, as happens below.
    EXPECT_FALSE(Has(a, "<Burst")) << a;
    // The parts the settings ask for.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_BURST_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SUMMARY_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_MAP, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_DATA, 1);
    r = m.Run();
    EXPECT_TRUE(Has(r.audit, "<Burst number=\"1\" records=\"4\" bytes=\"12\"")) << r.audit;
    EXPECT_TRUE(Has(r.audit, "<Reject card=\"In\" record=\"3\" field=\"n\" reason=\"'three'")) << r.audit;
    EXPECT_TRUE(Has(r.audit, "<Setting name=\"WorkspaceBudget\"")) << r.audit;
    // The command line appears with {dir} already replaced by the real directory.
    EXPECT_TRUE(Has(r.audit, "<Settings commandLine=\"path=" + m.Path("in.csv") + "\" fetchUnit=\"16\"")) << r.audit;
    // In the audit file of the audit path.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 0);
    std::string path = m.Path("run.audit");
    ASSERT_EQ(0, zelPropertySetText(m.map(), ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, 0, m.dir().path().c_str(), 0));
    ASSERT_EQ(0, zelPropertySetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, 0, "run.audit", 0));
    r = m.Run();
    // The document goes to one place: with the file chosen, nothing comes back in memory.
    EXPECT_TRUE(r.audit.empty());
    EXPECT_TRUE(Has(m.Read("run.audit"), "<Card number=\"1\" direction=\"input\" name=\"In\"")) << m.Read("run.audit");
}

TEST(RunControl, TraceShowsTheChosenRecordsAndRules) {
    MapFixture m(R"(map traced
options
  TraceSwitch = 1
  TraceInputContent = 2
  TraceRulesContent = 2
  TraceInputCardStart = 2
  TraceInputCardEnd = 3
  TraceDirectoryCustomValue = "{dir}"
  TraceFilenameCustomValue = "run.trace"
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
  field word text
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In where n > 0
  field double = n * 2
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    // The card range 2 to 3 selects the records two and three. Each of the first two lines takes 6
    // bytes with its newline, so record 2 starts at offset 6; its 5 bytes leave the newline out.
    m.Write("in.csv", "1,one\n2,two\n3,three\n4,four\n");
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    std::string t = m.Read("run.trace");
    EXPECT_TRUE(Has(t, "input In record 2 at byte 6: 5 bytes")) << t;
    EXPECT_TRUE(Has(t, "  word = \"three\"")) << t;
    EXPECT_TRUE(Has(t, "field double = n * 2 -> 6")) << t;
    // All n are above 0, so the where clause drops nothing and output record 3 comes from input
    // record 3.
    EXPECT_TRUE(Has(t, "output Out record 3 (from record 3): double=6")) << t;
    EXPECT_FALSE(Has(t, "input In record 1 ")) << t;
    EXPECT_FALSE(Has(t, "input In record 4 ")) << t;
    // Record 4 would give 4 * 2 = 8. Its absence shows that the range limits the traced rules as
    // well as the input records.
    EXPECT_FALSE(Has(t, "-> 8")) << t;
}

// Only the file properties set: the trace and the audit file go to the
// current directory, never to the root.
TEST(RunControl, TraceAndAuditFileWithoutADirectoryGoToTheCurrentDirectory) {
    ZelScratchDir work;
    // The process id and the end of the scratch directory's name make the file names distinct, so
    // a file left by another run is not taken for one of this run when the root is checked.
    std::string unique = "run-" + std::to_string(getpid()) + "-" + work.path().substr(work.path().rfind('-') + 1);
    MapFixture m(R"(map nodir
options
  TraceSwitch = 1
  TraceFilenameCustomValue = ")" + unique + R"(.trc"
  AuditSwitch = 1
  AuditLocation = 0
  AuditFilenameCustomValue = ")" + unique + R"(.audit"
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field n = n
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "1\n2\n");
    std::vector<char> before(4096);
    ASSERT_NE(nullptr, getcwd(before.data(), before.size()));
    // The current directory belongs to the whole process, so no other thread may depend on it
    // during this run.
    ASSERT_EQ(0, chdir(work.path().c_str()));
    Outcome r = m.Run();
    // Goes back directly after the run and before the results are checked, so that a failed check
    // cannot leave later tests in the scratch directory.
    EXPECT_EQ(0, chdir(before.data()));
    EXPECT_EQ(kOk, r.code) << r.message;
    EXPECT_TRUE(Has(ZelReadFile(work / (unique + ".trc")), "card In opened"));
    EXPECT_TRUE(Has(ZelReadFile(work / (unique + ".audit")), "<Audit version=\"1\" map=\"nodir\""));
    EXPECT_FALSE(ZelFileExists("/" + unique + ".trc"));
    EXPECT_FALSE(ZelFileExists("/" + unique + ".audit"));
}

// Many maps at once, of one map set and of others, steered from other threads.
TEST(RunControl, ManyMapsOnManyThreads) {
    constexpr int kSets = 3, kPerSet = 3;
    std::vector<std::unique_ptr<MapFixture>> sets;
    for (int s = 0; s < kSets; ++s) {
        sets.push_back(std::make_unique<MapFixture>(kCopyMap, "copy" + std::to_string(s) + ".map"));
        ASSERT_EQ(0, sets.back()->status()) << sets.back()->diagnostic();
        // The row counts differ from set to set, so output that ended up in the wrong set would
        // show in the comparison at the end.
        sets.back()->Write("in.csv", Rows(3000 + s));
    }
    // Both pointers are borrowed. The jobs of one set share a fixture and so the same in.csv and
    // out.csv, but each has its own map object.
    struct Job {
        MapFixture* fixture;
        ZELOBJ* map;
    };
    std::vector<Job> jobs;
    for (int s = 0; s < kSets; ++s) {
        jobs.push_back(Job{sets[s].get(), sets[s]->map()});
        for (int k = 1; k < kPerSet; ++k) {
            ZELOBJ* more = nullptr;
            // The same file again: the same map set, a map object of its own.
            ASSERT_EQ(0, zelMapLoadFile(&more, sets[s]->Path("copy" + std::to_string(s) + ".map").c_str()));
            jobs.push_back(Job{sets[s].get(), more});
        }
    }
    // Set to the full count before the first thread starts, so the steering thread cannot see 0
    // until the last job has finished its rounds.
    std::atomic<int> running{static_cast<int>(jobs.size())};
    std::vector<std::thread> threads;
    for (Job& j : jobs)
        threads.emplace_back([&, j] {
            for (int round = 0; round < 3; ++round) zelMapRun(j.map);
            --running;
        });
    // Goes round the maps in turn and continues each one it has paused before moving on, so no map
    // stays paused when the loop ends. A pause that falls between two rounds holds the next run at
    // its start until the continue.
    std::thread steer([&] {
        for (int i = 0; running > 0; ++i) {
            ZELOBJ* map = jobs[static_cast<size_t>(i) % jobs.size()].map;
            zelMapPause(map);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            zelMapContinue(map);
        }
    });
    // The workers are joined first: the steering loop ends by itself once they have brought
    // running down to 0.
    for (auto& t : threads) t.join();
    steer.join();
    for (size_t k = 0; k < jobs.size(); ++k) {
        EXPECT_EQ(kOk, IntegerProperty(jobs[k].map, ZEL_PROP_ERROR_CODE)) << TextProperty(jobs[k].map, ZEL_PROP_ERROR_MSG);
        // Three jobs write the same out.csv from the same input, so the content must match
        // whichever of them finished last.
        EXPECT_EQ(Upper(jobs[k].fixture->Read("in.csv")), jobs[k].fixture->Read("out.csv"));
        // The first map of each set belongs to its fixture; just those loaded here are unloaded
        // here.
        if (jobs[k].map != jobs[k].fixture->map()) zelMapUnload(jobs[k].map);
    }
}

}  // namespace
}  // namespace runtest
