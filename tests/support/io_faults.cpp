// The file calls of a test program that makes them fail on purpose (see
// io_faults.h). Each definition stands in front of the C library's (the
// program is linked with -rdynamic, so every library of the process binds to
// these) and forwards to the next definition, found with dlsym(RTLD_NEXT).
#undef _FORTIFY_SOURCE
#include "support/io_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

// Each replaced function asks Hit whether it is the call to fail; if not, it passes its arguments
// on through a table of the real functions, which is filled once. ZelIoFailNth chooses the family,
// the call number and the error and clears the old results, ZelIoArm turns counting on and off
// around the tested operation, and the query functions read what Hit recorded. All of that lives
// in one per-thread state, so choosing, running and asking must happen on the same thread. A
// failing call either skips the real function and reports an error, or forwards a smaller amount
// for a short transfer; close and fclose still release their object first.
struct Real {
    int (*open)(const char*, int, ...);
    int (*open64)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*openat64)(int, const char*, int, ...);
    int (*creat)(const char*, mode_t);
    int (*mkostemp)(char*, int);
    int (*mkostemp64)(char*, int);
    int (*mkstemp)(char*);
    int (*mkstemp64)(char*);
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*pread)(int, void*, size_t, off_t);
    ssize_t (*pread64)(int, void*, size_t, off64_t);
    ssize_t (*readv)(int, const struct iovec*, int);
    size_t (*fread)(void*, size_t, size_t, FILE*);
    ssize_t (*write)(int, const void*, size_t);
    ssize_t (*pwrite)(int, const void*, size_t, off_t);
    ssize_t (*pwrite64)(int, const void*, size_t, off64_t);
    ssize_t (*writev)(int, const struct iovec*, int);
    ssize_t (*pwritev)(int, const struct iovec*, int, off_t);
    ssize_t (*pwritev64)(int, const struct iovec*, int, off64_t);
    size_t (*fwrite)(const void*, size_t, size_t, FILE*);
    int (*fsync)(int);
    int (*fdatasync)(int);
    int (*rename)(const char*, const char*);
    int (*renameat)(int, const char*, int, const char*);
    int (*renameat2)(int, const char*, int, const char*, unsigned);
    int (*ftruncate)(int, off_t);
    int (*ftruncate64)(int, off64_t);
    int (*unlink)(const char*);
    int (*unlinkat)(int, const char*, int);
    int (*remove)(const char*);
    int (*close)(int);
    FILE* (*fopen)(const char*, const char*);
    FILE* (*fopen64)(const char*, const char*);
    int (*fflush)(FILE*);
    int (*fclose)(FILE*);
};

// A slot stays null when dlsym finds no later definition of its name, which matters only once the
// matching wrapper is called.
Real s_real;
bool s_resolved = false;

