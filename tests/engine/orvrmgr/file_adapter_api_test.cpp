// The built-in FILE adapter, driven through libzel as the engine drives it,
// on real files.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/orvrmgr/adapter_card.h"
#include "orvrmgr/orvrmgr.h"
#include "support/files.h"

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new ZelEngineEnvironment);

namespace {

using Card = ZelAdapterCard;

// Byte i is 'a' plus (7i + i/251) mod 26. The first term alone repeats every 26 bytes. The second
// shifts it by one letter at each multiple of 251, so byte 251 is 'q' where 7i alone would give
// 'p', and the whole pattern repeats only after 26 * 251 = 6526 bytes. A lost, doubled or
// misplaced burst therefore shows when the bytes are compared.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Names in `dir` that start with '.' (the adapter's temporary files).
std::vector<std::string> HiddenFiles(const std::string& dir) {
    // A directory that cannot be opened gives the same empty list as one without hidden files.
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n[0] == '.') out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// Masking with 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits.
// A path that stat cannot reach gives 0, which none of the modes expected below equals.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Makes one FILE call fail with an errno value, from its n-th use on.
struct Injection {
    // The call table takes plain function pointers with no context argument, so the error values
    // have to be static. Zero passes the call on to the system; another value fails each use of
    // that call until a test sets it back to zero.
    static std::atomic<int> writeErrno, fsyncErrno, renameErrno, openErrno, preadErrno;
    static ssize_t Write(int fd, const void* b, size_t n) {
        if (int e = writeErrno.load()) {
            errno = e;
            return -1;
        }
        return ::write(fd, b, n);
    }
    static int Fsync(int fd) {
        if (int e = fsyncErrno.load()) {
            errno = e;
            return -1;
        }
        return ::fsync(fd);
    }
    static int Rename(const char* a, const char* b) {
        if (int e = renameErrno.load()) {
            errno = e;
            return -1;
        }
        return ::rename(a, b);
    }
    static int Open(const char* p, int f, mode_t m) {
        if (int e = openErrno.load()) {
            errno = e;
            return -1;
        }
        return ::open(p, f, m);
    }
    static ssize_t Pread(int fd, void* b, size_t n, off_t o) {
        if (int e = preadErrno.load()) {
            errno = e;
            return -1;
        }
        return ::pread(fd, b, n, o);
    }
    // Installs the hooks for the whole process. The tests declare the Injection before their Card,
    // so the Card is destroyed first and still runs through these hooks while it cleans up.
    Injection() {
        // The braces zero the table, so an entry that is not assigned stays null.
        ZEL_RM_FILE_CALLS calls{};
        calls.size = sizeof calls;
        calls.write = Write;
        calls.fsync = Fsync;
        calls.rename = Rename;
        calls.open = Open;
        calls.pread = Pread;
        RMSetFileCalls(&calls);
    }
    // The error values are static and outlive the object. Clearing them here keeps one block's
    // failure out of the next Injection.
    ~Injection() {
        writeErrno = fsyncErrno = renameErrno = openErrno = preadErrno = 0;
        RMSetFileCalls(nullptr);
    }
};
std::atomic<int> Injection::writeErrno{0}, Injection::fsyncErrno{0}, Injection::renameErrno{0},
    Injection::openErrno{0}, Injection::preadErrno{0};

// Each case is one file size and one FetchUnit. The codes of the successive Gets, the joined bytes
// and the burst sizes are checked, then a second transaction on the same card has to deliver the
// same data again.
TEST(FileAdapterInput, BurstsFollowFetchUnitAndEndWithAllData) {
    ZelScratchDir dir;
    const std::string path = dir / "in.txt";
    const int kAll = static_cast<int>(ZEL_FETCH_UNIT_ALL);
    const size_t kDefault = ZEL_FILE_DEFAULT_FETCH_UNIT;
    struct Case {
        size_t size;
        int fetchUnit;
        // One code for each Get: 0 while more data follows, 2 with the burst that holds the last
        // byte, 1 when there is nothing to read. 20 bytes in units of 7 arrive as 7, 7 and 6,
        // hence 0, 0, 2. 21 bytes end exactly on the third burst, which must already say 2 and not
        // leave the end to an empty fourth Get.
        std::vector<int> results;
        size_t burst;  // the size of every burst but the last
    } cases[] = {
        {20, 7, {0, 0, 2}, 7},                          // last burst shorter
        {21, 7, {0, 0, 2}, 7},                          // exact multiple: the third burst is the last
        {20, kAll, {2}, 20},                            // everything at once, on request
        {20, 0, {2}, 20},                               // the default burst, larger than the file
        {20, 100, {2}, 20},                             // unit larger than the file
        {0, 0, {1}, 0},                                 // nothing: "No data was found"
        {0, kAll, {1}, 0},
        {3 * (1 << 20) + 5, kAll, {2}, 0},              // several stream pages in one burst
        {3 * (1 << 20) + 5, 1 << 20, {0, 0, 0, 2}, 1 << 20},
        {3 * kDefault + 5, 0, {0, 0, 0, 2}, kDefault},  // 0: bounded default bursts
        {2 * kDefault, 0, {0, 2}, kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", FetchUnit " + std::to_string(c.fetchUnit));
        const std::string data = Pattern(c.size);
        ZelWriteFile(path, data);
        Card card("FILE", true, "path=" + path);
        ASSERT_EQ(0, card.status());
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, c.fetchUnit);
        ASSERT_EQ(0, card.Validate());
        ASSERT_EQ(0, card.Begin());
        Card::Bursts b = card.ReadAll();
        EXPECT_EQ(c.results, b.results);
        // Compared inside EXPECT_TRUE, so a mismatch in a case of several MiB does not print both
        // strings.
        EXPECT_TRUE(b.All() == data);
        // Written as i + 1 < size because size() - 1 would wrap around on an empty list. A run of
        // a single burst compares nothing here, so the burst value of such a case has no effect.
        for (size_t i = 0; i + 1 < b.data.size(); ++i) EXPECT_EQ(c.burst, b.data[i].size());
        EXPECT_EQ(1, card.Get()) << "a Get after the last part finds nothing";
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        // A second run reads the file again.
        ASSERT_EQ(0, card.Begin());
        EXPECT_TRUE(card.ReadAll().All() == data);
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
}

// Covers both ends of an input failure: errors of the open, which surface at Begin, and errors of
// a read, which surface at Get. Each time ProviderCode has to hold the errno value and ProviderMsg
// the path followed by the system's text for it.
TEST(FileAdapterInput, FailuresNameThePathAndTheReason) {
    ZelScratchDir dir;
    const std::string missing = dir / "missing.csv";
    {
        Card card("FILE", true, "path=" + missing);
        EXPECT_EQ(0, card.Validate()) << "validation checks the command line, not the file";
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(ENOENT, card.ProviderCode());
        EXPECT_EQ(missing + ": No such file or directory", card.ProviderMsg());
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Get()) << "a Get without a transaction opens the file too";
    }
    {
        // A plain read-only open of a directory succeeds on Linux, so reporting EISDIR at Begin
        // takes more than passing on the result of such an open.
        Card card("FILE", true, "path=" + dir.path());
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(EISDIR, card.ProviderCode());
        EXPECT_EQ(dir.path() + ": Is a directory", card.ProviderMsg());
    }
    const std::string locked = dir / "locked.csv";
    ZelWriteFile(locked, "secret\n");
    // Root may read a file of mode 0, so the real permission failure shows only for other users.
    // The injected EACCES further down covers the same message for everyone.
    if (geteuid() != 0) {
        chmod(locked.c_str(), 0);
        Card card("FILE", true, "path=" + locked);
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(EACCES, card.ProviderCode());
        EXPECT_EQ(locked + ": Permission denied", card.ProviderMsg());
        // The last block reads this same file for real, so its mode has to be readable again.
        chmod(locked.c_str(), 0600);
    }
    {
        Injection inject;
        Injection::openErrno = EACCES;
        Card card("FILE", true, "path=" + locked);
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(locked + ": Permission denied", card.ProviderMsg());
    }
    {
        Injection inject;
        Card card("FILE", true, "path=" + locked);
        ASSERT_EQ(0, card.Begin());
        // Set after Begin, so that the transaction starts normally and the Get is the call that
        // meets the error.
        Injection::preadErrno = EIO;
        EXPECT_EQ(ZEL_E_FILE_READ, card.Get());
        EXPECT_EQ(EIO, card.ProviderCode());
        EXPECT_EQ(locked + ": Input/output error", card.ProviderMsg());
        // 99 is a value the call has to overwrite; a size that was never written would not pass
        // for 0.
        unsigned size = 99;
        zelStreamGetSize(card.InputStream(), &size);
        EXPECT_EQ(0u, size) << "a failed Get appends nothing";
        // The same burst can be asked again.
        Injection::preadErrno = 0;
        // The retry has to return the whole file, which shows that the failed Get did not move the
        // read position.
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        EXPECT_EQ("secret\n", card.TakeInput());
        EXPECT_EQ("", card.ProviderMsg()) << "the detail is cleared by the next call";
    }
}

