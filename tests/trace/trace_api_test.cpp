// Trace objects through the exported interface.
#include "trace_fixture.h"
#include "zel.h"

#include <pthread.h>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <thread>

namespace {

using TraceApi = TraceFolder;

// The va_list forms, reached as a host's own variadic wrapper reaches them.
void HostPrintfEx(ZELOBJ* trace, int level, const char* format, ...) ZEL_TRACE_FORMAT(3, 4);
// The caller of a va_list function starts and ends the list itself. This wrapper does so on behalf
// of the tests, which can then pass ordinary arguments and still exercise the va_list form.
void HostPrintfEx(ZELOBJ* trace, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zelTraceVPrintfEx(trace, level, format, args);
    va_end(args);
}

// An entry line is written at the current depth and then deepens it; an exit line first takes one
// level back and is then written, so both ends of a block line up. Here "inner" is entered at
// depth 1 and left at depth 1, and "outer" returns to 0.
TEST_F(TraceApi, EntryPlainAndExitLinesNestPerThread) {
    ZELOBJ* t = zelTraceCreate();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(zelTraceOpen(t, "t.log", ZEL_TRACE_MODE_NEW, 0), 1);
    zelTraceEntry(t, "outer");
    zelTracePrintf(t, "value %d", 5);
    zelTraceEntry(t, "inner");
    zelTraceExit(t, "inner", 0);
    zelTraceExit(t, "outer", 2);
    // This exit has no entry. The depth stays at 0 and does not go negative, as the plain line
    // after it shows.
    zelTraceExit(t, "extra", -1);
    zelTracePrintf(t, "after");
    ASSERT_EQ(zelTraceDestroy(t), 0);

    std::vector<std::string> lines = Lines("t.log");
    // The exit text depends on the sign of the code: 0 is OK, a positive one a warning, a negative
    // one an error.
    std::vector<std::string> expect = {
        "[outer]",
        "|\tvalue 5",
        "|\t[inner]",
        "|\t[inner] (rc = 0) OK",
        "[outer] (rc = 2) -- warning --",
        "[extra] (rc = -1) *** ERROR ***",
        "after",
    };
    // The sizes have to agree before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), expect.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Body(lines[i]), expect[i]) << i;
}

TEST_F(TraceApi, PrefixCarriesProcessAndThreadIds) {
    ZELOBJ* t = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_NEW, 0);
    zelTracePrintf(t, "x");
    zelTraceDestroy(t);
    char expect[64];
    // Each line starts with the process and thread ids, padded with zeros to at least three
    // digits, then a colon and a tab. A process id of 42 would be printed as 042, and longer ids
    // are not cut.
    snprintf(expect, sizeof expect, "<%03u-%03lu>:\tx", static_cast<unsigned>(zelProcessId()),
             static_cast<unsigned long>(zelThreadId()));
    EXPECT_EQ(Read("t.log"), std::string(expect) + "\n");
}

TEST_F(TraceApi, AnotherThreadStartsAtLevelZero) {
    ZELOBJ* t = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_NEW, 0);
    // This block stays open while the other thread writes, so the main thread is at depth 1 the
    // whole time.
    zelTraceEntry(t, "main");
    std::thread other([] {
        // The other thread has its own object on the same file, under another spelling of the
        // path. It must append, because opening in the new mode would remove the line already
        // written.
        ZELOBJ* mine = zelTraceCreateEx("./t.log", ZEL_TRACE_MODE_APPEND, 0);
        zelTracePrintf(mine, "other");
        zelTraceEntry(mine, "deeper");
        zelTracePrintf(mine, "other nested");
        zelTraceDestroy(mine);
    });
    // Joining before the next line fixes the order of the five lines, so that they can be checked
    // by index.
    other.join();
    zelTracePrintf(t, "main nested");
    zelTraceDestroy(t);
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Body(lines[1]), "other");
    EXPECT_EQ(Body(lines[2]), "[deeper]");
    EXPECT_EQ(Body(lines[3]), "|\tother nested");
    // The other thread never left "deeper", yet the main thread's line has a single bar: the
    // depths of the two threads do not mix.
    EXPECT_EQ(Body(lines[4]), "|\tmain nested");
}