// T is deduced from the slot, so the cast gives the pointer exactly the type that the table
// declares for that function.
template <class T>
void Find(T& slot, const char* name) {
    // A plain lookup by name could return the wrapper in this program, which would then call
    // itself without end; RTLD_NEXT starts the search behind it.
    slot = reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// A further replaced function needs three things: a slot in Real, a line here and a wrapper. The
// plain and the 64-bit names have separate slots, so a call goes on under the name the caller
// used.
void Resolve() {
    if (s_resolved) return;
    Find(s_real.open, "open");
    Find(s_real.open64, "open64");
    Find(s_real.openat, "openat");
    Find(s_real.openat64, "openat64");
    Find(s_real.creat, "creat");
    Find(s_real.mkostemp, "mkostemp");
    Find(s_real.mkostemp64, "mkostemp64");
    Find(s_real.mkstemp, "mkstemp");
    Find(s_real.mkstemp64, "mkstemp64");
    Find(s_real.read, "read");
    Find(s_real.pread, "pread");
    Find(s_real.pread64, "pread64");
    Find(s_real.readv, "readv");
    Find(s_real.fread, "fread");
    Find(s_real.write, "write");
    Find(s_real.pwrite, "pwrite");
    Find(s_real.pwrite64, "pwrite64");
    Find(s_real.writev, "writev");
    Find(s_real.pwritev, "pwritev");
    Find(s_real.pwritev64, "pwritev64");
    Find(s_real.fwrite, "fwrite");
    Find(s_real.fsync, "fsync");
    Find(s_real.fdatasync, "fdatasync");
    Find(s_real.rename, "rename");
    Find(s_real.renameat, "renameat");
    Find(s_real.renameat2, "renameat2");
    Find(s_real.ftruncate, "ftruncate");
    Find(s_real.ftruncate64, "ftruncate64");
    Find(s_real.unlink, "unlink");
    Find(s_real.unlinkat, "unlinkat");
    Find(s_real.remove, "remove");
    Find(s_real.close, "close");
    Find(s_real.fopen, "fopen");
    Find(s_real.fopen64, "fopen64");
    Find(s_real.fflush, "fflush");
    Find(s_real.fclose, "fclose");
    s_resolved = true;
}

// Resolved before main, so that no lookup (which may allocate) happens
// inside a test's call, where allocations may be failed on purpose.
__attribute__((constructor)) void ResolveEarly() { Resolve(); }

// The check serves file calls that arrive before the constructor has run, for instance from the
// initialisation of another library.
const Real& R() {
    if (!s_resolved) Resolve();
    return s_real;
}

// Per thread: counting while armed, and the call to fail. The library names
// are kept in fixed buffers: nothing here allocates.
constexpr size_t kName = 64;
// Limits the distinct callers that are remembered. With 16 stored, a further library is left out
// of the list, but its calls are still counted and failed.
constexpr size_t kCallers = 16;
struct State {
    int armed = 0;
    ZelIo family = ZelIo::kCount;
    long target = 0;
    int error = 0;
    long count = 0;
    int failed = 0;
    char filter[kName] = {};
    char failedIn[kName] = {};
    char failedCall[kName] = {};
    char callers[kCallers][kName] = {};
    size_t callerCount = 0;
};
// A __thread variable needs constant initialisation and no destructor, so State holds plain values
// and char arrays; a std::string member would not do here.
__thread State t;

// Keeps at most 63 characters. strncpy writes no terminator when the source fills the space, hence
// the explicit last byte.
void CopyName(char* to, const char* from) {
    std::strncpy(to, from, kName - 1);
    to[kName - 1] = '\0';
}

// Finds the loaded object that contains the address and strips its directory:
// "/opt/lib/libzel.so.1" gives "libzel.so.1". The result is "" when the address belongs to no
// known object. The text belongs to the dynamic loader, so Hit copies what it wants to keep.
const char* LibraryOf(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return "";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

// Whether this call (of `family`, made from code at `caller`) fails.
bool Hit(ZelIo family, const void* caller, const char* call) {
    // Outside an armed stretch a call leaves no trace: no count, no caller, no lookup of the
    // library.
    if (!t.armed) return false;
    const char* lib = LibraryOf(caller);
    bool known = false;
    for (size_t i = 0; i < t.callerCount && !known; ++i) known = std::strcmp(t.callers[i], lib) == 0;
    // Recorded before the family and the filter are checked, so the list also names libraries
    // whose calls do not count.
    if (!known && t.callerCount < kCallers) CopyName(t.callers[t.callerCount++], lib);
    if (family != t.family) return false;
    // The filter is a substring, so "libzel" matches "libzel.so.1". It is tested before the
    // increment; otherwise calls from other libraries would shift which call is the n-th.
    if (t.filter[0] && !std::strstr(lib, t.filter)) return false;
    // With target 3, the calls counted 1 and 2 pass, the third fails, and the fourth passes again
    // because 4 differs from 3. So there is one failure for each ZelIoFailNth. Target 0 is never
    // met, since the count is at least 1 here.
    if (++t.count != t.target) return false;
    t.failed = 1;
    CopyName(t.failedIn, lib);
    CopyName(t.failedCall, call);
    return true;
}

// The marker is -1, which cannot be mistaken for an errno value, as those are positive.
bool Short() { return t.error == kZelIoShortTransfer; }
// The short-transfer marker must not end up in errno, so in that mode the wrapper's own fallback
// is reported instead.
int ErrorOr(int fallback) { return Short() ? fallback : t.error; }

// -1 with the chosen error.
int Fail(int fallback = EIO) {
    errno = ErrorOr(fallback);
    return -1;
}

// Half of `count` for a short transfer (at least one).
size_t Half(size_t count) { return count > 1 ? count / 2 : count; }

// Sets the error bit inside glibc's FILE directly, because stdio has no function for it. After
// this ferror reports an error until the flag is cleared, as after a real failure. This ties the
// code to glibc's stream layout.
void SetStreamError(FILE* f, int error) {
    f->_flags |= _IO_ERR_SEEN;
    errno = error;
}

// The caller passes a mode only with O_CREAT or O_TMPFILE, and reading an argument that was not
// passed is undefined. O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so the
// whole mask is compared: a plain O_DIRECTORY open yields 0.
mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The first blocks of `in` that hold half of its bytes (at most 64 blocks).
int HalfBlocks(const struct iovec* in, int count, struct iovec* out) {
    // Blocks of 10, 20 and 50 bytes total 80, so 40 are wanted: the first two are taken whole and
    // the third is cut to 10, giving 3 blocks. A total of 0 gives no blocks.
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += in[i].iov_len;
    size_t want = Half(total);
    int n = 0;
    for (int i = 0; i < count && n < 64 && want; ++i) {
        // Only the descriptor is copied, so the data still moves to or from the caller's memory,
        // while the caller's own array keeps its lengths.
        out[n] = in[i];
        out[n].iov_len = std::min(want, in[i].iov_len);
        want -= out[n].iov_len;
        ++n;
    }
    return n;
}

// This has to be a macro: expanded in a wrapper it yields the address the wrapper returns to,
// which lies in the calling library. Inside a helper function it would point back into this
// program.
#define CALLER __builtin_return_address(0)

}  // namespace

// Seen by every library of the process (the program is built with
// hidden visibility by default).
#define INTERPOSE extern "C" __attribute__((visibility("default")))

// The order must follow the enumerators of ZelIo, since the value is the index; kCount gives
// "none".
const char* ZelIoName(ZelIo family) {
    static const char* const names[] = {"open",   "mkostemp", "read",  "write", "fsync",  "rename", "ftruncate",
                                        "unlink", "close",    "fopen", "fflush", "fclose", "none"};
    return names[static_cast<int>(family)];
}

// A flag, not a depth: turning it off inside a nested stretch also ends the outer one. The count
// is left alone, so several armed stretches after one ZelIoFailNth are counted together.
void ZelIoArm(bool on) { t.armed = on ? 1 : 0; }
// Does not touch the armed flag. The family kCount is used by no wrapper, so choosing it makes
// every call pass uncounted. A null library name becomes an empty filter, which accepts all
// callers.
void ZelIoFailNth(ZelIo family, long n, int error, const char* fromLibrary) {
    t.family = family;
    t.target = n;
    t.error = error;
    t.count = 0;
    t.failed = 0;
    t.failedIn[0] = '\0';
    t.failedCall[0] = '\0';
    t.callerCount = 0;
    CopyName(t.filter, fromLibrary ? fromLibrary : "");
}
long ZelIoCount() { return t.count; }
bool ZelIoFailed() { return t.failed != 0; }
std::string ZelIoFailedIn() { return t.failedIn; }
std::string ZelIoFailedCall() { return t.failedCall; }
// The set puts the names in order and drops duplicates. It allocates, unlike the recording in Hit,
// so it belongs after the armed stretch.
std::string ZelIoCallers() {
    std::set<std::string> names;
    for (size_t i = 0; i < t.callerCount; ++i) names.insert(t.callers[i]);
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
}

// Opening
INTERPOSE int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    // The real open is not reached, so a failing call creates or truncates no file and leaves no
    // descriptor to close.
    if (Hit(ZelIo::kOpen, CALLER, "open")) return Fail();
    return R().open(path, flags, mode);
}
INTERPOSE int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Hit(ZelIo::kOpen, CALLER, "open64")) return Fail();
    return R().open64(path, flags, mode);
}
INTERPOSE int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Hit(ZelIo::kOpen, CALLER, "openat")) return Fail();
    return R().openat(dir, path, flags, mode);
}
INTERPOSE int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Hit(ZelIo::kOpen, CALLER, "openat64")) return Fail();
    return R().openat64(dir, path, flags, mode);
}
INTERPOSE int creat(const char* path, mode_t mode) {
    if (Hit(ZelIo::kOpen, CALLER, "creat")) return Fail();
    return R().creat(path, mode);
}
INTERPOSE int mkostemp(char* pattern, int flags) {
    // On failure the pattern keeps its X characters and no file appears.
    if (Hit(ZelIo::kTemp, CALLER, "mkostemp")) return Fail();
    return R().mkostemp(pattern, flags);
}
INTERPOSE int mkostemp64(char* pattern, int flags) {
    if (Hit(ZelIo::kTemp, CALLER, "mkostemp64")) return Fail();
    return R().mkostemp64(pattern, flags);
}
INTERPOSE int mkstemp(char* pattern) {
    if (Hit(ZelIo::kTemp, CALLER, "mkstemp")) return Fail();
    return R().mkstemp(pattern);
}
INTERPOSE int mkstemp64(char* pattern) {
    if (Hit(ZelIo::kTemp, CALLER, "mkstemp64")) return Fail();
    return R().mkstemp64(pattern);
}
INTERPOSE FILE* fopen(const char* path, const char* mode) {
    if (Hit(ZelIo::kFopen, CALLER, "fopen")) {
        // Called just for errno; its -1 is dropped because fopen reports failure with a null
        // pointer.
        Fail();
        return nullptr;
    }
    return R().fopen(path, mode);
}
INTERPOSE FILE* fopen64(const char* path, const char* mode) {
    if (Hit(ZelIo::kFopen, CALLER, "fopen64")) {
        Fail();
        return nullptr;
    }
    return R().fopen64(path, mode);
}