// The first Get takes bytes 0 to 29 of 100. The file is then cut to 45 bytes, so the second burst,
// bytes 30 to 59, has only 15 left. The Get has to fail rather than hand over those 15 as if they
// were the regular end of the data.
TEST(FileAdapterInput, AFileThatShrinksWhileReadIsAFailure) {
    ZelScratchDir dir;
    const std::string path = dir / "shrinking.log";
    ZelWriteFile(path, Pattern(100));
    Card card("FILE", true, "path=" + path);
    card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 30);
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.Get());
    // Empties the input stream, so that the size checked below counts only what the second Get
    // appended.
    card.TakeInput();
    ASSERT_EQ(0, truncate(path.c_str(), 45));
    EXPECT_EQ(ZEL_E_EOF, card.Get());
    EXPECT_EQ(path + ": the file shrank to 45 bytes while it was read (it had 100 bytes)", card.ProviderMsg());
    unsigned size = 99;
    zelStreamGetSize(card.InputStream(), &size);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
}

// The rollback runs first and must leave the file, although all of its data was read; only the
// commit may remove it.
TEST(FileAdapterInput, OnSuccessDeleteRemovesTheSourceAfterACommit) {
    ZelScratchDir dir;
    const std::string path = dir / "consumed.txt";
    for (int outcome : {ZEL_TX_ROLLBACK, ZEL_TX_COMMIT}) {
        ZelWriteFile(path, "data\n");
        Card card("FILE", true, "path=" + path);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_DELETE);
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        EXPECT_EQ(0, card.End(outcome));
        // True is expected for the rollback, where the file stays, and false for the commit.
        EXPECT_EQ(outcome == ZEL_TX_ROLLBACK, ZelFileExists(path));
    }
}

