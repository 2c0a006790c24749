#ifndef ZEL_TESTS_SUPPORT_FILE_FAULTS_H
#define ZEL_TESTS_SUPPORT_FILE_FAULTS_H

// Makes the library's file calls fail on purpose, for class-level tests
// (they link the library's objects and so reach its table of file calls,
// sys/file_calls.h). A ZelFileFaults puts a table in force that counts every
// call and fails the n-th one; ZelEachFileFault runs an operation with the
// first, the second, ... call failing until a run passes without a failure.
//
//     ZelFileFaults faults;
//     ZelEachFileFault(faults, ZelFault::kError, [&](long n) {
//         ... the operation ...
//         faults.Disarm();  // what follows fails nothing
//         if (faults.Failed()) ... the operation met the fault ...
//     });
//
// The table is process-wide: one ZelFileFaults at a time, and no other
// thread using a file of the library meanwhile.

#ifndef ZEL_BUILDING_LIBRARY
#error "file_faults.h is for class-level tests, which link the library's objects"
#endif

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sys/file_calls.h"

enum class ZelFault {
    kError,      // the call fails: -1 with EIO (ENOSPC for writes), a null stream, a short fwrite
    kShort,      // a read or write moves only half of what was asked (others fail as kError)
    kInterrupt,  // the call fails with EINTR before doing anything
};

class ZelFileFaults {
public:
    ZelFileFaults() {
        CZelFileCalls t{};
        t.size = sizeof t;
        t.open = Open;
        t.mkostemp = Mkostemp;
        t.close = Close;
        t.read = Read;
        t.pread = Pread;
        t.write = Write;
        t.pwrite = Pwrite;
        t.pwritev = Pwritev;
        t.fsync = Fsync;
        t.ftruncate = Ftruncate;
        t.fstat = Fstat;
        t.fchmod = Fchmod;
        t.fchown = Fchown;
        t.fcntl = Fcntl;
        t.stat = Stat;
        t.lstat = Lstat;
        t.readlink = Readlink;
        t.realpath = Realpath;
        t.rename = Rename;
        t.unlink = Unlink;
        t.fopen = Fopen;
        t.fwrite = Fwrite;
        t.fflush = Fflush;
        t.fclose = Fclose;
        Disarm();
        ZelSysSetFileCalls(&t);
    }
    ~ZelFileFaults() {
        ZelSysSetFileCalls(nullptr);
        Disarm();
    }
    ZelFileFaults(const ZelFileFaults&) = delete;
    ZelFileFaults& operator=(const ZelFileFaults&) = delete;

    // From now on the n-th call (1 = the next) meets `fault`; a failing call
    // reports `error` when given.
    void FailNth(long n, ZelFault fault, int error = 0) {
        State& s = S();
        s.fault = fault;
        s.error = error;
        s.failedCall = "";
        s.count = 0;
        s.target = n;
    }
    // Counts on, fails nothing; what was met stays known.
    void Disarm() { S().target = 0; }

    // While one lives, calls are neither counted nor failed (the test's own
    // checks through the library).
    class Pause {
    public:
        Pause() { ++S().paused; }
        ~Pause() { --S().paused; }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };

    long Calls() const { return S().count; }
    // Whether the fault was met since FailNth, and in which call (its name
    // in the table; "" when none).
    bool Failed() const { return *S().failedCall != '\0'; }
    std::string FailedCall() const { return S().failedCall; }

private:
    struct State {
        std::atomic<long> count{0};
        std::atomic<long> target{0};
        std::atomic<int> paused{0};
        ZelFault fault = ZelFault::kError;
        int error = 0;
        const char* failedCall = "";
    };
    static State& S() {
        static State s;
        return s;
    }
    static const CZelFileCalls& Real() { return ZelSysRealFileCalls(); }

    // True when this call is the one to fail (errno is then set).
    static bool Hit(const char* call, int error = EIO) {
        State& s = S();
        if (s.paused) return false;
        long n = ++s.count;
        if (s.target == 0 || n != s.target) return false;
        s.failedCall = call;
        errno = s.error ? s.error : s.fault == ZelFault::kInterrupt ? EINTR : error;
        return true;
    }
    // The part of `count` that a short transfer moves (at least one byte).
    static size_t Part(size_t count) { return count > 1 ? count / 2 : count; }
    static bool Short() { return S().fault == ZelFault::kShort; }

