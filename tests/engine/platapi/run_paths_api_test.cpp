// The rarer paths of a run as a user meets them that need code: every audit
// setting (in memory and in a file, of rejects, of a failed run), backups,
// retries that give up, BurstRestart at its limits, adapters that fail at
// each step, spilling with the smallest workspace for every kind of key,
// keyed lookups of generated cards, and the debugger's rarer reports. The
// paths that are a map, its files and its results (trace settings, rules
// that fail in every place, duplicate keys, headers and trailers, copies
// between layouts) are cases as data in tests/engine/cases/.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "run_test_support.h"
#include "zel/zel_debug.h"
#include "zel/zel_plugin.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// Counts matches that do not overlap, as the search goes on behind each match: "aa" is found twice
// in "aaaa". The part must not be empty, since `at` would then never move on and the loop would
// not end.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

// Lists the names in a directory without those that begin with a dot. A directory that cannot be
// opened gives an empty list, the same as an empty one, so a test that expects no files should
// know that the directory exists.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order; the audit file test picks files by index and relies on this
    // sorting.
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `body` with the process in `dir`, back where it was afterwards.
template <class F>
void InDirectory(const std::string& dir, F&& body) {
    // The ASSERTs return from this function alone, so when the change of directory fails the body
    // is skipped and the calling test goes on. An ASSERT inside the body leaves just the body, and
    // the way back below is still taken; an exception would pass it by.
    std::vector<char> before(4096);
    ASSERT_NE(nullptr, getcwd(before.data(), before.size()));
    ASSERT_EQ(0, chdir(dir.c_str()));
    body();
    EXPECT_EQ(0, chdir(before.data()));
}

// While it lives, files this process writes can grow to `bytes` at most
// (writes past it fail with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    // The limit and the signal setting hold for the whole process, so an object should live just
    // around the run under test. Files written beforehand, such as the inputs, are not touched by
    // it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit is lowered: with the default action, the first write past the
        // limit would kill the test process instead of failing.
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Just the soft limit goes down. The hard limit stays, since a process without privileges
        // could not raise it again and the destructor could not restore what was saved.
        limit.rlim_cur = bytes;
        EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    }
    ~FileSizeLimit() {
        // The reverse order of the constructor: the limit goes up again while the signal is still
        // ignored, so at no moment does the low limit meet the old handler.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another object
    // still needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
};

// Events, and an action run at one of them.
struct Seen {
    int event, burst, value;
};
// The events since the last Listen, in the order in which they came. The tests share this list, so
// counts mean something only after a Listen of their own.
std::vector<Seen> g_seen;
// Run by Watch after the event is recorded. The lambdas set here often refer to locals of a test,
// so they must not be called once that test is over; Listen drops the one left behind.
std::function<void(int event)> g_at;
void Watch(ZELOBJ*, int event, int burst, int value) {
    // Recorded before the action runs, so an event whose action aborts the run is still counted.
    g_seen.push_back(Seen{event, burst, value});
    if (g_at) g_at(event);
}
// Starts a fresh recording with Watch as the status method for the events in `mask`. Call it
// before setting g_at, because it clears that too. Its ASSERT ends this function and not the test
// that called it.
void Listen(ZELOBJ* map, int mask) {
    g_seen.clear();
    g_at = nullptr;
    ASSERT_EQ(0, zelMapRegisterStatusMethod(map, Watch, mask));
}
// Compares for equality, so pass one event and not a mask of several. An event left out of the
// mask given to Listen counts as 0.
size_t Events(int event) {
    size_t n = 0;
    for (const Seen& s : g_seen) n += s.event == event;
    return n;
}

// Shared by the audit, workspace and abort tests. The small FetchUnit cuts even short inputs into
// several bursts, the Rejects card takes values that are no integer, and the name "numbers"
// returns in the default name of the audit file.
const char* const kNumbers = R"(map numbers
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 8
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
)";

// ---------------------------------------------------------------- audit

TEST(RunPaths, AuditAttributesAreEscapedAndBurstsDroppedAreMarked) {
    // FetchUnit 10 makes the first burst exactly the two records "0001" and "0002" of five bytes
    // each, so the bad value begins the second burst as record 3. The map's name holds the
    // characters that an XML attribute must escape.
    MapFixture m(R"(map "a<b>&\"c\""
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 10
  OnFailure = 1
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.txt"
  format csv
  from In
  field n = n
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_BURST_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SUMMARY_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_DATA, 1);
    // With this on, a burst with a bad value is left out and the run goes on to the next, which is
    // why the result is kBurstsDropped and not a failure.
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    // The second burst holds a value with a tab, a line feed, a return, a
    // control character, broken UTF-8 and good UTF-8.
    m.Write("in.txt", "0001\n0002\n\"\n\t\r\x01\xff\xc3\xa9<'\"\"&>\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x82x\"\n0004\n");
    Outcome r = m.Run();
    ASSERT_EQ(kBurstsDropped, r.code) << r.message;
    const std::string& a = r.audit;
    EXPECT_TRUE(Has(a, "map=\"a&lt;b&gt;&amp;&quot;c&quot;\"")) << a;
    EXPECT_TRUE(Has(a, "result=\"8\"")) << a;
    // Tab, line feed and return become character references, while the control character and the
    // stray byte FF become one question mark each. The cut-off sequence E2 82 before the x gives
    // two, one for each byte. Good UTF-8 passes unchanged, the apostrophe stays as it is, and the
    // doubled quote of the CSV is one quote.
    EXPECT_TRUE(Has(a, "'&#10;&#9;&#13;??\xc3\xa9&lt;'&quot;&amp;&gt;\xe2\x82\xac\xf0\x9f\x98\x80??x' is not")) << a;
    EXPECT_TRUE(Has(a, " dropped=\"1\"/>")) << a;
    // A burst that was kept has no such attribute at all, rather than one with the value 0.
    EXPECT_EQ(1u, Count(a, "dropped=")) << a;
    EXPECT_TRUE(Has(a, "onFailure=\"1\"")) << a;
    EXPECT_TRUE(Has(a, "<Reject card=\"In\" record=\"3\" field=\"n\"")) << a;
}

