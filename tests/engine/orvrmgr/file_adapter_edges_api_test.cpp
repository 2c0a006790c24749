// The FILE adapter's rarer paths, driven through libzel as the engine drives
// it: every option and its bad values, pipes and devices, long names and
// relative paths, each file-system call failing at its place (through
// RMSetFileCalls), the entries a host calls beside Get and Put.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "orvrmgr/orvrmgr.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

// When one replaced call fails: after `after` calls that work, `times` calls
// (-1: every later one) fail with `error`, or answer 0 with `zero` (read,
// pread, write).
struct Plan {
    // An errno value, left for the caller to read when the call fails. While it is 0 and `zero` is
    // false the plan is off.
    int error = 0;
    int after = 0;
    int times = -1;
    bool zero = false;

    // Asked once per replaced call, and each answer uses the plan up. Failing(EIO, 1) lets the
    // first call through (after goes 1 to 0) and fails the rest. Failing(EINTR, 0, 1) fails the
    // first call (times goes 1 to 0) and lets the later ones through.
    bool Fails() {
        if (!error && !zero) return false;
        if (after > 0) {
            --after;
            return false;
        }
        // A spent plan stays spent. The default -1 is below zero, so it neither stops here nor is
        // counted down, and the failures go on until the plan is replaced.
        if (times == 0) return false;
        if (times > 0) --times;
        // With `zero` alone errno is left as it was, so an error code that a test sees after a
        // zero answer was chosen by the adapter.
        if (error) errno = error;
        return true;
    }
};