// Reading
INTERPOSE ssize_t read(int fd, void* buffer, size_t count) {
    if (Hit(ZelIo::kRead, CALLER, "read")) {
        if (!Short()) return Fail();
        // Falls through to the real read, so the bytes are genuine and the file position advances
        // only by what was delivered: asking for 4096 gives at most 2048, and the next read
        // continues from there.
        count = Half(count);
    }
    return R().read(fd, buffer, count);
}
INTERPOSE ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (Hit(ZelIo::kRead, CALLER, "pread")) {
        if (!Short()) return Fail();
        count = Half(count);
    }
    return R().pread(fd, buffer, count, offset);
}
INTERPOSE ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    if (Hit(ZelIo::kRead, CALLER, "pread64")) {
        if (!Short()) return Fail();
        count = Half(count);
    }
    return R().pread64(fd, buffer, count, offset);
}
INTERPOSE ssize_t readv(int fd, const struct iovec* blocks, int count) {
    // Filled only for a short transfer. It is declared out here because blocks may point to it
    // during the real call, and its 64 entries match the limit in HalfBlocks.
    struct iovec half[64];
    if (Hit(ZelIo::kRead, CALLER, "readv")) {
        if (!Short()) return Fail();
        count = HalfBlocks(blocks, count, half);
        blocks = half;
    }
    return R().readv(fd, blocks, count);
}
INTERPOSE size_t fread(void* buffer, size_t size, size_t count, FILE* f) {
    if (Hit(ZelIo::kRead, CALLER, "fread")) {
        // Items are counted here, not bytes, and count / 2 is used rather than Half: 5 items give
        // 2, and 1 gives 0. Half would leave a single item whole, and the full count would look
        // like success beside the error flag.
        size_t n = Short() ? R().fread(buffer, size, count / 2, f) : 0;
        // Comes after the real fread, which could otherwise change errno again.
        SetStreamError(f, ErrorOr(EIO));
        return n;
    }
    return R().fread(buffer, size, count, f);
}