// Runs one map three times: with two retries, with a retry count of 0, and at last with an input
// file and no retries. Settings stay on the map between runs, so each part changes just what
// differs.
TEST(RunPaths, AuditOfAFailedRunAndOfRetriesThatGiveUp) {
    MapFixture m(kNumbers);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_MAP, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_DATA, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_BURST_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SUMMARY_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY, 1);
    SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 2);
    // No wait between the attempts, so the test does not sleep.
    SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_INTERVAL, 0);
    Listen(m.map(), ZEL_EVENT_RETRY | ZEL_EVENT_RUN_END);
    Outcome r = m.Run();  // no input file: every attempt fails
    EXPECT_EQ(kInputFailed, r.code);
    EXPECT_EQ(2u, Events(ZEL_EVENT_RETRY));
    EXPECT_TRUE(Has(r.audit, "result=\"4\"")) << r.audit;
    // Attempts count the first try as well: 1 + 2 retries = 3, while the retry event came twice.
    EXPECT_TRUE(Has(r.audit, "attempts=\"3\"")) << r.audit;
    EXPECT_TRUE(Has(r.audit, "<Setting name=\"MapRetry\" value=\"1\"/>")) << r.audit;
    EXPECT_TRUE(Has(r.audit, "message=\"card In: beginning the transaction failed")) << r.audit;
    // The card's settings, but no bursts: none was read.
    EXPECT_TRUE(Has(r.audit, "bursts=\"0\" elapsed=")) << r.audit;
    // The card element closes right behind its settings, which shows that no burst list stands
    // between them. The map text sets no OnFailure, so the 2 is the value a card has by itself.
    EXPECT_TRUE(Has(r.audit, "onFailure=\"2\"/>\n    </Card>")) << r.audit;
    EXPECT_FALSE(Has(r.audit, "<Burst ")) << r.audit;

    // MapRetryAttempts 0 counts as one retry.
    SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 0);
    // Listening again empties the list; otherwise the two retries of the run before would be
    // counted too.
    Listen(m.map(), ZEL_EVENT_RETRY);
    r = m.Run();
    EXPECT_EQ(kInputFailed, r.code);
    EXPECT_EQ(1u, Events(ZEL_EVENT_RETRY));
    EXPECT_TRUE(Has(r.audit, "attempts=\"2\"")) << r.audit;

    // A run without rejects lists none.
    m.Write("in.csv", "1\n2\n");
    SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY, 0);
    r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_TRUE(Has(r.audit, "<Rejects count=\"0\"/>")) << r.audit;
}

// Runs the same input under two audit sizes. The first run shows the limit on listed rejects with
// no truncation, the second shows what is dropped when the document has to fit into 16 KiB: the
// details go, the totals stay.
TEST(RunPaths, AuditKeptInMemoryPastItsSizeLeavesOutBurstsAndRejects) {
    MapFixture m(kNumbers);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    std::string in;
    // Each third line, from i = 0 on, is "x" and becomes a reject: 3003 / 3 = 1001, one more than
    // the 1000 that the audit lists.
    for (int i = 0; i < 3003; ++i) in += (i % 3 ? std::to_string(i) : "x") + "\n";
    m.Write("in.csv", in);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_BURST_EXECUTION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SUMMARY_EXECUTION, 1);
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_TRUE(Has(r.audit, "<Rejects count=\"1001\" listed=\"1000\">")) << r.audit.substr(0, 400);
    // The space behind the name matters: without it the enclosing "<Rejects" element would be
    // counted as well.
    EXPECT_EQ(1000u, Count(r.audit, "<Reject "));
    EXPECT_FALSE(Has(r.audit, "truncated=")) << r.audit.substr(0, 400);
    // Shows that the untruncated document is far larger than the size set next, so the second run
    // must leave something out.
    EXPECT_GT(r.audit.size(), 64u << 10);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_MEMORY_SIZED, 16);
    r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_TRUE(Has(r.audit, " truncated=\"1\">")) << r.audit;
    EXPECT_FALSE(Has(r.audit, "<Burst")) << r.audit;
    EXPECT_FALSE(Has(r.audit, "<Reject ")) << r.audit;
    // The count is still the full 1001, but the "listed" attribute is gone along with the list.
    EXPECT_TRUE(Has(r.audit, "<Rejects count=\"1001\"/>")) << r.audit;
    EXPECT_LT(r.audit.size(), 16u << 10);
}