// A line is written when its level is not above the level of the object. With level 2, a line of
// level 2 passes and one of level 3 does not. Entry and exit lines carry no level and are written
// in any case.
TEST_F(TraceApi, LevelsGateLinesAndDumpsButNotEntryAndExit) {
    ZELOBJ* t = zelTraceCreate();
    ASSERT_EQ(zelTraceOpen(t, "t.log", ZEL_TRACE_MODE_NEW, 2), 1);
    EXPECT_EQ(zelTraceCheckLevel(t, 2), 1);
    EXPECT_EQ(zelTraceCheckLevel(t, 3), 0);
    zelTracePrintfEx(t, 3, "hidden %d", 3);
    zelTraceWriteBinEx(t, 3, "abc", 3);
    zelTracePrintfEx(t, 2, "shown %d", 2);
    HostPrintfEx(t, 3, "hidden %s", "too");
    zelTraceEntry(t, "e");
    zelTraceExit(t, "e", 0);
    // Opening an object that is already open replaces its level; the append mode keeps the three
    // lines written so far.
    ASSERT_EQ(zelTraceOpen(t, "t.log", ZEL_TRACE_MODE_APPEND, 3), 1);
    EXPECT_EQ(zelTraceCheckLevel(t, 3), 1);
    zelTracePrintfEx(t, 3, "now shown");
    HostPrintfEx(t, 3, "and %s", "this");
    zelTraceDestroy(t);
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Body(lines[4]), "and this");
    EXPECT_EQ(Body(lines[0]), "shown 2");
    EXPECT_EQ(Body(lines[1]), "[e]");
    EXPECT_EQ(Body(lines[2]), "[e] (rc = 0) OK");
    EXPECT_EQ(Body(lines[3]), "now shown");
}

// A row shows the address, up to 16 bytes in hex in two groups of eight, and the same bytes as
// characters. Places past the end are filled with question marks, so the columns keep their width;
// bytes that cannot be printed appear as dots.
TEST_F(TraceApi, DumpRowsFollowTheLayout) {
    unsigned char three[] = {0x41, 0x0A, 0x42};
    unsigned char twenty[20];
    for (unsigned i = 0; i < sizeof twenty; ++i) twenty[i] = static_cast<unsigned char>('a' + i);
    // Position 17 is the second byte of the second row, which therefore reads "q.st" where "qrst"
    // would have been.
    twenty[17] = 0x01;
    ZELOBJ* t = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_NEW, 0);
    zelTraceWriteBin(t, three, sizeof three);
    zelTraceWriteBin(t, twenty, sizeof twenty);
    // A length of 0 still gives a row holding just the address, while a null pointer gives none.
    // Together with one row for three bytes and two rows for twenty, that makes four lines.
    zelTraceWriteBin(t, twenty, 0);
    zelTraceWriteBin(t, nullptr, 4);
    zelTraceDestroy(t);

    // The expected address is made with the same %p format, as its look depends on the platform.
    auto at = [](const void* p) {
        char buf[32];
        snprintf(buf, sizeof buf, "%p  ", p);
        return std::string(buf);
    };
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Body(lines[0]), at(three) + "41 0A 42 ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??  A.B????? ????????");
    EXPECT_EQ(Body(lines[1]),
              at(twenty) + "61 62 63 64 65 66 67 68  69 6A 6B 6C 6D 6E 6F 70  abcdefgh ijklmnop");
    EXPECT_EQ(Body(lines[2]), at(twenty + 16) + "71 01 73 74 ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??  q.st???? ????????");
    EXPECT_EQ(Body(lines[3]), at(twenty));
}

TEST_F(TraceApi, DeferredOpenCreatesTheFileOnFirstLine) {
    // This form only notes the request. Both lines below are above the level of 1, so the file is
    // never opened, and the check after them finds none.
    ZELOBJ* quiet = zelTraceCreateEx("never.log", ZEL_TRACE_MODE_NEW, 1);
    zelTracePrintfEx(quiet, 2, "below the level");
    zelTraceWriteBinEx(quiet, 2, "x", 1);
    zelTraceDestroy(quiet);
    EXPECT_FALSE(Exists("never.log"));

    ZELOBJ* t = zelTraceCreateEx("later.log", ZEL_TRACE_MODE_NEW, 0);
    EXPECT_FALSE(Exists("later.log"));
    zelTraceEntry(t, "first");
    EXPECT_TRUE(Exists("later.log"));
    // Closed again, the request reopens it on the next line (appending).
    zelTraceClose(t);
    // The noted request still has the new mode, so reopening empties the file: "first" is gone and
    // "second" is the one line left.
    zelTracePrintf(t, "second");
    zelTraceDestroy(t);
    std::vector<std::string> lines = Lines("later.log");
    ASSERT_EQ(lines.size(), 1u) << "mode 0 of the request starts the file anew";
    EXPECT_EQ(Body(lines[0]), "second");
}