    static int Open(const char* p, int f, mode_t m) { return Hit("open") ? -1 : Real().open(p, f, m); }
    static int Mkostemp(char* p, int f) { return Hit("mkostemp") ? -1 : Real().mkostemp(p, f); }
    static int Close(int fd) {
        // The descriptor is gone whatever close reports (Linux).
        int rc = Real().close(fd);
        return Hit("close") ? -1 : rc;
    }
    static ssize_t Read(int fd, void* b, size_t n) {
        if (!Hit("read")) return Real().read(fd, b, n);
        return Short() ? Real().read(fd, b, Part(n)) : -1;
    }
    static ssize_t Pread(int fd, void* b, size_t n, off64_t o) {
        if (!Hit("pread")) return Real().pread(fd, b, n, o);
        return Short() ? Real().pread(fd, b, Part(n), o) : -1;
    }
    static ssize_t Write(int fd, const void* b, size_t n) {
        if (!Hit("write", ENOSPC)) return Real().write(fd, b, n);
        return Short() ? Real().write(fd, b, Part(n)) : -1;
    }
    static ssize_t Pwrite(int fd, const void* b, size_t n, off64_t o) {
        if (!Hit("pwrite", ENOSPC)) return Real().pwrite(fd, b, n, o);
        return Short() ? Real().pwrite(fd, b, Part(n), o) : -1;
    }
    static ssize_t Pwritev(int fd, const struct iovec* v, int c, off64_t o) {
        if (!Hit("pwritev", ENOSPC)) return Real().pwritev(fd, v, c, o);
        // A short gathered write: the first block, or half of it.
        if (!Short() || c == 0) return -1;
        return Real().pwrite(fd, v[0].iov_base, c > 1 ? v[0].iov_len : Part(v[0].iov_len), o);
    }
    static int Fsync(int fd) { return Hit("fsync") ? -1 : Real().fsync(fd); }
    static int Ftruncate(int fd, off64_t n) { return Hit("ftruncate") ? -1 : Real().ftruncate(fd, n); }
    static int Fstat(int fd, struct stat64* st) { return Hit("fstat") ? -1 : Real().fstat(fd, st); }
    static int Fchmod(int fd, mode_t m) { return Hit("fchmod") ? -1 : Real().fchmod(fd, m); }
    static int Fchown(int fd, uid_t u, gid_t g) { return Hit("fchown") ? -1 : Real().fchown(fd, u, g); }
    static int Fcntl(int fd, int c, int a) { return Hit("fcntl") ? -1 : Real().fcntl(fd, c, a); }
    static int Stat(const char* p, struct stat64* st) { return Hit("stat") ? -1 : Real().stat(p, st); }
    static int Lstat(const char* p, struct stat64* st) { return Hit("lstat") ? -1 : Real().lstat(p, st); }
    static ssize_t Readlink(const char* p, char* b, size_t n) {
        return Hit("readlink") ? -1 : Real().readlink(p, b, n);
    }
    static char* Realpath(const char* p, char* r) { return Hit("realpath") ? nullptr : Real().realpath(p, r); }
    static int Rename(const char* a, const char* b) { return Hit("rename") ? -1 : Real().rename(a, b); }
    static int Unlink(const char* p) { return Hit("unlink") ? -1 : Real().unlink(p); }
    static FILE* Fopen(const char* p, const char* m) { return Hit("fopen") ? nullptr : Real().fopen(p, m); }
    static size_t Fwrite(const void* b, size_t size, size_t n, FILE* f) {
        if (!Hit("fwrite", ENOSPC)) return Real().fwrite(b, size, n, f);
        return Short() ? Real().fwrite(b, size, Part(n), f) : 0;
    }
    static int Fflush(FILE* f) { return Hit("fflush") ? EOF : Real().fflush(f); }
    static int Fclose(FILE* f) {
        // The stream is gone whatever fclose reports.
        int rc = Real().fclose(f);
        return Hit("fclose") ? EOF : rc;
    }
};

// Runs `op(n)` with call n = 1, 2, ... meeting `fault`, until a run meets
// no fault; `op` checks the outcome itself (see above). Returns the number
// of runs (at least 1); gives up after `limit` runs or a fatal failure.
template <class Op>
long ZelEachFileFault(ZelFileFaults& faults, ZelFault fault, Op op, long limit = 10000) {
    for (long n = 1; n <= limit; ++n) {
        faults.FailNth(n, fault);
        op(n);
        faults.Disarm();
        if (!faults.Failed() || testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the operation still met faults after " << limit << " runs";
    return limit;
}

// True when the library repeats (an interrupted call) or continues (a
// short read or write) what `call` met, so that the operation must succeed
// as if nothing had happened.
inline bool ZelFaultIsRecovered(ZelFault fault, const std::string& call) {
    static const char* const kTransfers[] = {"read", "pread", "write", "pwrite", "pwritev"};
    static const char* const kRepeated[] = {"open", "mkostemp", "read", "pread", "write", "pwrite",
                                            "pwritev", "fsync", "ftruncate", "close"};
    if (fault == ZelFault::kShort)
        for (const char* c : kTransfers)
            if (call == c) return true;
    if (fault == ZelFault::kInterrupt)
        for (const char* c : kRepeated)
            if (call == c) return true;
    return false;
}

inline const char* ZelFaultName(ZelFault fault) {
    return fault == ZelFault::kError ? "failed calls" : fault == ZelFault::kShort ? "short transfers" : "interruptions";
}

// The process's open descriptors, for telling that nothing leaked.
inline int ZelOpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n - 1;  // the directory's own
}

#endif