// Goes through the ways to name and write the file on one map and one directory. The steps build
// on each other: the number of files expected at each point includes those that earlier runs left
// there.
TEST(RunPaths, AuditFilesUniqueAppendedOrNamedByTheMap) {
    MapFixture m(kNumbers);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "1\n2\n");
    std::string audits = m.Path("audits");
    ASSERT_EQ(0, mkdir(audits.c_str(), 0700));
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    // Location 0 sends the audit to a file; the tests that read r.audit set 1 instead.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 0);
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, audits);
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, "run.xml");
    // Unique names: every run leaves a file of its own, stem-time-pid-count.ext.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME, 1);
    ASSERT_EQ(kOk, m.Run().code);
    ASSERT_EQ(kOk, m.Run().code);
    std::vector<std::string> files = FilesIn(audits);
    ASSERT_EQ(2u, files.size());
    for (const std::string& f : files) {
        EXPECT_EQ(0u, f.find("run-")) << f;
        EXPECT_TRUE(Has(f, "-" + std::to_string(getpid()) + "-")) << f;
        EXPECT_EQ(f.size() - 4, f.rfind(".xml")) << f;
        EXPECT_EQ(std::string::npos, f.find(':')) << f;
    }
    // Both runs are of one process and may fall into the same second, so time and process number
    // alone could not keep the names apart; the count at the end does.
    EXPECT_NE(files[0], files[1]);
    // Without an extension the stamp ends the name.
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, "runlog");
    ASSERT_EQ(kOk, m.Run().code);
    files = FilesIn(audits);
    ASSERT_EQ(3u, files.size());
    // The new file is the last of the three: in the sorted list "run-" comes before "runl", since
    // the hyphen sorts before letters.
    EXPECT_EQ(0u, files[2].find("runlog-")) << files[2];
    EXPECT_EQ(std::string::npos, files[2].find('.')) << files[2];
    // AuditFilename 2: the name as given.
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, "run.xml");
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME, 2);
    ASSERT_EQ(kOk, m.Run().code);
    EXPECT_TRUE(ZelFileExists(audits + "/run.xml"));
    // Three files with unique names and this one. The fixed name did not replace any of them.
    EXPECT_EQ(4u, FilesIn(audits).size());
    // Removed so that the appending runs start without a file; otherwise this document would be
    // counted as a third one.
    std::remove((audits + "/run.xml").c_str());
    // Appended: two documents in one file.
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME, 0);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, 2);
    ASSERT_EQ(kOk, m.Run().code);
    ASSERT_EQ(kOk, m.Run().code);
    // Each run adds a whole document with its own root element, so the file as a whole is not one
    // well-formed XML document.
    EXPECT_EQ(2u, Count(ZelReadFile(audits + "/run.xml"), "<Audit version="));
    // Replaced again, keeping the file's permissions.
    ASSERT_EQ(0, chmod((audits + "/run.xml").c_str(), 0640));
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_ACTION, 0);
    ASSERT_EQ(kOk, m.Run().code);
    EXPECT_EQ(1u, Count(ZelReadFile(audits + "/run.xml"), "<Audit version="));
    struct stat replaced;
    ASSERT_EQ(0, stat((audits + "/run.xml").c_str(), &replaced));
    // The mask takes away the file type bits and leaves the permissions. Mode 0640 is not what a
    // new file gets under the usual umask of 022, which would be 0644, so a replacement that did
    // not carry the mode over would show here.
    EXPECT_EQ(0640u, replaced.st_mode & 07777);
    // Without a file name: the map's name, in the directory given.
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, "");
    ASSERT_EQ(kOk, m.Run().code);
    EXPECT_TRUE(Has(ZelReadFile(audits + "/numbers.audit.xml"), "map=\"numbers\""));
}

// An audit that fails must not change the outcome: the code stays kOk and the output is written.
// Two causes are tried, a directory that does not exist and a file that cannot grow far enough.
TEST(RunPaths, AnAuditFileThatCannotBeWrittenWarnsButTheRunStands) {
    MapFixture m(kNumbers);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "1\n");
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 0);
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, m.Path("no/such/dir"));
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_FILENAME_CUSTOM_VALUE, "run.xml");
    Listen(m.map(), ZEL_EVENT_WARNING | ZEL_EVENT_RUN_END);
    Outcome r = m.Run();
    EXPECT_EQ(kOk, r.code) << r.message;
    // The warning and then the end of the run: the audit's failure is reported while the run is
    // still going on for the host. The ASSERT also guards the index below.
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(ZEL_EVENT_WARNING, g_seen[0].event);
    EXPECT_EQ(0, g_seen[0].value) << "a warning of the map";
    EXPECT_EQ("1\n", m.Read("out.csv"));
    // Files that cannot grow to the document's size: it cannot be written.
    SetText(m.map(), ZEL_MAP_PROP_AUDIT_DIRECTORY_CUSTOM_VALUE, m.dir().path());
    Listen(m.map(), ZEL_EVENT_WARNING);
    {
        // 64 bytes are enough for out.csv, which holds two, but not for the audit document, so
        // just the audit fails. The inner block lifts the limit before the checks, which may have
        // to write messages.
        FileSizeLimit limit(64);
        r = m.Run();
    }
    EXPECT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ(1u, Events(ZEL_EVENT_WARNING));
    EXPECT_EQ("1\n", m.Read("out.csv"));
}

// Where the workspace is and how large, as the audit shows it.
TEST(RunPaths, TheWorkspaceFollowsItsSettingsAndTmpdir) {
    // One map serves all cases, and each case sets all five workspace properties and TMPDIR, so
    // nothing carries over from the case before. The audit's settings of the map are the window on
    // what the run worked out.
    MapFixture m(kNumbers);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "1\n");
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_MAP, 1);
    const char* saved = std::getenv("TMPDIR");
    // Copied, because the setenv calls below may make the pointer from getenv invalid. Afterwards
    // `saved` is used just to tell whether the variable was set.
    std::string before = saved ? saved : "";
    // The budget is size times count in KiB: 128 * 2 gives 262144 bytes. A product of 2 * 3 = 6
    // KiB is raised to the least budget of 65536. With both 0 the location decides, 64 MiB for 0
    // and 1 MiB for 1. The custom directory counts just when `directory` is 1 and it is not empty;
    // then comes TMPDIR, and /tmp when that is unset or empty.
    struct Case {
        const char* name;
        int location, size, count, directory;
        const char* custom;
        const char* tmpdir;  // nullptr: unset
        std::string budget, where;
    } cases[] = {
        {"memory", 0, 0, 0, 0, "", nullptr, "67108864", "/tmp"},
        {"file", 1, 0, 0, 0, "", "", "1048576", "/tmp"},
        {"tmpdir", 1, 2, 3, 0, "", "/var/tmp", "65536", "/var/tmp"},
        {"custom ignored", 0, 128, 2, 0, "/srv", "/var/tmp", "262144", "/var/tmp"},
        {"custom", 0, 0, 0, 1, "/srv", "/var/tmp", "67108864", "/srv"},
        {"custom empty", 0, 0, 0, 1, "", nullptr, "67108864", "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
        else unsetenv("TMPDIR");
        SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_LOCATION, c.location);
        SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE, c.size);
        SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_COUNT, c.count);
        SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY, c.directory);
        SetText(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY_CUSTOM, c.custom);
        Outcome r = m.Run();
        EXPECT_EQ(kOk, r.code) << r.message;
        EXPECT_TRUE(Has(r.audit, "<Setting name=\"WorkspaceBudget\" value=\"" + c.budget + "\"/>")) << r.audit;
        EXPECT_TRUE(Has(r.audit, "<Setting name=\"WorkspaceDirectory\" value=\"" + c.where + "\"/>")) << r.audit;
    }
    // The environment belongs to the whole process, so later tests would see the last case's
    // value. A variable that was unset is unset again, not left empty.
    if (saved) setenv("TMPDIR", before.c_str(), 1);
    else unsetenv("TMPDIR");
}