// Writing
INTERPOSE ssize_t write(int fd, const void* data, size_t count) {
    if (Hit(ZelIo::kWrite, CALLER, "write")) {
        if (!Short()) return Fail(ENOSPC);
        // The first half really is written, so the caller has to go on with the rest and must not
        // repeat the whole.
        count = Half(count);
    }
    return R().write(fd, data, count);
}
INTERPOSE ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    if (Hit(ZelIo::kWrite, CALLER, "pwrite")) {
        if (!Short()) return Fail(ENOSPC);
        count = Half(count);
    }
    return R().pwrite(fd, data, count, offset);
}
INTERPOSE ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    if (Hit(ZelIo::kWrite, CALLER, "pwrite64")) {
        if (!Short()) return Fail(ENOSPC);
        count = Half(count);
    }
    return R().pwrite64(fd, data, count, offset);
}
INTERPOSE ssize_t writev(int fd, const struct iovec* blocks, int count) {
    struct iovec half[64];
    if (Hit(ZelIo::kWrite, CALLER, "writev")) {
        if (!Short()) return Fail(ENOSPC);
        count = HalfBlocks(blocks, count, half);
        blocks = half;
    }
    return R().writev(fd, blocks, count);
}
INTERPOSE ssize_t pwritev(int fd, const struct iovec* blocks, int count, off_t offset) {
    struct iovec half[64];
    if (Hit(ZelIo::kWrite, CALLER, "pwritev")) {
        if (!Short()) return Fail(ENOSPC);
        // The shortened list starts with the caller's first block, so the offset stays right
        // without adjustment.
        count = HalfBlocks(blocks, count, half);
        blocks = half;
    }
    return R().pwritev(fd, blocks, count, offset);
}
INTERPOSE ssize_t pwritev64(int fd, const struct iovec* blocks, int count, off64_t offset) {
    struct iovec half[64];
    if (Hit(ZelIo::kWrite, CALLER, "pwritev64")) {
        if (!Short()) return Fail(ENOSPC);
        count = HalfBlocks(blocks, count, half);
        blocks = half;
    }
    return R().pwritev64(fd, blocks, count, offset);
}
INTERPOSE size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
    if (Hit(ZelIo::kWrite, CALLER, "fwrite")) {
        // As in fread, the result is always below a nonzero count: 9 items give 4, and those 4 do
        // enter the stream.
        size_t n = Short() ? R().fwrite(data, size, count / 2, f) : 0;
        SetStreamError(f, ErrorOr(ENOSPC));
        return n;
    }
    return R().fwrite(data, size, count, f);
}