TEST(FileAdapterOutput, ATargetChangesOnlyAtTheCommit) {
    ZelScratchDir dir;
    const std::string path = dir / "out.csv";
    // The umask decides the mode of a newly made file. Fixing it at 022 turns 0666 into 0644,
    // whatever the environment of the test run has set.
    mode_t old = umask(022);
    for (int outcome : {ZEL_TX_COMMIT, ZEL_TX_ROLLBACK}) {
        SCOPED_TRACE(outcome);
        ZelWriteFile(path, "old content\n");
        // 0640 differs from the temporary file's 0600 and from the 0644 of a new file, so the mode
        // found at the end tells which file's mode was used.
        chmod(path.c_str(), 0640);
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.status());
        ASSERT_EQ(0, card.Validate());
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("a,b\n"));
        ASSERT_EQ(0, card.PutText("c,d\n"));
        // Until the commit the target is untouched; the run's bytes wait in
        // an owner-only temporary file beside it.
        EXPECT_EQ("old content\n", ZelReadFile(path));
        std::vector<std::string> temps = HiddenFiles(dir.path());
        ASSERT_EQ(1u, temps.size());
        // rfind with position 0 can match only at the start, so a result of 0 means the name
        // begins with this prefix.
        EXPECT_EQ(0u, temps[0].rfind(".out.csv.zel-", 0));
        EXPECT_EQ(0600u, ModeOf(dir / temps[0]));
        EXPECT_EQ("a,b\nc,d\n", ZelReadFile(dir / temps[0]));
        EXPECT_EQ(0, card.End(outcome));
        EXPECT_EQ(outcome == ZEL_TX_COMMIT ? "a,b\nc,d\n" : "old content\n", ZelReadFile(path));
        // A commit gives the target the mode of a new file, 0666 less the umask, and not the 0640
        // of the file it replaces. After a rollback the old file still has its own mode.
        EXPECT_EQ(outcome == ZEL_TX_COMMIT ? 0644u : 0640u, ModeOf(path));
        EXPECT_TRUE(HiddenFiles(dir.path()).empty());
    }
    umask(old);
}