TEST_F(TraceApi, UnopenablePathGivesZeroAndWritesNothing) {
    ZELOBJ* t = zelTraceCreate();
    // A failed open gives 0 and leaves a usable object. Later lines go nowhere, and the object
    // still has to be destroyed, which succeeds.
    EXPECT_EQ(zelTraceOpen(t, "missing/dir/t.log", ZEL_TRACE_MODE_NEW, 0), 0);
    zelTracePrintf(t, "nowhere");
    zelTraceEntry(t, "nowhere");
    EXPECT_EQ(zelTraceDestroy(t), 0);
    // 3000 characters are far more than a file name may have on the usual file systems, so this
    // open has to fail cleanly too.
    std::string longName(3000, 'a');
    ZELOBJ* l = zelTraceCreate();
    EXPECT_EQ(zelTraceOpen(l, longName.c_str(), ZEL_TRACE_MODE_NEW, 0), 0);
    zelTraceDestroy(l);
}

// Three objects reach one file through different spellings. The mode of each open acts on the file
// as a whole, so a later open can remove lines that another object wrote.
TEST_F(TraceApi, SecondOpenWithModeZeroEmptiesTheSharedFile) {
    ZELOBJ* a = zelTraceCreate();
    ZELOBJ* b = zelTraceCreate();
    ZELOBJ* c = zelTraceCreate();
    ASSERT_EQ(zelTraceOpen(a, "t.log", ZEL_TRACE_MODE_NEW, 0), 1);
    zelTracePrintf(a, "one");
    ASSERT_EQ(zelTraceOpen(b, "./t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    zelTracePrintf(b, "two");
    // Both objects are still open when the file is read, so a line has to be in the file as soon
    // as the call returns and cannot wait for the close.
    EXPECT_EQ(Lines("t.log").size(), 2u) << "mode 1 keeps what is there";
    ASSERT_EQ(zelTraceOpen(c, "sub/../t.log", ZEL_TRACE_MODE_NEW, 0), 1);
    // The line comes from the first object, which was open before the file was emptied. It must
    // land at the new start of the file and not at the old offset.
    zelTracePrintf(a, "three");
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 1u) << "mode 0 starts the shared file anew";
    EXPECT_EQ(Body(lines[0]), "three");
    zelTraceDestroy(a);
    zelTraceDestroy(b);
    zelTraceDestroy(c);
}

TEST_F(TraceApi, EmptyPathWritesToStandardOutputAndNeverClosesIt) {
    testing::internal::CaptureStdout();
    ZELOBJ* t = zelTraceCreate();
    ASSERT_EQ(zelTraceOpen(t, "", ZEL_TRACE_MODE_NEW, 0), 1);
    zelTracePrintf(t, "to stdout");
    zelTraceDestroy(t);
    // A null path means the same as an empty one, here through the deferred form.
    ZELOBJ* u = zelTraceCreateEx(nullptr, ZEL_TRACE_MODE_NEW, 0);
    zelTracePrintf(u, "again");
    zelTraceDestroy(u);
    std::string out = testing::internal::GetCapturedStdout();
    // The search begins at the colon, since the ids in front of it change from run to run.
    EXPECT_NE(out.find(":\tto stdout\n"), std::string::npos);
    EXPECT_NE(out.find(":\tagain\n"), std::string::npos);
    EXPECT_NE(fputs("", stdout), EOF) << "the standard output is still open";
}

TEST_F(TraceApi, BadHandlesAreIgnored) {
    // Destroying a null handle reports an error code, whereas the opening and level checks below
    // answer 0, the same as for a plain "no".
    EXPECT_EQ(zelTraceDestroy(nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelTraceOpen(nullptr, "t.log", 0, 0), 0);
    EXPECT_EQ(zelTraceCheckLevel(nullptr, 0), 0);
    zelTraceClose(nullptr);
    zelTraceEntry(nullptr, "x");
    zelTraceExit(nullptr, "x", 0);
    zelTracePrintf(nullptr, "x");
    zelTracePrintfEx(nullptr, 0, "x");
    zelTraceWriteBin(nullptr, "x", 1);
    zelTraceWriteBinEx(nullptr, 0, "x", 1);
    // Null texts write nothing either.
    ZELOBJ* t = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_NEW, 0);
    zelTraceEntry(t, nullptr);
    zelTraceExit(t, nullptr, 0);
    zelTracePrintf(t, nullptr);
    zelTraceDestroy(t);
    EXPECT_FALSE(Exists("t.log"));
    const char* function = nullptr;
    // Arguments that are not wanted may be null. The empty function name shows that the bad
    // handles above recorded no error.
    zelGetLastError(nullptr, &function, nullptr);
    EXPECT_STREQ(function, "") << "the last error is not touched";
}

TEST_F(TraceApi, LongLinesAreWrittenWhole) {
    // The text is long enough to overrun a small fixed buffer, and the number formatted after it
    // shows that the end of the line is not lost.
    std::string big(5000, 'z');
    ZELOBJ* t = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_NEW, 0);
    zelTracePrintf(t, "%s|%d", big.c_str(), 7);
    zelTraceDestroy(t);
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Body(lines[0]), big + "|7");
}