// Flushing and closing
INTERPOSE int fsync(int fd) {
    if (Hit(ZelIo::kSync, CALLER, "fsync")) return Fail();
    return R().fsync(fd);
}
INTERPOSE int fdatasync(int fd) {
    if (Hit(ZelIo::kSync, CALLER, "fdatasync")) return Fail();
    return R().fdatasync(fd);
}
INTERPOSE int close(int fd) {
    if (Hit(ZelIo::kClose, CALLER, "close")) {
        // Linux releases the descriptor even when close reports an error, so leaving it open would
        // show up as a leak that the caller did not cause. The error is set afterwards, so the
        // real close cannot overwrite it.
        R().close(fd);
        return Fail();
    }
    return R().close(fd);
}
INTERPOSE int fflush(FILE* f) {
    // A null stream means flush all streams. There is then no single stream to mark, so such a
    // call is forwarded without being counted.
    if (f && Hit(ZelIo::kFflush, CALLER, "fflush")) {
        // The real fflush is skipped, so the buffered data stays in the stream and a later flush
        // or close may still write it.
        SetStreamError(f, ErrorOr(ENOSPC));
        return EOF;
    }
    return R().fflush(f);
}
INTERPOSE int fclose(FILE* f) {
    if (Hit(ZelIo::kFclose, CALLER, "fclose")) {
        // The real call flushes and frees the stream, so the error flag cannot be set on it
        // afterwards; only errno and EOF carry the failure.
        R().fclose(f);
        Fail(ENOSPC);
        return EOF;
    }
    return R().fclose(f);
}

// Names
INTERPOSE int rename(const char* from, const char* to) {
    // A failing rename leaves both names as they were, so the caller still has its source file to
    // clean up.
    if (Hit(ZelIo::kRename, CALLER, "rename")) return Fail();
    return R().rename(from, to);
}
INTERPOSE int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (Hit(ZelIo::kRename, CALLER, "renameat")) return Fail();
    return R().renameat(fromDir, from, toDir, to);
}
INTERPOSE int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (Hit(ZelIo::kRename, CALLER, "renameat2")) return Fail();
    return R().renameat2(fromDir, from, toDir, to, flags);
}
INTERPOSE int ftruncate(int fd, off_t length) {
    // The file keeps its old length when this fails.
    if (Hit(ZelIo::kTruncate, CALLER, "ftruncate")) return Fail();
    return R().ftruncate(fd, length);
}
INTERPOSE int ftruncate64(int fd, off64_t length) {
    if (Hit(ZelIo::kTruncate, CALLER, "ftruncate64")) return Fail();
    return R().ftruncate64(fd, length);
}
INTERPOSE int unlink(const char* path) {
    if (Hit(ZelIo::kUnlink, CALLER, "unlink")) return Fail();
    return R().unlink(path);
}
INTERPOSE int unlinkat(int dir, const char* path, int flags) {
    if (Hit(ZelIo::kUnlink, CALLER, "unlinkat")) return Fail();
    return R().unlinkat(dir, path, flags);
}
INTERPOSE int remove(const char* path) {
    // Counted together with unlink, so a test of failing deletions covers callers that use either
    // one.
    if (Hit(ZelIo::kUnlink, CALLER, "remove")) return Fail();
    return R().remove(path);
}