// No End is called. The closing brace destroys the card with its transaction open, and that alone
// has to drop the temporary file and leave the target.
TEST(FileAdapterOutput, AnAdapterDestroyedInsideATransactionRollsBack) {
    ZelScratchDir dir;
    const std::string path = dir / "out.txt";
    ZelWriteFile(path, "keep me\n");
    {
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("half a run\n"));
    }
    EXPECT_EQ("keep me\n", ZelReadFile(path));
    EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

// Appending uses no temporary file, so a rollback has to undo by length: the file goes back to the
// size it had at Begin.
TEST(FileAdapterOutput, AppendAddsAndARollBackCutsBack) {
    ZelScratchDir dir;
    const std::string path = dir / "log.txt";
    ZelWriteFile(path, "abc");
    {
        Card card("FILE", false, "path=" + path + " append=yes");
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("def"));
        EXPECT_EQ("abcdef", ZelReadFile(path)) << "appending writes in place";
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ("abcdef", ZelReadFile(path));
        // The second transaction starts at 6 bytes, after the committed "abcdef". Its rollback has
        // to undo both Puts, from 12 bytes back to 6, and not return to the 3 bytes that the card
        // first found.
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("ghi"));
        ASSERT_EQ(0, card.PutText("jkl"));
        EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
        EXPECT_EQ("abcdef", ZelReadFile(path));
    }
    // A file that the run created is removed by the roll back.
    const std::string fresh = dir / "fresh.txt";
    Card card("FILE", false, "path=" + fresh + " append=yes");
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("x"));
    EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
    EXPECT_FALSE(ZelFileExists(fresh));
    EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

// Each case starts from a fresh target, makes one transaction with or without a Put, and checks
// what is left. OnSuccess decides what a commit does and OnFailure what a rollback does, so with
// ZEL_ON_FAILURE_COMMIT a rollback still publishes the output.
TEST(FileAdapterOutput, OnSuccessAndOnFailureChooseWhatStays) {
    ZelScratchDir dir;
    const std::string path = dir / "t.txt";
    struct Case {
        int onSuccess, onFailure, outcome;
        // Without a Put the settings part ways: KEEP turns an existing "old" into an empty file,
        // while CREATE_ON_CONTENT leaves it alone and creates nothing where there was no target.
        bool put;
        const char* expected;  // null: the target does not exist
        // Whether the target is there with the content "old" before the transaction begins.
        bool existed;
    } cases[] = {
        {ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, true, "new", true},
        {ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, false, "", true},
        {ZEL_ON_SUCCESS_CREATE, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, false, "", false},
        {ZEL_ON_SUCCESS_CREATE_ON_CONTENT, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, false, "old", true},
        {ZEL_ON_SUCCESS_CREATE_ON_CONTENT, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, false, nullptr, false},
        {ZEL_ON_SUCCESS_CREATE_ON_CONTENT, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, true, "new", true},
        {ZEL_ON_SUCCESS_DELETE, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_COMMIT, true, "old", true},
        {ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_COMMIT, ZEL_TX_ROLLBACK, true, "new", true},
        {ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_ROLLBACK, true, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("OnSuccess " + std::to_string(c.onSuccess) + " OnFailure " + std::to_string(c.onFailure) +
                     " outcome " + std::to_string(c.outcome) + (c.put ? " put" : " no put") +
                     (c.existed ? " existed" : ""));
        // Removes what the case before left behind. The result is ignored because there may be no
        // file.
        unlink(path.c_str());
        if (c.existed) ZelWriteFile(path, "old");
        Card card("FILE", false, "path=" + path);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, c.onSuccess);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_FAILURE, c.onFailure);
        ASSERT_EQ(0, card.Begin());
        if (c.put) {
            ASSERT_EQ(0, card.PutText("new"));
        }
        EXPECT_EQ(0, card.End(c.outcome));
        if (c.expected) {
            EXPECT_EQ(c.expected, ZelReadFile(path));
        } else {
            EXPECT_FALSE(ZelFileExists(path));
        }
        EXPECT_TRUE(HiddenFiles(dir.path()).empty());
    }
}

