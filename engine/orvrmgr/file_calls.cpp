/*
 * Holds the table of file-system calls that the FILE adapter goes through. FileCalls reads the
 * atomic pointer to the table in force, which starts at the constant table of real calls.
 * SetFileCalls fills one of two spare tables, puts real calls where the caller gave none, and only
 * then publishes its address.
 */
#include "orvrmgr/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelengine {

namespace {

// The C library's open is variadic, so it cannot be stored in a pointer with three fixed
// parameters; this wrapper gives it that type.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealMkostemp(char* pattern, int flags) { return ::mkostemp(pattern, flags); }

const ZEL_RM_FILE_CALLS kReal = {sizeof(ZEL_RM_FILE_CALLS), RealOpen, RealMkostemp, ::read, ::pread, ::write, ::fsync,
                                 ::ftruncate, ::fstat, ::rename, ::unlink, ::mkdir, ::fchmod, ::close};

// Two tables swapped by SetFileCalls; the pointer is atomic so that a reader
// never sees a half-written table's address (tests replace the calls while no
// adapter works, so the tables themselves need no lock).
ZEL_RM_FILE_CALLS s_replaced[2];
int s_next = 0;
std::atomic<const ZEL_RM_FILE_CALLS*> s_current{&kReal};

template <class F>
void Fill(F& slot, F given, F real) {
    slot = given ? given : real;
}

}  // namespace

const ZEL_RM_FILE_CALLS& FileCalls() { return *s_current.load(std::memory_order_acquire); }

void SetFileCalls(const ZEL_RM_FILE_CALLS* calls) {
    if (!calls) {
        s_current.store(&kReal, std::memory_order_release);
        return;
    }
    // Starting from the real calls means a caller whose size is smaller than this struct keeps
    // real calls in the fields it does not know.
    ZEL_RM_FILE_CALLS given = kReal;
    std::memcpy(&given, calls, calls->size < sizeof given ? calls->size : sizeof given);
    ZEL_RM_FILE_CALLS& t = s_replaced[s_next];
    // Successive replacements fill tables 0, 1, 0, so the table published last is not the one
    // being overwritten.
    s_next ^= 1;
    t.size = sizeof t;
    Fill(t.open, given.open, kReal.open);
    Fill(t.mkostemp, given.mkostemp, kReal.mkostemp);
    Fill(t.read, given.read, kReal.read);
    Fill(t.pread, given.pread, kReal.pread);
    Fill(t.write, given.write, kReal.write);
    Fill(t.fsync, given.fsync, kReal.fsync);
    Fill(t.ftruncate, given.ftruncate, kReal.ftruncate);
    Fill(t.fstat, given.fstat, kReal.fstat);
    Fill(t.rename, given.rename, kReal.rename);
    Fill(t.unlink, given.unlink, kReal.unlink);
    Fill(t.mkdir, given.mkdir, kReal.mkdir);
    Fill(t.fchmod, given.fchmod, kReal.fchmod);
    Fill(t.close, given.close, kReal.close);
    s_current.store(&t, std::memory_order_release);
}

}  // namespace zelengine