// ---------------------------------------------------------------- backups

TEST(RunPaths, BackupsAppendedNamedByTheMapAndCutBack) {
    // The fail in the `where` rule gives a run that breaks off after its input was read, so a
    // backup kept for failed runs has something to hold. No backup file name is set, which brings
    // in the default name.
    MapFixture m(R"(map keep
input In
  adapter FILE "path={dir}/in.txt"
  Backup = 1
  BackupAction = 8
  BackupDirectoryCustomValue = "{dir}"
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In where if line = "boom" then fail("boom") else true
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", "a\nb\n");
    ASSERT_EQ(kOk, m.Run().code);
    ASSERT_EQ(kOk, m.Run().code);
    EXPECT_EQ("a\nb\na\nb\n", m.Read("keep.In.bak")) << "appended, named <map>.<card>.bak";
    // Only for failed runs: a run that succeeds cuts the file back to what it held.
    SetInt(m.Input(1), ZEL_CARD_PROP_BACKUP_WHEN, 10);
    ASSERT_EQ(kOk, m.Run().code);
    // Still the 8 bytes of the first two runs and not 12: what this run appended was cut off
    // again, and the older content was not harmed.
    EXPECT_EQ("a\nb\na\nb\n", m.Read("keep.In.bak"));
    m.Write("in.txt", "boom\n");
    EXPECT_EQ(kMapFailed, m.Run().code);
    EXPECT_EQ("a\nb\na\nb\nboom\n", m.Read("keep.In.bak"));
}

// The same fault on the input and then on the output. Either way the old out.txt must survive, so
// an output is not replaced when its backup fails.
TEST(RunPaths, ABackupThatCannotBeWrittenFailsTheRun) {
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        MapFixture m(R"(map keep
input In
  adapter FILE "path={dir}/in.txt"
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)");
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        m.Write("in.txt", "a\n");
        m.Write("out.txt", "old\n");
        ZELOBJ* card = input ? m.Input(1) : m.Output(1);
        SetInt(card, ZEL_CARD_PROP_BACKUP, 1);
        // This directory is never made, and the run is expected to fail rather than to create it.
        SetText(card, ZEL_CARD_PROP_BACKUP_DIRECTORY_CUSTOM, m.Path("missing"));
        SetText(card, ZEL_CARD_PROP_BACKUP_FILE_NAME_CUSTOM, "x.bak");
        Outcome r = m.Run();
        EXPECT_EQ(input ? kInputFailed : kOutputFailed, r.code) << r.message;
        EXPECT_TRUE(Has(r.message, std::string("card ") + (input ? "In" : "Out") + ": its backup ")) << r.message;
        EXPECT_TRUE(Has(r.message, "cannot be written")) << r.message;
        EXPECT_EQ("old\n", m.Read("out.txt"));
    }
}