// The missing folders have to be noticed at Begin, before any data is put. With mkdirs=yes both
// levels, a and b, are made.
TEST(FileAdapterOutput, MissingFoldersAreAFailureUnlessMkdirs) {
    ZelScratchDir dir;
    const std::string path = dir / "a/b/out.txt";
    {
        Card card("FILE", false, "path=" + path);
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(ENOENT, card.ProviderCode());
        // Only the start of the hint is compared, so the wording after mkdirs=yes can change
        // without breaking this test.
        EXPECT_NE(std::string::npos, card.ProviderMsg().find("No such file or directory (mkdirs=yes"))
            << card.ProviderMsg();
    }
    Card card("FILE", false, "path=" + path + " mkdirs=yes");
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("deep"));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    EXPECT_EQ("deep", ZelReadFile(path));
}

// Both refusals have to come at Begin, so that a run does not produce its output before it learns
// that the target cannot be replaced.
TEST(FileAdapterOutput, ADirectoryOrAWriteProtectedFileIsRefused) {
    ZelScratchDir dir;
    {
        Card card("FILE", false, "path=" + dir.path());
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(dir.path() + ": Is a directory", card.ProviderMsg());
    }
    // GTEST_SKIP returns from the test, so it stands after the directory check, which holds for
    // root too.
    if (geteuid() == 0) GTEST_SKIP() << "write protection does not bind root";
    const std::string path = dir / "ro.txt";
    ZelWriteFile(path, "protected");
    // Renaming over a file needs write permission on the folder, not on the file. The temporary
    // file and rename alone would replace this one without complaint, so the adapter has to check
    // the target's own permission.
    chmod(path.c_str(), 0444);
    Card card("FILE", false, "path=" + path);
    EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
    EXPECT_EQ(path + ": Permission denied", card.ProviderMsg());
    EXPECT_EQ("protected", ZelReadFile(path));
}

// A rename onto a link replaces the link itself. The output has to go to the file the link leads
// to, or real.txt would keep "before" and link.txt would become a regular file.
TEST(FileAdapterOutput, ASymbolicLinkAtTheTargetKeepsPointingAtTheFile) {
    ZelScratchDir dir;
    const std::string real = dir / "real.txt";
    const std::string link = dir / "link.txt";
    ZelWriteFile(real, "before");
    ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
    Card card("FILE", false, "path=" + link);
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("after"));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("after", ZelReadFile(real));
}

TEST(FileAdapterOutput, FailedWritesAndCommitsLeaveTheTargetAsItWas) {
    ZelScratchDir dir;
    const std::string path = dir / "target.txt";
    {
        // A failed Put leaves the file as before it, so that it can be
        // repeated without doubling bytes.
        ZelWriteFile(path, "old");
        Injection inject;
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("one,"));
        Injection::writeErrno = ENOSPC;
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("two,"));
        EXPECT_EQ(ENOSPC, card.ProviderCode());
        EXPECT_EQ(path + ": No space left on device", card.ProviderMsg());
        Injection::writeErrno = 0;
        // Put without a text sends what the output stream still holds. The failed call left "two,"
        // there, so the retry needs no new data, and the file ends as "one,two," with neither part
        // lost or doubled.
        ASSERT_EQ(0, card.Put());
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ("one,two,", ZelReadFile(path));
    }
    // Pass 0 fails the fsync and pass 1 the rename, the two steps of a commit that can fail after
    // all data is written.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "rename" : "fsync");
        ZelWriteFile(path, "old");
        Injection inject;
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("new"));
        (which ? Injection::renameErrno : Injection::fsyncErrno) = EIO;
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ(path + ": Input/output error", card.ProviderMsg());
        EXPECT_EQ("old", ZelReadFile(path));
        // Checked while the card still exists, so it is the failed End that has to remove the
        // temporary file, not the card's destructor.
        EXPECT_TRUE(HiddenFiles(dir.path()).empty());
    }
    {
        // Appending: a failed Put cuts the file back to where it stood.
        ZelWriteFile(path, "old");
        Injection inject;
        Card card("FILE", false, "path=" + path + " append=yes");
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("+1"));
        Injection::writeErrno = EIO;
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("+2"));
        // Only the failed Put is undone here; "+1" belongs to the open transaction and stays until
        // the rollback below removes it as well.
        EXPECT_EQ("old+1", ZelReadFile(path));
        Injection::writeErrno = 0;
        EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
        EXPECT_EQ("old", ZelReadFile(path));
    }
}

