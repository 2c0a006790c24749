#ifndef ZEL_TESTS_SUPPORT_IO_FAULTS_H
#define ZEL_TESTS_SUPPORT_IO_FAULTS_H

// Making the C library's file calls fail on purpose in a test program that
// uses libzel.so as a host does. tests/support/io_faults.cpp defines the file
// calls that libzel.so, the engine libraries and the FILE adapter import
// (open, read, write, fsync, rename, ftruncate, mkostemp, unlink, fopen,
// fwrite, ... and their 64-bit names); linked into a program built with
// -rdynamic they stand in front of the C library's for every library of the
// process, also those opened later. They forward to the next definition
// (dlsym RTLD_NEXT: the C library's, or a sanitizer's) unless a ZelIoFaults
// call runs on the calling thread: then they count that thread's calls of
// one family and make the n-th one fail. Calls outside ZelIoFaults::Call,
// and of other threads, are never failed.
//
//     ZelIoFaults io;
//     for (long n = 1;; ++n) {
//         io.FailNth(ZelIo::kWrite, n, ENOSPC);
//         int rc = io.Call([&] { return zelMapRun(map); });
//         ...
//         if (!io.Failed()) break;  // the run met no failure: all tried
//     }
//
// Not for programs that carry a sanitizer's runtime inside themselves
// (clang's static sanitizer runtimes define the same names).

#include <string>
#include <utility>

// The families of calls; a call counts in exactly one.
enum class ZelIo {
    kOpen,      // open, open64, openat, openat64, creat: -1
    kTemp,      // mkostemp, mkostemp64, mkstemp, mkstemp64: -1
    kRead,      // read, pread, pread64, readv, fread: -1 (fread: a short count, error flag set)
    kWrite,     // write, pwrite, pwrite64, pwritev, pwritev64, writev, fwrite
    kSync,      // fsync, fdatasync: -1
    kRename,    // rename, renameat, renameat2: -1
    kTruncate,  // ftruncate, ftruncate64: -1
    kUnlink,    // unlink, unlinkat, remove: -1
    kClose,     // close: the descriptor is closed, then -1 (a write lost at close)
    kFopen,     // fopen, fopen64: null
    kFflush,    // fflush: EOF
    kFclose,    // fclose: the stream is closed, then EOF
    kCount
};

// The name of a family, for messages ("write").
const char* ZelIoName(ZelIo family);

// What the failed call does: fail with `error` (an errno value), or with
// kZelIoShortTransfer move only part of the bytes asked for: read and write
// move half (at least one byte, so a short read is never an end of file; a
// call for one byte passes unchanged), fread and fwrite move half and set
// the stream's error flag (their short count always means an error); the
// other families fail with EIO.
constexpr int kZelIoShortTransfer = -1;

// The hooks of io_faults.cpp.
void ZelIoArm(bool on);
void ZelIoFailNth(ZelIo family, long n, int error, const char* fromLibrary);
long ZelIoCount();
bool ZelIoFailed();
std::string ZelIoFailedIn();
std::string ZelIoFailedCall();
std::string ZelIoCallers();

class ZelIoFaults {
public:
    ZelIoFaults() { ZelIoFailNth(ZelIo::kCount, 0, 0, nullptr); }
    ~ZelIoFaults() { ZelIoFailNth(ZelIo::kCount, 0, 0, nullptr); }
    ZelIoFaults(const ZelIoFaults&) = delete;
    ZelIoFaults& operator=(const ZelIoFaults&) = delete;

    // Counts from 0 again: the n-th call of `family` inside Call fails with
    // `error` (n 0: nothing fails, but the calls are still counted). With
    // `fromLibrary` only calls made by a library whose file name contains it
    // count ("liborvrmgr").
    void FailNth(ZelIo family, long n, int error, const char* fromLibrary = nullptr) {
        ZelIoFailNth(family, n, error, fromLibrary);
    }
    // Runs `f` with the calling thread's calls counted.
    template <class F>
    auto Call(F&& f) {
        struct Arm {
            Arm() { ZelIoArm(true); }
            ~Arm() { ZelIoArm(false); }
        } arm;
        return std::forward<F>(f)();
    }
    // Whether the n-th call was reached (and failed) since FailNth.
    bool Failed() const { return ZelIoFailed(); }
    // The calls of the family counted since FailNth.
    long Count() const { return ZelIoCount(); }
    // The file name of the library that made the failed call ("libzel.so.1").
    std::string FailedIn() const { return ZelIoFailedIn(); }
    // The name of the failed call ("pwrite64").
    std::string FailedCall() const { return ZelIoFailedCall(); }
    // The file names of the libraries that made calls of any family since
    // FailNth, sorted, comma-separated.
    std::string Callers() const { return ZelIoCallers(); }
};

#endif
