#include "sys/file_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open64(path, flags, mode); }
int RealMkostemp(char* pattern, int flags) { return ::mkostemp64(pattern, flags); }
int RealFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

const CZelFileCalls kReal = {
    sizeof(CZelFileCalls),
    RealOpen, RealMkostemp, ::close, ::read, ::pread64, ::write, ::pwrite64, ::pwritev64, ::fsync, ::ftruncate64,
    ::fstat64, ::fchmod, ::fchown, RealFcntl,
    ::stat64, ::lstat64, ::readlink, ::realpath, ::rename, ::unlink,
    ::fopen, ::fwrite, ::fflush, ::fclose,
};

// Two tables used in turn by ZelSysSetFileCalls, so that a reader that still
// holds the previous one never sees it rewritten by the next replacement.
// The pointer is atomic; the tables themselves are written only while no
// other thread uses a file (the caller's promise), so they need no lock.
CZelFileCalls s_replaced[2];
int s_nNext = 0;
std::atomic<const CZelFileCalls*> s_pCurrent{&kReal};

template <class F>
void Fill(F& slot, F given, F real) {
    slot = given ? given : real;
}

}  // namespace

const CZelFileCalls& ZelSysFileCalls() noexcept { return *s_pCurrent.load(std::memory_order_acquire); }

const CZelFileCalls& ZelSysRealFileCalls() noexcept { return kReal; }

void ZelSysSetFileCalls(const CZelFileCalls* calls) noexcept {
    if (!calls) {
        s_pCurrent.store(&kReal, std::memory_order_release);
        return;
    }
    // Entries the caller's table does not have (an older, shorter table)
    // stay null here and so keep the real call.
    CZelFileCalls given;
    std::memset(&given, 0, sizeof given);
    std::memcpy(&given, calls, calls->size < sizeof given ? calls->size : sizeof given);
    CZelFileCalls& t = s_replaced[s_nNext];
    s_nNext ^= 1;
    t.size = sizeof t;
    Fill(t.open, given.open, kReal.open);
    Fill(t.mkostemp, given.mkostemp, kReal.mkostemp);
    Fill(t.close, given.close, kReal.close);
    Fill(t.read, given.read, kReal.read);
    Fill(t.pread, given.pread, kReal.pread);
    Fill(t.write, given.write, kReal.write);
    Fill(t.pwrite, given.pwrite, kReal.pwrite);
    Fill(t.pwritev, given.pwritev, kReal.pwritev);
    Fill(t.fsync, given.fsync, kReal.fsync);
    Fill(t.ftruncate, given.ftruncate, kReal.ftruncate);
    Fill(t.fstat, given.fstat, kReal.fstat);
    Fill(t.fchmod, given.fchmod, kReal.fchmod);
    Fill(t.fchown, given.fchown, kReal.fchown);
    Fill(t.fcntl, given.fcntl, kReal.fcntl);
    Fill(t.stat, given.stat, kReal.stat);
    Fill(t.lstat, given.lstat, kReal.lstat);
    Fill(t.readlink, given.readlink, kReal.readlink);
    Fill(t.realpath, given.realpath, kReal.realpath);
    Fill(t.rename, given.rename, kReal.rename);
    Fill(t.unlink, given.unlink, kReal.unlink);
    Fill(t.fopen, given.fopen, kReal.fopen);
    Fill(t.fwrite, given.fwrite, kReal.fwrite);
    Fill(t.fflush, given.fflush, kReal.fflush);
    Fill(t.fclose, given.fclose, kReal.fclose);
    s_pCurrent.store(&t, std::memory_order_release);
}

int ZelSysOpen(const char* path, int flags, mode_t mode) noexcept {
    const CZelFileCalls& io = ZelSysFileCalls();
    int fd;
    do {
        fd = io.open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool ZelSysClose(int fd) noexcept {
    if (fd < 0) return true;
    return ZelSysFileCalls().close(fd) == 0 || errno == EINTR;
}

bool ZelSysReadFull(int fd, void* buffer, size_t count, size_t& done) noexcept {
    // Largest block handed to one system call (the kernel's own cap).
    const size_t kMaxIo = 0x7ffff000;
    const CZelFileCalls& io = ZelSysFileCalls();
    char* p = static_cast<char*>(buffer);
    done = 0;
    while (done < count) {
        size_t want = count - done < kMaxIo ? count - done : kMaxIo;
        ssize_t got = io.read(fd, p + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return true;
}