// A full disk, made by a file-size limit in a child process.
TEST(FileAdapterOutput, AFullDiskIsReportedAndTheOldFileSurvives) {
    ZelScratchDir dir;
    const std::string path = dir / "big.bin";
    ZelWriteFile(path, "previous");
    // The size limit and the signal setting hold for a whole process, and an unprivileged process
    // cannot raise a hard limit again. The child takes both with it when it ends.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process that writes past the limit. When it is ignored, the
        // write fails with EFBIG, which is the error the adapter has to report.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 1 MiB for any one file, and the Put below asks for 3 MiB.
        struct rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        // A failed expectation in the child would not reach the parent's test result, so the exit
        // status carries the first step that went wrong, 10 for Begin up to 14 for End. Once code
        // is set, the later steps are skipped.
        int code = 0;
        {
            Card card("FILE", false, "path=" + path);
            if (card.Begin() != 0) code = 10;
            if (!code && card.PutText(Pattern(3 << 20)) != ZEL_E_FILE_WRITE) code = 11;
            if (!code && card.ProviderCode() != EFBIG) code = 12;
            if (!code && card.ProviderMsg() != path + ": File too large") code = 13;
            if (!code && card.End(ZEL_TX_ROLLBACK) != 0) code = 14;
        }
        // _exit leaves without running destructors or exit handlers, so the child does not go on
        // with the test program's own shutdown. The card's block is closed before it for that
        // reason.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal has no exit status, so this has to hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("previous", ZelReadFile(path));
    EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

TEST(FileAdapterOutput, BigOutputStreamsAreWrittenWhole) {
    ZelScratchDir dir;
    const std::string path = dir / "big.out";
    // Declared outside the card's block, so the folder for spilled streams outlives the card that
    // uses it.
    ZelScratchDir spill;
    // Small stream limit: the output stream spills to its file part.
    ASSERT_EQ(0, zelSetGlobalStreamSettings(1 << 20, spill.path().c_str()));
    {
        Card card("FILE", false, "path=" + path + " sync=no");
        ASSERT_EQ(0, card.Begin());
        // 70 MiB and 3 bytes, 73,400,323 in all: far above the 1 MiB stream limit and no multiple
        // of a power-of-two block, so the last piece copied is a partial one.
        const std::string data = Pattern((70u << 20) + 3);
        ASSERT_EQ(0, card.PutText(data));
        ASSERT_EQ(0, card.PutText("tail"));
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_TRUE(ZelReadFile(path) == data + "tail");
    }
    // The stream settings are global, so the small limit must not stay in force for the tests that
    // run later in this process.
    ASSERT_EQ(0, zelSetGlobalStreamSettings(500u << 20, ""));
}

TEST(FileAdapterProtocol, CommandLinesAndCallOrderAreChecked) {
    struct Case {
        bool input;
        const char* commandLine;
        // Positions in the messages count from 1. In path="a b the opening quote is character 6,
        // and in path=a path=b the second key starts at character 8.
        const char* message;
    } cases[] = {
        {true, "", "FILE: the command line needs path=..."},
        {true, "path=", "FILE: the command line needs path=..."},
        {true, "path=a apend=yes",
         "FILE: unknown option 'apend' in the command line (known: path, append, mkdirs, sync, compress, charset, charset_errors, header, max_open, name_column)"},
        {false, "path=a append=maybe", "FILE: the option append='maybe' must be yes or no"},
        {true, "path=a append=yes", "FILE: the option append applies to output cards only"},
        {true, "path=\"a b", "FILE: command line position 6: the value of 'path' has no closing quote"},
        {true, "path=a path=b", "FILE: command line position 8: the key 'path' is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // Creating the card does not report a bad command line; Validate does. Begin refuses it as
        // well, so a caller that skips Validate gets the same error.
        Card card("FILE", c.input, c.commandLine);
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Validate());
        EXPECT_EQ(c.message, card.ProviderMsg());
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Begin());
    }
    ZelScratchDir dir;
    Card out("FILE", false, "path=\"" + (dir / "with space.txt") + "\"");
    // The refused Put must leave no trace: the file committed below holds "spaced" without this
    // "x".
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.PutText("x"));
    EXPECT_EQ("FILE: Put outside a transaction (BeginTransaction comes first)", out.ProviderMsg());
    ASSERT_EQ(0, out.Begin());
    // A second Begin, a Get on an output card and an unknown outcome are refused without ending
    // the transaction, since the Put and commit after them still succeed.
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.Begin());
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.Get());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.End(7));
    ASSERT_EQ(0, out.PutText("spaced"));
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
    EXPECT_EQ("spaced", ZelReadFile(dir / "with space.txt"));
    EXPECT_EQ(ZEL_E_NOT_SUPPORTED, zelAdaptListen(out.adapter(), nullptr));
}