// Lets Fsync tell a folder's flush from a file's by the descriptor alone. It asks the real fstat,
// so it uses up no count of the fstat plan. A descriptor that cannot be asked counts as a file.
bool IsDirectory(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces every FILE call for the life of the object; the plans are empty
// (the real call) until a test fills one. The adapters run on the test's
// thread only.
struct Faults {
    // Static because the replacements are plain function pointers that carry no object. The plans
    // are therefore shared by the whole program, and only one Faults object may live at a time:
    // the end of one would disarm the other.
    static Plan open, openDir, mkostemp, read, pread, write, fsync, fsyncDir, fstat, unlink, fchmod, close;

    static int Open(const char* p, int f, mode_t m) {
        // Opening a folder uses up only the openDir plan and any other open only the open plan, so
        // a test can fail the commit's folder step without touching the target's open.
        if ((f & O_DIRECTORY) ? openDir.Fails() : open.Fails()) return -1;
        return ::open(p, f, m);
    }
    static int Mkostemp(char* pattern, int flags) { return mkostemp.Fails() ? -1 : ::mkostemp(pattern, flags); }
    static ssize_t Read(int fd, void* b, size_t n) {
        // A zero answer looks like the end of the file to the caller; a failure is -1 with the
        // plan's errno.
        if (read.Fails()) return read.zero ? 0 : -1;
        return ::read(fd, b, n);
    }
    static ssize_t Pread(int fd, void* b, size_t n, off_t o) {
        if (pread.Fails()) return pread.zero ? 0 : -1;
        return ::pread(fd, b, n, o);
    }
    static ssize_t Write(int fd, const void* b, size_t n) {
        if (write.Fails()) return write.zero ? 0 : -1;
        return ::write(fd, b, n);
    }
    static int Fsync(int fd) {
        // The conditional evaluates just one of the two plans, so a folder's flush does not count
        // against the plan for files.
        if (IsDirectory(fd) ? fsyncDir.Fails() : fsync.Fails()) return -1;
        return ::fsync(fd);
    }
    static int Fstat(int fd, struct stat* st) { return fstat.Fails() ? -1 : ::fstat(fd, st); }
    static int Unlink(const char* p) { return unlink.Fails() ? -1 : ::unlink(p); }
    static int Fchmod(int fd, mode_t m) { return fchmod.Fails() ? -1 : ::fchmod(fd, m); }
    // The descriptor is closed all the same, as close(2) does.
    static int Close(int fd) {
        // The real close comes first so that the errno set by Fails() is the last one written, and
        // so that a planned failure leaks no descriptor.
        int rc = ::close(fd);
        if (close.Fails()) return -1;
        return rc;
    }

    // Clears the plans before the replacements go in. A test must therefore fill its plans after
    // it creates the object; a plan set earlier would be lost.
    Faults() {
        Reset();
        ZEL_RM_FILE_CALLS calls{};
        calls.size = sizeof calls;
        calls.open = Open;
        calls.mkostemp = Mkostemp;
        calls.read = Read;
        calls.pread = Pread;
        calls.write = Write;
        calls.fsync = Fsync;
        calls.fstat = Fstat;
        calls.unlink = Unlink;
        calls.fchmod = Fchmod;
        calls.close = Close;
        RMSetFileCalls(&calls);
    }
    // The real calls return before the plans are cleared. The tests create their cards after the
    // Faults object, so the cards are destroyed first, while the replacements are still in place.
    ~Faults() {
        RMSetFileCalls(nullptr);
        Reset();
    }
    // Also called in the middle of a test, to let the calls work again while the replacements stay
    // installed.
    static void Reset() {
        for (Plan* p : {&open, &openDir, &mkostemp, &read, &pread, &write, &fsync, &fsyncDir, &fstat, &unlink,
                        &fchmod, &close})
            *p = Plan();
    }
};
Plan Faults::open, Faults::openDir, Faults::mkostemp, Faults::read, Faults::pread, Faults::write, Faults::fsync,
    Faults::fsyncDir, Faults::fstat, Faults::unlink, Faults::fchmod, Faults::close;

// By default the very next call fails and so does each one after it. Pass `times` = 1 to test that
// a call is tried again.
Plan Failing(int error, int after = 0, int times = -1) {
    Plan p;
    p.error = error;
    p.after = after;
    p.times = times;
    return p;
}
// Meant for read, pread and write only. The other replacements answer -1 for any plan that fires,
// and with no error set they would leave a stale errno.
Plan AnsweringZero(int times = -1) {
    Plan p;
    p.zero = true;
    p.times = times;
    return p;
}

// Moves into a folder for the life of the object.
class WorkingFolder {
public:
    // The working folder belongs to the whole process, so relative paths anywhere in it change
    // their meaning while this object lives. If getcwd fails, old_ stays empty and the destructor
    // does not move back. The check is an EXPECT because a fatal assertion cannot be used in a
    // constructor.
    explicit WorkingFolder(const std::string& dir) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here)) old_ = here;
        EXPECT_EQ(0, chdir(dir.c_str()));
    }
    ~WorkingFolder() {
        if (!old_.empty()) {
            EXPECT_EQ(0, chdir(old_.c_str()));
        }
    }

private:
    std::string old_;
};