// Eight threads, each with its own object on its own relative path to the
// same file, write thousands of lines at once: every line arrives whole.
TEST_F(TraceApi, ManyThreadsNeverInterleaveWithinALine) {
    // Eight spellings of one file, one for each thread, so the array must have at least kThreads
    // entries. All of them have to lead to the same shared file, or lines could be torn.
    const char* paths[] = {"t.log",          "./t.log",       "sub/../t.log", "./sub/../t.log",
                           "sub/./../t.log", "sub//../t.log", ".//t.log",     "sub/.././t.log"};
    const int kThreads = 8, kLines = 4000;
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The thread number is copied because the loop goes on changing it. The rest is used by
        // reference, which is sound because the threads are joined before those variables go out
        // of scope.
        threads.emplace_back([&, i] {
            ZELOBJ* t = zelTraceCreate();
            // The result is only counted here and asserted after the join, when all threads have
            // finished.
            if (zelTraceOpen(t, paths[i], ZEL_TRACE_MODE_APPEND, 0) == 1) ++opened;
            for (int n = 0; n < kLines; ++n) {
                if (n % 100 == 0) {
                    zelTraceEntry(t, "block");
                    zelTracePrintf(t, "thread %d line %d %s", i, n, "0123456789abcdefghijklmnopqrstuvwxyz");
                    zelTraceExit(t, "block", 0);
                } else {
                    zelTracePrintf(t, "thread %d line %d %s", i, n, "0123456789abcdefghijklmnopqrstuvwxyz");
                }
            }
            zelTraceDestroy(t);
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(opened.load(), kThreads);

    std::map<int, int> next;  // per thread: the line number expected next
    int plain = 0;
    const std::string tail = " 0123456789abcdefghijklmnopqrstuvwxyz";
    for (const std::string& raw : Lines("t.log")) {
        std::string body = Body(raw);
        bool nested = body.compare(0, 2, "|\t") == 0;
        if (nested) body.erase(0, 2);
        int thread = -1, n = -1, used = 0;
        // %n stores how many characters were read and is not counted in the result, so a full
        // match gives 2. The rest from there on must equal the tail exactly; a line that was cut
        // or joined with another fails this test.
        if (sscanf(body.c_str(), "thread %d line %d%n", &thread, &n, &used) == 2 && body.substr(used) == tail) {
            ASSERT_TRUE(thread >= 0 && thread < kThreads) << raw;
            // Lines of different threads may come in any order, but those of one thread must keep
            // the order in which they were written. The map starts each thread at 0.
            EXPECT_EQ(n, next[thread]) << raw;
            EXPECT_EQ(nested, n % 100 == 0) << "nested only inside its own thread's block: " << raw;
            next[thread] = n + 1;
            ++plain;
        } else {
            // Whatever is not a numbered line must be the start or the end of a block at depth 0.
            EXPECT_TRUE(!nested && (body == "[block]" || body == "[block] (rc = 0) OK")) << "broken line: " << raw;
        }
    }
    // 8 threads with 4000 lines each give 32000. Without this total, lost lines at the end of a
    // thread would go unnoticed.
    EXPECT_EQ(plain, kThreads * kLines);
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(next[i], kLines);
}

// After log rotation (the file renamed away), a new open of the same path
// writes to a new file there, while the older object keeps the renamed one.
TEST_F(TraceApi, ARotatedFileIsNotSharedWithANewOpen) {
    ZELOBJ* old = zelTraceCreate();
    ASSERT_EQ(zelTraceOpen(old, "t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    zelTracePrintf(old, "before");
    // The rename changes only the name; the object that is already open goes on writing to the
    // same file under its new name.
    ASSERT_EQ(rename("t.log", "t.log.1"), 0);
    ZELOBJ* fresh = zelTraceCreate();
    // The path is the same text as before but no longer leads to the same file, so sharing cannot
    // be decided by the path alone.
    ASSERT_EQ(zelTraceOpen(fresh, "t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    zelTracePrintf(fresh, "new");
    zelTracePrintf(old, "still old");
    // A third object shares the new file.
    ZELOBJ* third = zelTraceCreateEx("t.log", ZEL_TRACE_MODE_APPEND, 0);
    zelTracePrintf(third, "third");
    std::vector<std::string> now, rotated;
    for (const std::string& line : Lines("t.log")) now.push_back(Body(line));
    for (const std::string& line : Lines("t.log.1")) rotated.push_back(Body(line));
    EXPECT_EQ(now, (std::vector<std::string>{"new", "third"}));
    EXPECT_EQ(rotated, (std::vector<std::string>{"before", "still old"}));
    EXPECT_EQ(zelTraceDestroy(old), 0);
    EXPECT_EQ(zelTraceDestroy(fresh), 0);
    EXPECT_EQ(zelTraceDestroy(third), 0);
}

// Open trace files take none of the process's thread-local keys: with more
// of them open than there are keys, the host still gets its own slots, and
// nesting still counts per file.
TEST_F(TraceApi, OpenFilesLeaveThreadLocalKeysToTheHost) {
    // Linux with glibc allows 1024 thread-local keys in a process, so one key for each open file
    // would run out before the last of these files.
    const int kFiles = 1100;
    std::vector<ZELOBJ*> traces;
    for (int i = 0; i < kFiles; ++i) {
        ZELOBJ* t = zelTraceCreate();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(zelTraceOpen(t, ("f" + std::to_string(i) + ".log").c_str(), ZEL_TRACE_MODE_NEW, 0), 1);
        traces.push_back(t);
    }
    // The slot is requested while all the files are open, which is the moment when the keys would
    // be used up.
    ZELTLS slot = zelTlsCreate(nullptr);
    EXPECT_NE(slot, nullptr);
    zelTlsDestroy(slot);
    // The block is opened in the first file only. The line to the last file comes from the same
    // thread while the block is open and must not be indented, so the depth belongs to a thread
    // and a file together.
    zelTraceEntry(traces[0], "block");
    zelTracePrintf(traces[0], "inside");
    zelTracePrintf(traces[kFiles - 1], "elsewhere");
    zelTraceExit(traces[0], "block", 0);
    zelTracePrintf(traces[0], "after");
    for (ZELOBJ* t : traces) EXPECT_EQ(zelTraceDestroy(t), 0);
    std::vector<std::string> first, last;
    for (const std::string& line : Lines("f0.log")) first.push_back(Body(line));
    std::string lastName = "f" + std::to_string(kFiles - 1) + ".log";
    for (const std::string& line : Lines(lastName.c_str())) last.push_back(Body(line));
    EXPECT_EQ(first, (std::vector<std::string>{"[block]", "|\tinside", "[block] (rc = 0) OK", "after"}));
    EXPECT_EQ(last, (std::vector<std::string>{"elsewhere"}));
}

}  // namespace