// A result of 0 means the same file and any other value a different one. The second path reaches x
// through "/./", so comparing the command lines as text would not do, and y does not even exist.
TEST(FileAdapterProtocol, CompareResourcesTellsWhetherTwoCardsNameOneFile) {
    ZelScratchDir dir;
    ZelWriteFile(dir / "x", "");
    Card a("FILE", true, "path=" + (dir / "x"));
    Card b("FILE", false, "path=" + dir.path() + "/./x");
    Card c("FILE", false, "path=" + (dir / "y"));
    int result = 9;
    EXPECT_EQ(0, zelAdaptCompareResources(a.adapter(), b.adapter(), &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, zelAdaptCompareResources(a.adapter(), c.adapter(), &result));
    EXPECT_NE(0, result);
}

// The resource manager refuses to destroy an adapter in the middle of a
// call: the card keeps it until the card itself goes.
TEST(FileAdapterProtocol, ABusyAdapterOutlivesAnOverride) {
    ZelScratchDir dir;
    const std::string path = dir / "slow.txt";
    ZelWriteFile(path, "slow data");
    // These are static because the hook is a plain function without captures, and a local struct
    // cannot use the ordinary local variables around it.
    static std::mutex lock;
    static std::condition_variable wake;
    static bool inRead = false, release = false;
    // Static values survive a repeated run of the test in one process, where an old release ==
    // true would let the read pass without waiting.
    inRead = release = false;
    struct Slow {
        static ssize_t Pread(int fd, void* b, size_t n, off_t o) {
            std::unique_lock<std::mutex> hold(lock);
            inRead = true;
            wake.notify_all();
            // The wait gives up the lock while it sleeps, so the main thread can take it to set
            // release. The predicate guards against spurious wakeups and returns at once for reads
            // that come after the release.
            wake.wait(hold, [] { return release; });
            return ::pread(fd, b, n, o);
        }
    };
    ZEL_RM_FILE_CALLS calls{};
    calls.size = sizeof calls;
    calls.pread = Slow::Pread;
    RMSetFileCalls(&calls);

    ZELOBJ* card = nullptr;
    ASSERT_EQ(0, zelCardCreate(&card));
    ASSERT_EQ(0, zelPropertySetInteger(card, ZEL_CARD_PROP_DIRECTION, 0, 1));
    ASSERT_EQ(0, zelCardOverrideAdapter(card, "file", 0));
    ZELOBJ* adapter = nullptr;
    ASSERT_EQ(0, zelCardGetAdapterObject(card, &adapter));
    ASSERT_EQ(0, zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, ("path=" + path).c_str(), 0));
    int result = 0;
    std::thread reader([&] { result = zelAdaptGet(adapter, nullptr); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // Holds the main thread until the Get is inside its read. Without this the override could
        // come before the call has begun, and the adapter would not be busy.
        wake.wait(hold, [] { return inRead; });
    }
    // Dropping the adapter while Get runs: it stays alive.
    ASSERT_EQ(0, zelCardOverrideAdapter(card, nullptr, 77));
    int type = 0;
    EXPECT_EQ(0, zelObjectGetType(adapter, &type));
    EXPECT_EQ(ZEL_TYPE_ADAPTER, type);
    {
        // Changing the flag under the lock keeps it from slipping in between the hook's check and
        // its sleep, where the notify would be lost.
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    wake.notify_all();
    // The join has to come before result is read, the hook is taken out and the card is destroyed,
    // since the Get uses all three until it returns.
    reader.join();
    EXPECT_EQ(ZEL_ALL_DATA, result);
    RMSetFileCalls(nullptr);
    EXPECT_EQ(0, zelObjectDestroy(card));
}

}  // namespace