TEST(RunPaths, BackupWithoutADirectoryGoesToTheCurrentDirectory) {
    // A directory apart from the fixture's own, so a backup found here can have come just from the
    // current directory and not from the folder of the map or its input.
    ZelScratchDir work;
    // The process number keeps the name from meeting a file of another process, which matters for
    // the check in the root directory, a place that this test does not own.
    const std::string name = "run-paths-" + std::to_string(getpid()) + ".bak";
    MapFixture m(R"(map here
input In
  adapter FILE "path={dir}/in.txt"
  Backup = 1
  BackupFileNameCustomValue = ")" + name + R"("
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", "a\n");
    InDirectory(work.path(), [&] { EXPECT_EQ(kOk, m.Run().code); });
    EXPECT_EQ("a\n", ZelReadFile(work / name));
    // An empty directory name joined to the file name by a slash would point here.
    EXPECT_FALSE(ZelFileExists("/" + name)) << "never in the root";
}

// ---------------------------------------------------------------- adapters

TEST(RunPaths, CardRetriesThatGiveUpReportEveryRetry) {
    // The first run fails at the input, so the output's retries do not come into play. Once the
    // input exists, the second run fails at the output, and the retries counted are the output's
    // alone.
    MapFixture m(R"(map retried
input In
  adapter FILE "path={dir}/missing.csv"
  Retry = 1
  RetryAttempts = 0
  RetryInterval = 0
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  Retry = 1
  RetryAttempts = 2
  RetryInterval = 0
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Listen(m.map(), ZEL_EVENT_RETRY);
    Outcome r = m.Run();
    EXPECT_EQ(kInputFailed, r.code);
    ASSERT_EQ(1u, g_seen.size()) << "RetryAttempts 0 counts as 1";
    // The value of the event is the number of the retry, counted from 1.
    EXPECT_EQ(1, g_seen[0].value);
    // A file that cannot grow: every Put fails, two retries, then the run.
    m.Write("missing.csv", std::string(100, 'a') + "\n");
    Listen(m.map(), ZEL_EVENT_RETRY);
    {
        FileSizeLimit limit(64);
        r = m.Run();
    }
    EXPECT_EQ(kOutputFailed, r.code);
    EXPECT_EQ(0u, r.message.find("card Out: writing (Put) failed: ")) << r.message;
    // The system's text for EFBIG, the error of a write past the limit once SIGXFSZ is ignored. It
    // shows that the adapter passes the cause on to the message.
    EXPECT_TRUE(Has(r.message, "File too large")) << r.message;
    EXPECT_FALSE(m.Exists("out.txt"));
    EXPECT_EQ(2u, Events(ZEL_EVENT_RETRY));
}

// Shows the order of the commits: outputs first, in the order of their cards, and the input last.
// A commit that fails does not undo those before it. Both halves change the files at the end of a
// burst, when the data has been read but nothing is committed.
TEST(RunPaths, FailedCommitsOfOutputsAndInputs) {
    MapFixture m(R"(map commits
input In
  adapter FILE "path={dir}/in.txt"
  format lines
output First
  adapter FILE "path={dir}/first.txt"
  format lines
  from In
output Second
  adapter FILE "path={dir}/second.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", "a\n");
    // During the run the second target becomes a folder that is not empty:
    // it cannot be replaced at the commit. The first output stays committed.
    Listen(m.map(), ZEL_EVENT_BURST_END);
    // Set after Listen, which clears it. A directory with something in it cannot be replaced by
    // renaming a file onto it.
    g_at = [&](int) {
        std::filesystem::create_directories(m.Path("second.txt/inside"));
    };
    Outcome r = m.Run();
    EXPECT_EQ(kOutputFailed, r.code);
    EXPECT_EQ(0u, r.message.find("card Second: committing failed: ")) << r.message;
    EXPECT_EQ("a\n", m.Read("first.txt"));
    // The second run needs this path free again, or it would fail at the same output as before.
    std::filesystem::remove_all(m.Path("second.txt"));

    // The input is to be removed at the commit, but is already gone: the
    // outputs are committed, the run fails.
    SetInt(AdapterOf(m.Input(1)), ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_DELETE);
    // Removed so that finding it afterwards proves that the second run committed it, and not the
    // first.
    std::filesystem::remove(m.Path("first.txt"));
    // This also drops the action above, which would otherwise put the folder back in the way.
    Listen(m.map(), ZEL_EVENT_BURST_END);
    g_at = [&](int) { std::remove(m.Path("in.txt").c_str()); };
    r = m.Run();
    EXPECT_EQ(kInputFailed, r.code);
    EXPECT_EQ(0u, r.message.find("card In: committing failed: ")) << r.message;
    EXPECT_EQ("a\n", m.Read("first.txt"));
    EXPECT_EQ("a\n", m.Read("second.txt"));
}

// ---------------------------------------------------------------- rules that fail

TEST(RunPaths, RejectsThatCannotBeWrittenEndTheRun) {
    // `rules` is the end of the map text and belongs to the Rejects card, the last one there.
    // `message` is compared as a beginning. The 21 characters are those of the reason "'x' is not
    // an integer". Without sorting, the reject is written while its record is read and the error
    // names card In; with `order by` it is written later and the error names card Rejects.
    struct Case {
        const char* name;
        const char* rules;
        int code;
        const char* message;
    } cases[] = {
        {"rule", "  format csv\n  field x = 10 / (record - record)\n", kRecordFailed,
         "card In, record 1: 'x' is not an integer; writing it to Rejects failed: division by zero (" },
        {"fail", "  format csv\n  field x = fail(\"stop at \" & record)\n", kMapFailed, "stop at 1"},
        {"layout", "  format fixed\n  field reason width 4 = reason\n", kRecordFailed,
         "card In, record 1: its reject cannot be written to Rejects.reason: 21 characters do not fit its width of 4"},
        {"sorted layout", "  order by record\n  format fixed\n  field reason width 4 = reason\n", kRecordFailed,
         "card Rejects: record 1: field 'reason': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFixture m(std::string(R"(map rejects
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field n = n
output Rejects
  adapter FILE "path={dir}/rejects.txt"
  rejects of In
)") + c.rules);
        // The maps load without complaint: each of these faults shows just when a reject is really
        // written.
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        m.Write("in.csv", "x\n");
        Outcome r = m.Run();
        EXPECT_EQ(c.code, r.code) << r.message;
        EXPECT_EQ(0u, r.message.find(c.message)) << r.message;
        EXPECT_FALSE(m.Exists("rejects.txt"));
    }
}

// ---------------------------------------------------------------- keyed lookups

TEST(RunPaths, LookupsOfManyKeysMixedTypesNullsAndAnEmptyCard) {
    // Builds three parts of the map text for 17 key fields: their declarations, the key list "k1,
    // k2, ..." and the arguments ", 1, 2, ...". The arguments start with a comma because they
    // follow the card's name in lookup(Wide, ...).
    std::string fields, key, in, args;
    for (int k = 1; k <= 17; ++k) {
        fields += "  field k" + std::to_string(k) + " integer\n";
        key += (k > 1 ? ", k" : "k") + std::to_string(k);
        args += ", " + std::to_string(k);
    }
    MapFixture m(R"(map many
input Wide
  adapter FILE "path={dir}/wide.csv"
  format csv
)" + fields + R"(  field tag binary
  key )" + key + R"(
input Big
  adapter FILE "path={dir}/big.csv"
  format csv
  field id integer
  field name text
  key id
input Empty
  adapter FILE "path={dir}/empty.csv"
  format csv
  field id integer
  key id
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
  field d decimal(8,2)
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field wide = hex(lookup(Wide)" + args + R"().tag) ?? "-"
  field big = lookup(Big, d).name ?? "none"
  field empty = exists(Empty, n)
  field nokey = lookup(Big, null).name ?? "null key"
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    std::string wide;
    for (int k = 1; k <= 17; ++k) wide += std::to_string(k) + ",";
    // The second record is the first with its last key changed: cutting the three characters "17,"
    // and adding "99" gives keys 1 to 16 and 99. A lookup that left out the seventeenth key could
    // not tell the two apart. The tag AB is 4142 in hex.
    m.Write("wide.csv", wide + "AB\n" + wide.substr(0, wide.size() - 3) + "99,CD\n");
    std::string big;
    // The ids are multiples of 7 up to 20993. So 14 = 2 * 7 is name2 and 20979 = 2997 * 7 is
    // name2997, close to the end of a card large enough to test more than a few entries.
    for (int i = 0; i < 3000; ++i) big += std::to_string(i * 7) + ",name" + std::to_string(i) + "\n";
    m.Write("big.csv", big);
    m.Write("empty.csv", "");
    m.Write("in.csv", "1,14.00\n2,14.5\n3,20979\n");
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    // 14.00 meets the integer key 14; 14.5 meets none.
    EXPECT_EQ("4142,name2,false,null key\n4142,none,false,null key\n4142,name2997,false,null key\n",
              m.Read("out.csv"));
}

// ---------------------------------------------------------------- spilling

// Every kind of value as group key, aggregate and sort key, past the
// smallest workspace: the outputs are those of a run in memory.
TEST(RunPaths, SpilledGroupsAndSortsOfEveryKindOfValueMatchTheRunInMemory) {
    // Runs the same map on the same input twice, first with the default workspace and then with
    // the smallest, and compares the four outputs byte by byte. Between them the outputs group by
    // date, time, text, datetime, decimal and a condition, and sort in both directions.
    MapFixture m(R"(map kinds
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 65536
  format csv
  field i integer
  field d date
  field t time
  field dt datetime
  field a decimal(12,2)
  field b binary
  field w text
  field v integer
output ByDate
  adapter FILE "path={dir}/by_date.csv"
  format csv
  from In group by d
  field d = d
  field n = count()
  field low = min(w)
  field high = max(dt)
  field total = sum(a)
  field mean = average(a)
output ByTime
  adapter FILE "path={dir}/by_time.csv"
  format csv
  from In group by t, w
  field t = t
  field w = w
  field first = min(d)
  field v = sum(v)
output ByStamp
  adapter FILE "path={dir}/by_stamp.csv"
  format csv
  from In group by dt, a, v > 50
  field dt = dt
  field a = a
  field high = v > 50
  field n = count(v)
output Sorted
  adapter FILE "path={dir}/sorted.csv"
  format csv
  from In order by a desc, dt, t, d desc, w
  field i = i
  field d = d
  field t = t
  field dt = dt
  field a = a
  field b = b
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    std::string in;
    char line[256];
    const int rows = 40000;
    for (int i = 0; i < rows; ++i) {
        // A multiplication that wraps in 32 bits scatters the values but gives the same rows each
        // time, so a failure can be repeated. The arithmetic is unsigned because signed overflow
        // would be undefined.
        unsigned x = static_cast<unsigned>(i) * 2654435761u;
        // Days stop at 28, so each combination with a month is a valid date.
        int day = 1 + static_cast<int>(x % 28), month = 1 + static_cast<int>((x >> 8) % 12);
        int year = 1990 + static_cast<int>((x >> 12) % 30);
        int hour = static_cast<int>((x >> 4) % 24), minute = static_cast<int>((x >> 9) % 60);
        // A large sum in one group, spread over the runs, that passes the
        // integer range on the way and comes back into it.
        long long v = i % 4 == 0 ? 0 : (i % 97);
        // The running sum goes to 5e18 at row 1 and to 1e19 at row 20000, past the largest 64-bit
        // integer of about 9.22e18, and returns to 5e18 with the last row. A sum kept in 64 bits
        // on the way would overflow, in memory as well as when parts are merged.
        std::string big = i == 1 ? "5000000000000000000" : i == rows / 2 ? "5000000000000000000"
                                                         : i == rows - 1 ? "-5000000000000000000"
                                                                         : std::to_string(v);
        std::string word = i % 13 == 0 ? "" : "b" + std::to_string(x % 5000);
        // Picks out the three large values, as the others have at most two digits. They get one
        // time and one word that no other row has, so they form a group of their own in ByTime and
        // their sum is exactly 5e18.
        if (big.size() > 6) {
            word = "big";
            hour = minute = 0;
        }
        // The word fills both the binary and the text field. Empty amounts come every 11 rows and
        // empty words every 13, so keys and aggregates meet missing values too. The temporary
        // strings behind c_str() live until this statement ends.
        std::snprintf(line, sizeof line, "%d,%04d-%02d-%02d,%02d:%02d:00,%04d-%02d-%02dT%02d:%02d:%02d,%s,%s,%s,%s\n", i,
                      year, month, day, hour, minute, year, month, day, hour, minute, i % 60,
                      i % 11 == 0 ? "" : (std::to_string(static_cast<int>(x % 100000) - 50000) + ".25").c_str(),
                      word.c_str(), word.c_str(), big.c_str());
        in += line;
    }
    m.Write("in.csv", in);
    const char* outputs[] = {"by_date.csv", "by_time.csv", "by_stamp.csv", "sorted.csv"};
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    // The outputs must be read now, since the second run writes to the same files.
    std::map<std::string, std::string> memory;
    for (const char* o : outputs) memory[o] = m.Read(o);
    // The group of time 00:00 and no b holds the large sum: it fits again.
    EXPECT_TRUE(Has(memory["by_time.csv"], "00:00:00,big,")) << memory["by_time.csv"].substr(0, 300);
    EXPECT_TRUE(Has(memory["by_time.csv"], ",5000000000000000000\n")) << memory["by_time.csv"].substr(0, 300);

    std::string work = m.Path("work");
    // The directory has to exist before the run. It is used for nothing else, so whatever is in it
    // afterwards was left by the workspace.
    ASSERT_EQ(0, mkdir(work.c_str(), 0700));
    // One page of 1 KiB asks for less than the least budget, so the run gets 65536 bytes, as the
    // audit confirms below. That is far less than 40000 rows need.
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE, 1);
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_COUNT, 1);
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY, 1);
    SetText(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY_CUSTOM, work);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SETTINGS_MAP, 1);
    r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_TRUE(Has(r.audit, "<Setting name=\"WorkspaceBudget\" value=\"65536\"/>")) << r.audit;
    EXPECT_TRUE(Has(r.audit, "<Setting name=\"WorkspaceDirectory\" value=\"" + work + "\"/>")) << r.audit;
    // Compared as a condition, so that a difference prints the file's name and not two texts of
    // many thousand lines.
    for (const char* o : outputs) EXPECT_TRUE(m.Read(o) == memory[o]) << o << " differs after spilling";
    EXPECT_TRUE(FilesIn(work).empty());
}

// ---------------------------------------------------------------- BurstRestart

TEST(RunPaths, BurstRestartWithCopiesLargeBurstsAndNoLimit) {
    // Copy passes the records through as they are, while Double computes a field, so both ways of
    // writing have to take back a burst that fails. FetchUnit 400000 is 50000 records of 8 bytes,
    // which puts the burst limits exactly between records.
    MapFixture m(R"(map restart
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 400000
  format csv
  field n integer
output Copy
  adapter FILE "path={dir}/copy.csv"
  format csv
  from In
output Double
  adapter FILE "path={dir}/double.csv"
  format csv
  from In
  field n = n * 2
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    // Bursts of 400000 bytes, 8 bytes a record: the second and the fourth
    // fail at their end, after more than a page of output.
    std::string in, copy, twice;
    const int perBurst = 50000;
    for (int i = 0; i < 4 * perBurst; ++i) {
        char rec[16];
        // The last records of bursts 2 and 4, i = 99999 and i = 199999. By then 49999 good records
        // of the burst have been handled and must vanish from both outputs.
        bool bad = (i == 2 * perBurst - 1) || (i == 4 * perBurst - 1);
        // Both forms are 8 bytes long, so a bad record does not shift the bursts. The bad form has
        // no place for `i`, which printf functions then ignore.
        std::snprintf(rec, sizeof rec, bad ? "000000x\n" : "%07d\n", i);
        in += rec;
        int burst = i / perBurst;
        if (burst == 0 || burst == 2) {
            copy += rec;
            // The copy keeps the leading zeros of the source text, but a computed integer is
            // written without them: record 0000005 gives 10.
            twice += std::to_string(2 * i) + "\n";
        }
    }
    m.Write("in.csv", in);
    Outcome r = m.Run();
    EXPECT_EQ(kBurstsDropped, r.code) << r.message;
    // Records are counted from 1 over the whole input, not within the burst, so i = 99999 is
    // record 100000. The message gives the number of failed bursts and describes just the first.
    EXPECT_EQ(0u, r.message.find("Map completed with 2 failed bursts left out; the first: card In, record 100000, field n"))
        << r.message;
    EXPECT_TRUE(m.Read("copy.csv") == copy) << "the copy holds bursts 1 and 3";
    EXPECT_TRUE(m.Read("double.csv") == twice);
}

TEST(RunPaths, BurstRestartWithLinesAndHeaderNamedCopies) {
    // The first burst is "alpha" with its line feed, six bytes. The last line of the input has no
    // line feed but gets one in the output, so the result is one byte longer than the source.
    MapFixture m(R"(map lines
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 6
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    m.Write("in.txt", "alpha\nbeta\ngamma");
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("alpha\nbeta\ngamma\n", m.Read("out.txt"));

    // A copy named by the source's header: the first burst fails, the
    // header line is written once, with the records of the later bursts.
    MapFixture h(R"(map header
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 12
  format csv header
output Out
  adapter FILE "path={dir}/out.csv"
  format csv header
  from In where 10 / integer(n) > 0
)");
    ASSERT_EQ(0, h.status()) << h.diagnostic();
    SetInt(h.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    // The header's 4 bytes count towards the 12, so the first burst is the header with the records
    // 1 and 0. Dividing by 0 fails, and the good record "1,a" is dropped along with it. The
    // quotients of the others are 5 and 3 in whole numbers, above 0.
    h.Write("in.csv", "n,w\n1,a\n0,b\n2,c\n3,d\n");
    r = h.Run();
    EXPECT_EQ(kBurstsDropped, r.code) << r.message;
    EXPECT_EQ("n,w\n2,c\n3,d\n", h.Read("out.csv"));

    // A rule that ends the run in the middle of a burst: nothing is written.
    MapFixture f(R"(map failing
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
output Copy
  adapter FILE "path={dir}/copy.csv"
  format csv
  from In
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field n = if n = 3 then fail("three") else n
)");
    ASSERT_EQ(0, f.status()) << f.diagnostic();
    SetInt(f.map(), ZEL_MAP_PROP_BURST_RESTART, 1);
    f.Write("in.csv", "1\n2\n3\n4\n");
    r = f.Run();
    // BurstRestart drops bursts for values and rules that go wrong, but a call of fail() ends the
    // run even so. Copy had no fault of its own and still leaves no file.
    EXPECT_EQ(kMapFailed, r.code);
    EXPECT_EQ("three", r.message);
    EXPECT_FALSE(f.Exists("copy.csv"));
    EXPECT_FALSE(f.Exists("out.csv"));
}

// ---------------------------------------------------------------- debugging

struct DebugCall {
    // `number` and `value` hold the first and the third integer that the debug method is given;
    // the others are not kept. The texts are copies, so they can be checked after the run.
    int kind, number, value;
    std::string location, text;
};
std::vector<DebugCall> g_debug;
int g_stopKind = 0;   // at the first call of this kind: stop the run
bool g_throw = false; // ... by throwing from the debug method, else by mode 6
void DebugRecord(ZELOBJ* map, int kind, int i1, int, int i3, int, int, int, const char* location, const char* text) {
    // A null pointer becomes an empty text, because a std::string must not be built from null. The
    // call is recorded before the run is stopped, so the stopping call is the last one that the
    // tests find.
    g_debug.push_back(DebugCall{kind, i1, i3, location ? location : "", text ? text : ""});
    if (kind != g_stopKind) return;
    // The exception goes out through the engine that called this method; the stop test expects it
    // to end the run as an abort and not to reach the caller of Debug().
    if (g_throw) throw std::runtime_error("the debugger gives up");
    CZelMap::FromHandle(map)->setDebugMode(ZEL_DEBUG_MODE_STOP);
}

const char* const kDebugged = R"(map debugged
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field a = coalesce(null, n)
  field b = decimal(n) - 12.5
)";

TEST(RunPaths, DebugReportsNullArgumentsNegativeDecimalsAndFullPathBreakpoints) {
    MapFixture m(kDebugged, "debugged.map");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "2\n");
    CZelMap* map = CZelMap::FromHandle(m.map());
    ASSERT_NE(nullptr, map);
    map->RegisterDebugMethod(DebugRecord);
    g_debug.clear();
    // DebugRecord would stop the run at a kind left here by another test; 0 stands for none.
    g_stopKind = 0;
    // The rule of line 11 by its full path.
    const std::string at = m.Path("debugged.map") + ":11";
    ASSERT_EQ(0, map->AddBreakPoint(at.c_str(), 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(0, map->Debug());
    EXPECT_EQ(kOk, IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE)) << TextProperty(m.map(), ZEL_PROP_ERROR_MSG);
    // For n = 2, coalesce passes over the null and gives 2, and 2 - 12.5 is -10.5.
    EXPECT_EQ("2,-10.5\n", m.Read("out.csv"));
    bool coalesce = false, negative = false;
    for (const DebugCall& c : g_debug) {
        if (c.kind == ZEL_DEBUG_FUNCTION_STOP && c.text == "coalesce(null, 2)") coalesce = true;
        if (c.kind == ZEL_DEBUG_RULE_START && c.text == "-10.5") negative = true;
        if (c.kind == ZEL_DEBUG_RULE_STOP) {
            // The report of a rule's stop carries 1 where the breakpoint applies and 0 elsewhere.
            // The breakpoint was given as path and line; the report adds the column, as in
            // "debugged.map:11:3".
            EXPECT_EQ(c.location == at + ":3" ? 1 : 0, c.value) << c.location;
        }
    }
    EXPECT_TRUE(coalesce);
    EXPECT_TRUE(negative);
}

// A debugger that stops the run, or fails, at each kind of report: the run
// ends as aborted and the output keeps what it held.
TEST(RunPaths, ADebuggerStopsTheRunFromEveryKindOfReport) {
    // Eight runs: four kinds of report, each stopped once by the debug mode and once by an
    // exception. Both ways must end with the same code and message.
    for (bool raise : {false, true})
        for (int kind : {ZEL_DEBUG_RULE_START, ZEL_DEBUG_RULE_STOP, ZEL_DEBUG_FUNCTION_START, ZEL_DEBUG_FUNCTION_STOP}) {
            SCOPED_TRACE(std::to_string(kind) + (raise ? " raised" : " mode 6"));
            MapFixture m(kDebugged, "debugged.map");
            ASSERT_EQ(0, m.status()) << m.diagnostic();
            m.Write("in.csv", "2\n3\n");
            m.Write("out.csv", "kept\n");
            CZelMap* map = CZelMap::FromHandle(m.map());
            map->RegisterDebugMethod(DebugRecord);
            g_debug.clear();
            g_stopKind = kind;
            g_throw = raise;
            // Debug() returns 0 although the run was aborted: it tells that the run took place,
            // and the outcome is in the error code of the map.
            ASSERT_EQ(0, map->Debug());
            EXPECT_EQ(kAborted, IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE));
            EXPECT_EQ("Map aborted by the debugger", TextProperty(m.map(), ZEL_PROP_ERROR_MSG));
            EXPECT_EQ("kept\n", m.Read("out.csv"));
            size_t at = 0;
            while (at < g_debug.size() && g_debug[at].kind != kind) ++at;
            // Proves that a report of this kind came at all; otherwise the run could not have been
            // stopped by it and the check below would say nothing.
            ASSERT_LT(at, g_debug.size());
            // Nothing is reported after the call that stopped the run but,
            // for a stop at a start, the stop that answers it.
            EXPECT_LE(g_debug.size(), at + 1) << g_debug.back().kind;
        }
    // Reset for later tests, since DebugRecord reads both globals at each call.
    g_stopKind = 0;
    g_throw = false;
}

// ---------------------------------------------------------------- more of the run

// An output's FetchUnit hands its data on in parts of that size.
TEST(RunPaths, AnOutputsFetchUnitHandsOnItsDataInParts) {
    // Adding 1000 makes each output record four digits and a line feed, so the sizes are easy to
    // follow: 6 * 5 = 30 bytes, handed on after records 2, 4 and 6.
    MapFixture m(R"(map parts
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  FetchUnit = 8
  format csv
  from In
  field n = n + 1000
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "1\n2\n3\n4\n5\n6\n");
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_SWITCH, 1);
    SetInt(m.map(), ZEL_MAP_PROP_AUDIT_LOCATION, 1);
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("1001\n1002\n1003\n1004\n1005\n1006\n", m.Read("out.csv"));
    // Two records (ten bytes) pass the eight bytes: three Puts.
    EXPECT_TRUE(Has(r.audit, "name=\"Out\" adapter=\"FILE\" records=\"6\" bytes=\"30\" bursts=\"3\"")) << r.audit;
}

// An abort while the run waits for a retry ends the run at once.
TEST(RunPaths, AnAbortDuringARetryWaitEndsTheRun) {
    // The input file is never written, so the first attempt fails and the run starts to wait, once
    // for the card's retry and once for the map's. Each has its own settings: the card's are set
    // on its adapter, the map's on the map.
    for (bool card : {true, false}) {
        SCOPED_TRACE(card ? "card retry" : "map retry");
        MapFixture m(kNumbers);
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        if (card) {
            SetInt(AdapterOf(m.Input(1)), ZEL_ADAPTER_PROP_RETRY, 1);
            SetInt(AdapterOf(m.Input(1)), ZEL_ADAPTER_PROP_RETRY_ATTEMPTS, 5);
            SetInt(AdapterOf(m.Input(1)), ZEL_ADAPTER_PROP_RETRY_INTERVAL, 30);
        } else {
            SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY, 1);
            SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_ATTEMPTS, 5);
            SetInt(m.map(), ZEL_MAP_PROP_MAP_RETRY_INTERVAL, 30);
        }
        ZELOBJ* map = m.map();
        Listen(map, ZEL_EVENT_RETRY);
        // Called from within the status method, so the abort arrives when the retry has been
        // announced. The handle is captured by value and does not refer to a local of the loop.
        g_at = [map](int) { zelMapAbort(map); };
        Outcome r = m.Run();
        g_at = nullptr;
        EXPECT_EQ(kAborted, r.code) << r.message;
        EXPECT_EQ("Map aborted", r.message);
        // One of the five retries allowed was announced; the abort ended the run before a second
        // one.
        EXPECT_EQ(1u, Events(ZEL_EVENT_RETRY));
    }
}

}  // namespace
}  // namespace runtest