// Runs each command line through Validate alone, without Begin, so no file is touched. The valid
// cases also show that option names and yes/no words may be in any case, and that quotes let a
// path hold a space.
TEST(FileAdapterOptions, EveryOptionIsCheckedAndOutputOptionsStayOnOutputCards) {
    struct Case {
        bool input;
        const char* commandLine;
        const char* message;  // null: valid
    } cases[] = {
        {false, "path=x mkdirs=maybe", "FILE: the option mkdirs='maybe' must be yes or no"},
        {false, "path=x sync=2", "FILE: the option sync='2' must be yes or no"},
        {true, "path=x mkdirs=no", "FILE: the option mkdirs applies to output cards only"},
        {true, "path=x sync=yes", "FILE: the option sync applies to output cards only"},
        {false, "path=x append=TRUE mkdirs=on sync=0", nullptr},
        {false, "PATH=x Append=off MKDIRS=false Sync=1", nullptr},
        {true, "path='/a b/c'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Card card("FILE", c.input, c.commandLine);
        // Makes sure that the card itself was created, so that an error from Validate can only be
        // about the command line.
        ASSERT_EQ(0, card.status());
        EXPECT_EQ(c.message ? ZEL_E_INVALID_ARGUMENT : 0, card.Validate());
        EXPECT_EQ(c.message ? c.message : "", card.ProviderMsg());
    }
    // A Get outside a transaction checks the command line too.
    Card card("FILE", true, "path=x sync=no");
    // No Validate or Begin has run on this card, so the Get itself has to find the bad option
    // before it reads.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Get());
    EXPECT_EQ("FILE: the option sync applies to output cards only", card.ProviderMsg());
}

// The flush plans fail every time, so a commit that succeeds with sync=no proves that it did not
// depend on a flush. The same setup with the default options has to fail, which shows that the
// plans do bite.
TEST(FileAdapterOptions, SyncNoCommitsWithoutFlushing) {
    ZelScratchDir dir;
    const std::string path = dir / "fast.txt";
    for (const char* mode : {"", " append=yes"}) {
        SCOPED_TRACE(mode);
        ZelWriteFile(path, "old,");
        Faults faults;
        Faults::fsync = Failing(EIO);
        Faults::fsyncDir = Failing(EIO);
        Card flushed("FILE", false, "path=" + path + mode);
        ASSERT_EQ(0, flushed.Begin());
        ASSERT_EQ(0, flushed.PutText("lost"));
        EXPECT_EQ(ZEL_E_FILE_WRITE, flushed.End(ZEL_TX_COMMIT)) << "sync=yes flushes, and the flush fails";
        // True for both modes: the replacement never took the target's place, and the appended
        // "lost" was cut off again.
        EXPECT_EQ("old,", ZelReadFile(path));
        Card fast("FILE", false, "path=" + path + " sync=no" + mode);
        ASSERT_EQ(0, fast.Begin());
        ASSERT_EQ(0, fast.PutText("new"));
        EXPECT_EQ(0, fast.End(ZEL_TX_COMMIT)) << fast.ProviderMsg();
        // An empty mode replaces the file and gives "new"; with append=yes the old text stays in
        // front and gives "old,new".
        EXPECT_EQ(std::string(*mode ? "old," : "") + "new", ZelReadFile(path));
    }
    EXPECT_EQ(std::vector<std::string>{"fast.txt"}, dir.Files());
}

TEST(FileAdapterOutputEdges, MkdirsWalksRelativePathsAndStopsAtAFile) {
    ZelScratchDir dir;
    ASSERT_EQ(0, mkdir((dir / "work").c_str(), 0755));
    {
        // Lives only in this block, so the process is back in its old folder before the results
        // are checked and before the scratch folder goes away.
        WorkingFolder in(dir / "work");
        // The three paths climb out of the working folder, start at it, and have no folder part at
        // all, where mkdirs=yes has nothing to create.
        for (const char* path : {"../made/deeper/out.txt", "./here/out.txt", "plain.txt"}) {
            SCOPED_TRACE(path);
            Card card("FILE", false, std::string("path=") + path + " mkdirs=yes");
            ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
            ASSERT_EQ(0, card.PutText(path));
            ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
        }
    }
    EXPECT_EQ("../made/deeper/out.txt", ZelReadFile(dir / "made/deeper/out.txt"));
    EXPECT_EQ("./here/out.txt", ZelReadFile(dir / "work/here/out.txt"));
    EXPECT_EQ("plain.txt", ZelReadFile(dir / "work/plain.txt"));
    EXPECT_EQ((std::vector<std::string>{"made", "work"}), dir.Files());

    // A file where a folder should be.
    ZelWriteFile(dir / "file.txt", "a file");
    // The folder `sub` would have to be made inside a plain file. The message names the folder
    // that could not be made, not the target, and the file in the way keeps its content.
    Card card("FILE", false, "path=" + (dir / "file.txt/sub/out.txt") + " mkdirs=yes");
    EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
    EXPECT_EQ(ENOTDIR, card.ProviderCode());
    EXPECT_EQ(dir / "file.txt/sub: Not a directory", card.ProviderMsg());
    EXPECT_EQ("a file", ZelReadFile(dir / "file.txt"));

    // Appending: the missing folders are made, or named.
    {
        // Without mkdirs=yes the append must not create folders; the message points to the option
        // that would. The next card uses the same path, so it starts with the folders still
        // missing.
        Card log("FILE", false, "path=" + (dir / "logs/new/log.txt") + " append=yes");
        EXPECT_EQ(ZEL_E_FILE_OPEN, log.Begin());
        EXPECT_EQ(ENOENT, log.ProviderCode());
        EXPECT_EQ(dir / "logs/new/log.txt: No such file or directory (mkdirs=yes creates missing folders)",
                  log.ProviderMsg());
    }
    Card log("FILE", false, "path=" + (dir / "logs/new/log.txt") + " append=yes mkdirs=yes");
    ASSERT_EQ(0, log.Begin());
    ASSERT_EQ(0, log.PutText("line\n"));
    ASSERT_EQ(0, log.End(ZEL_TX_COMMIT));
    EXPECT_EQ("line\n", ZelReadFile(dir / "logs/new/log.txt"));
}

// The temporary file's name is shortened so that it stays a valid name
// beside a target whose name is near the limit.
TEST(FileAdapterOutputEdges, ATargetWithALongNameIsReplaced) {
    ZelScratchDir dir;
    // Names are commonly limited to 255 bytes. A dot, 250 characters and ".zel-" make 256 before
    // any unique ending, so the full name would not fit. Cut to 200 characters, the fixed part is
    // 1 + 200 + 5 = 206 bytes.
    const std::string name(250, 'n');
    ZelWriteFile(dir / name, "old");
    Card card("FILE", false, "path=" + (dir / name));
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    ASSERT_EQ(0, card.PutText("new"));
    // Taken between Put and End, when the old target and the temporary file stand side by side.
    // The temporary file is expected first because '.' sorts before 'n'.
    std::vector<std::string> during = dir.Files();
    ASSERT_EQ(2u, during.size());
    EXPECT_EQ("." + std::string(200, 'n') + ".zel-", during[0].substr(0, 206));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_EQ("new", ZelReadFile(dir / name));
    EXPECT_EQ(std::vector<std::string>{name}, dir.Files());
}

// Makes one call of Begin fail per step and checks the code, the message and the folder
// afterwards. A file that was there keeps its content, and one that the append itself had just
// created is removed again, as in the step "append fstat, created".
TEST(FileAdapterOutputEdges, AFailedStartLeavesNothingBehind) {
    ZelScratchDir dir;
    const std::string path = dir / "target.txt";
    const std::string tempText = dir.path() + ": cannot create a temporary file for " + path + ": ";
    struct Step {
        const char* what;
        bool input;
        const char* options;
        bool existed;
        // A lambda without captures converts to this plain pointer. It can still fill the plans
        // because they are static.
        void (*arm)();
        int code;
        std::string message;
    } steps[] = {
        {"temporary file", false, "", true, [] { Faults::mkostemp = Failing(EMFILE); }, EMFILE,
         tempText + "Too many open files"},
        {"append open", false, " append=yes", true, [] { Faults::open = Failing(EACCES); }, EACCES,
         path + ": Permission denied"},
        {"append fstat, existing", false, " append=yes", true, [] { Faults::fstat = Failing(EIO); }, EIO,
         path + ": Input/output error"},
        {"append fstat, created", false, " append=yes", false, [] { Faults::fstat = Failing(EIO); }, EIO,
         path + ": Input/output error"},
        {"input fstat", true, "", true, [] { Faults::fstat = Failing(EIO); }, EIO, path + ": Input/output error"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ::unlink(path.c_str());
        if (s.existed) ZelWriteFile(path, "old");
        // Must come before s.arm(), since its constructor clears the plans.
        Faults faults;
        s.arm();
        Card card("FILE", s.input, "path=" + path + s.options);
        EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
        EXPECT_EQ(s.code, card.ProviderCode());
        EXPECT_EQ(s.message, card.ProviderMsg());
        // The card is still alive here; whatever it does from now on reaches the real calls.
        Faults::Reset();
        EXPECT_EQ(s.existed ? std::vector<std::string>{"target.txt"} : std::vector<std::string>{}, dir.Files());
        if (s.existed) {
            EXPECT_EQ("old", ZelReadFile(path));
        }
    }
}

TEST(FileAdapterOutputEdges, InterruptedAndShortCallsAreCompletedOrRefused) {
    ZelScratchDir dir;
    const std::string path = dir / "out.txt";
    {
        Faults faults;
        // One interrupted write must be tried again inside the Put, so the caller sees success and
        // the text is stored once.
        Faults::write = Failing(EINTR, 0, 1);
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(0, card.PutText("interrupted once")) << card.ProviderMsg();
        // A write that stores nothing is a full disk; the Put can be repeated.
        Faults::write = AnsweringZero(1);
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText(", then full"));
        // The replaced write set no errno for its zero answer, so ENOSPC is the adapter's own
        // reading of it.
        EXPECT_EQ(ENOSPC, card.ProviderCode());
        EXPECT_EQ(path + ": No space left on device", card.ProviderMsg());
        // A Put with no new text sends the refused text again. The final content shows it once, so
        // the refused Put left nothing behind and the earlier one was kept.
        EXPECT_EQ(0, card.Put());
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ("interrupted once, then full", ZelReadFile(path));
    }
    {
        Faults faults;
        // A regular file is read with pread; the pipe test below fails `read` instead.
        Faults::pread = Failing(EINTR, 0, 1);
        Card card("FILE", true, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        EXPECT_EQ("interrupted once, then full", card.TakeInput());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    {
        // A file that reads short while its size cannot be asked any more.
        Faults faults;
        Faults::pread = AnsweringZero();
        // The first fstat, in Begin, works and gives the size of 27 bytes; the next one fails. The
        // "0 bytes" in the message therefore cannot come from a second look at the size and agrees
        // with what pread delivered.
        Faults::fstat = Failing(EIO, 1);
        Card card("FILE", true, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(ZEL_E_EOF, card.Get());
        EXPECT_EQ(path + ": the file shrank to 0 bytes while it was read (it had 27 bytes)", card.ProviderMsg());
        EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
    }
}

// Fails one call of the commit per step and checks the status, the message and the target. An
// error does not mean that the target is unchanged: when the mode or the folder's flush fails, the
// new content is already in place, which is why those messages begin with "written, but".
TEST(FileAdapterCommitEdges, EachFailingCallOfTheCommitIsReported) {
    ZelScratchDir dir;
    const std::string path = dir / "t.txt";
    struct Step {
        const char* what;
        const char* options;
        void (*arm)();
        // Steps with status 0 are failures that the commit tolerates: a folder that cannot be
        // opened, a folder flush answered with EINVAL, and a close that was interrupted.
        int status;
        std::string message;  // "" with status 0
        // A failed flush of an append is undone and leaves "old". A failed close comes too late
        // for that and leaves "oldnew", although the commit reports an error.
        const char* content;  // of the target afterwards
    } steps[] = {
        {"mode", "", [] { Faults::fchmod = Failing(EPERM); }, ZEL_E_FILE_WRITE,
         path + ": written, but its mode could not be set: Operation not permitted", "new"},
        {"folder flush", "", [] { Faults::fsyncDir = Failing(EIO); }, ZEL_E_FILE_WRITE,
         path + ": written, but its folder could not be flushed to the disk: Input/output error", "new"},
        {"folder that cannot be flushed", "", [] { Faults::fsyncDir = Failing(EINVAL); }, 0, "", "new"},
        {"folder that cannot be opened", "", [] { Faults::openDir = Failing(EACCES); }, 0, "", "new"},
        {"append flush", " append=yes", [] { Faults::fsync = Failing(EIO); }, ZEL_E_FILE_WRITE,
         path + ": Input/output error", "old"},
        {"append close", " append=yes", [] { Faults::close = Failing(EIO, 0, 1); }, ZEL_E_FILE_WRITE,
         path + ": Input/output error", "oldnew"},
        {"append close interrupted", " append=yes", [] { Faults::close = Failing(EINTR, 0, 1); }, 0, "", "oldnew"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ZelWriteFile(path, "old");
        Faults faults;
        Card card("FILE", false, "path=" + path + s.options);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("new"));
        // Armed only after Begin and Put have worked, so the plan's count starts with the calls
        // that End makes.
        s.arm();
        EXPECT_EQ(s.status, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ(s.message, card.ProviderMsg());
        EXPECT_EQ(s.content, ZelReadFile(path));
        // Neither a failed nor a successful commit may leave its temporary file in the folder.
        EXPECT_EQ(std::vector<std::string>{"t.txt"}, dir.Files());
    }
}

// The data has already been delivered when the commit tries to delete the source, so the failed
// delete shows up as the status of End and the source stays with its content.
TEST(FileAdapterInputEdges, ASourceThatCannotBeRemovedIsReported) {
    ZelScratchDir dir;
    const std::string path = dir / "source.txt";
    ZelWriteFile(path, "data");
    Faults faults;
    Faults::unlink = Failing(EACCES);
    Card card("FILE", true, "path=" + path);
    card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_DELETE);
    ASSERT_EQ(0, card.Begin());
    EXPECT_EQ(ZEL_ALL_DATA, card.Get());
    EXPECT_EQ(ZEL_E_FILE_WRITE, card.End(ZEL_TX_COMMIT));
    EXPECT_EQ(EACCES, card.ProviderCode());
    EXPECT_EQ(path + ": the source cannot be removed: Permission denied", card.ProviderMsg());
    EXPECT_EQ("data", ZelReadFile(path));
}

// A pipe has no size to ask for, so its end is known only from reading. In the results 0 means
// that more may follow, 2 marks the last burst and 1 means that there was no data at all.
TEST(FileAdapterInputEdges, APipeIsReadToItsEndInBursts) {
    ZelScratchDir dir;
    const std::string fifo = dir / "pipe";
    struct Case {
        std::string data;
        // With a unit of 4, ten bytes come as 4, 4 and 2, and the short burst is already the last.
        // Eight bytes come as 4 and 4, and a third, empty burst reports the end. With 0 everything
        // comes in one burst.
        int fetchUnit;
        std::vector<int> results;
        std::vector<std::string> bursts;
    } cases[] = {
        {"abcdefghij", 4, {0, 0, 2}, {"abcd", "efgh", "ij"}},
        // An end found only by the next read: the last burst is empty.
        {"abcdefgh", 4, {0, 0, 2}, {"abcd", "efgh", ""}},
        {"everything at once", 0, {2}, {"everything at once"}},
        {"", 0, {1}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        // Needs its own thread: opening a pipe for writing waits until someone opens it for
        // reading, which Begin does on the test's thread. The thread borrows `c` and `fifo`, so it
        // is joined before either of them goes.
        std::thread writer([&] {
            int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            if (!c.data.empty() && ::write(fd, c.data.data(), c.data.size()) < 0) {
                ADD_FAILURE() << "write";
            }
            ::close(fd);
        });
        Card card("FILE", true, "path=" + fifo);
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, c.fetchUnit);
        // Kept in a variable instead of an ASSERT, which would leave the function with the thread
        // still running; destroying a thread that was not joined ends the program.
        int begun = card.Begin();
        if (begun != 0) {
            // Lets the writer go.
            int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            // The reading end stays open until the writer has finished. Closed earlier, it could
            // make the writer's write raise SIGPIPE.
            writer.join();
            ::close(fd);
            FAIL() << card.ProviderMsg();
        }
        Card::Bursts b = card.ReadAll();
        writer.join();
        EXPECT_EQ(c.results, b.results);
        EXPECT_EQ(c.bursts, b.data);
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        ::unlink(fifo.c_str());
    }
    // A pipe that fails while it is read.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Writes nothing; it only opens the other end so that Begin's open can return. It calls the
    // real open and close directly and does not touch the plans.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    });
    Faults faults;
    Faults::read = Failing(EIO);
    Card card("FILE", true, "path=" + fifo);
    ASSERT_EQ(0, card.Begin());
    writer.join();
    EXPECT_EQ(ZEL_E_FILE_READ, card.Get());
    EXPECT_EQ(fifo + ": Input/output error", card.ProviderMsg());
    EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
}

// A device is read to its end and written in place: nothing to undo.
TEST(FileAdapterInputEdges, DevicesAreReadAndWrittenInPlace) {
    {
        Card card("FILE", true, "path=/dev/null");
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        // /dev/null is at its end from the first read, so there is no empty last burst; asking
        // again gives the same answer.
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    for (const char* options : {"", " append=yes"}) {
        SCOPED_TRACE(options);
        // Both outcomes must succeed. Bytes given to a device cannot be taken back, so a rollback
        // has nothing to restore and is no error.
        for (int outcome : {ZEL_TX_COMMIT, ZEL_TX_ROLLBACK}) {
            Card card("FILE", false, std::string("path=/dev/null") + options);
            ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
            EXPECT_EQ(0, card.PutText("gone"));
            EXPECT_EQ(0, card.End(outcome));
        }
    }
    Faults faults;
    {
        Faults::write = Failing(EIO);
        Card card("FILE", false, "path=/dev/null");
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("x"));
        EXPECT_EQ("/dev/null: Input/output error", card.ProviderMsg());
        EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK));
    }
    // Failing `open` is enough to stop the Begin, which shows that a device is opened by its own
    // path and not replaced through a temporary file. The write plan from the block above is still
    // set but is not reached.
    Faults::open = Failing(EACCES);
    Card card("FILE", false, "path=/dev/null");
    EXPECT_EQ(ZEL_E_FILE_OPEN, card.Begin());
    EXPECT_EQ("/dev/null: Permission denied", card.ProviderMsg());
}

TEST(FileAdapterOutputEdges, AFailedCompressedPutIsCutOffWholeAndCanBeRepeated) {
    if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "the gzip program is not installed";
    ZelScratchDir dir;
    const std::string path = dir / "out.txt.gz";
    {
        Faults faults;
        Card card("FILE", false, "path=" + path);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("kept, "));
        // The member's end does not reach the disk: what it wrote goes.
        Faults::write = Failing(EIO, 0, 1);
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("then refused once"));
        EXPECT_EQ(path + ": Input/output error", card.ProviderMsg());
        // Repeats the refused text. If bytes of the broken member had stayed in the file, the
        // decompression below would fail or give other text.
        EXPECT_EQ(0, card.Put());
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // gzip joins the members of a file when it unpacks them, so the two Puts come out as one text.
    ASSERT_EQ(0, std::system(("gzip -dc '" + path + "' > '" + dir / "back" + "'").c_str()));
    EXPECT_EQ("kept, then refused once", ZelReadFile(dir / "back"));
}

// Calls made without a Begin, or on a card of the wrong direction, must give a clear error or do
// no harm, and the card has to stay usable afterwards.
TEST(FileAdapterProtocolEdges, CallsOutsideTheirPlaceAreRefusedOrHarmless) {
    ZelScratchDir dir;
    const std::string path = dir / "data.txt";
    ZelWriteFile(path, "content");
    {
        // A Get outside a transaction reads; an EndTransaction then starts
        // the file over.
        Card card("FILE", true, "path=" + path);
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        EXPECT_EQ("content", card.TakeInput());
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        // No Begin came before this, yet End succeeds and moves the reading position back to the
        // start, so the next Get delivers the content again.
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        EXPECT_EQ("content", card.TakeInput());
        // An input card takes no Put.
        ASSERT_EQ(0, card.Begin());
        EXPECT_EQ(ZEL_E_ILLEGAL_CALL, card.PutText("x"));
        EXPECT_EQ("FILE: Put on an input card", card.ProviderMsg());
        // The refused Put did not spoil the transaction; it can still be committed.
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    {
        Card card("FILE", false, "path=" + path);
        EXPECT_EQ(ZEL_E_ILLEGAL_CALL, card.Get());
        EXPECT_EQ("FILE: Get on an output card", card.ProviderMsg());
        EXPECT_EQ(0, card.End(ZEL_TX_ROLLBACK)) << "nothing to end";
    }
    // An empty output stream is a Put with nothing to do: no content.
    const std::string fresh = dir / "fresh.txt";
    Card card("FILE", false, "path=" + fresh);
    // With this setting the target is created only if something was put. The empty Put counts as
    // nothing, so the commit leaves neither a target nor a temporary file.
    card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_CREATE_ON_CONTENT);
    ASSERT_EQ(0, card.Begin());
    EXPECT_EQ(0, card.PutText(""));
    EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    EXPECT_FALSE(ZelFileExists(fresh));
    EXPECT_EQ(std::vector<std::string>{"data.txt"}, dir.Files());
}

// Both functions do nothing and answer 0. They only fill the table from which the test creates its
// connection.
int NoConnect(ZELOBJ*, ZELOBJ*) { return 0; }
int NoDisconnect(ZELOBJ*) { return 0; }

// Calls the comparison entries directly with pairs of adapters. Swapping two different cards turns
// -1 into 1, and a card equals itself, except when it names no file: then even the comparison with
// itself says "different".
TEST(FileAdapterEntries, ComparisonsConnectionsAndNotificationsAsAHostCallsThem) {
    ZelScratchDir dir;
    Card a("FILE", true, "path=" + (dir / "a"));
    Card b("FILE", false, "path=" + (dir / "b"));
    Card broken1("FILE", true, "path=");
    Card broken2("FILE", false, "path=x nonsense=1");
    struct Case {
        ZELOBJ* left;
        ZELOBJ* right;
        int result;
    } cases[] = {
        {a.adapter(), b.adapter(), -1},
        {b.adapter(), a.adapter(), 1},
        {a.adapter(), a.adapter(), 0},
        // Cards that name no file name no common file.
        {broken1.adapter(), broken2.adapter(), 1},
        {broken1.adapter(), broken1.adapter(), 1},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected answers, so an entry that returns 0 without filling the
        // result is noticed.
        int result = 99;
        EXPECT_EQ(0, zelAdaptCompareResources(c.left, c.right, &result));
        EXPECT_EQ(c.result, result);
        result = 99;
        EXPECT_EQ(0, zelAdaptCompareWatches(c.left, c.right, &result));
        EXPECT_EQ(c.result, result);
    }
    // An adapter of another kind shares nothing with a FILE adapter.
    ZELOBJ* card = nullptr;
    ASSERT_EQ(0, zelCardCreate(&card));
    ZELOBJ* foreign = nullptr;
    // An empty table makes an adapter without any functions of its own, so the comparison has to
    // recognise it as foreign before it looks for a file name in it.
    ZEL_ADAPTER_VTABLE none{};
    ASSERT_EQ(0, zelAdapterCreate(&foreign, card, &none));
    int result = 99;
    EXPECT_EQ(0, zelAdaptCompareResources(a.adapter(), foreign, &result));
    EXPECT_EQ(1, result);

    // FILE needs no connection: any connection is valid and the same.
    ZEL_CONNECTION_VTABLE table = {nullptr, NoConnect, NoDisconnect};
    ZELOBJ* connection = nullptr;
    ASSERT_EQ(0, zelConnectionCreate(&connection, &table));
    EXPECT_EQ(0, zelAdaptValidateConnection(a.adapter(), connection));
    result = 99;
    EXPECT_EQ(0, zelAdaptCompareConnection(a.adapter(), connection, &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, zelObjectOnNotify(a.adapter(), 3, 4, connection));
    EXPECT_EQ(ZEL_E_NOT_SUPPORTED, zelAdaptListen(b.adapter(), connection));
    EXPECT_EQ("FILE: an adapter for files does not listen", b.ProviderMsg());
    zelObjectDestroy(connection);
    // The foreign adapter was created on this card, so it is destroyed before the card.
    zelObjectDestroy(foreign);
    zelObjectDestroy(card);
}

}  // namespace
