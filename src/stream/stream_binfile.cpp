/*
 * Positioned reads and writes are built here from loops over the library's file calls: an
 * interrupted transfer is repeated and a short one continued until the count is done, the file
 * ends or an error comes back. FOPEN and ZelCreateTempFile hold a new descriptor themselves until
 * an object has been constructed around it, and from then on the object owns it. For an appending
 * file, the length recorded at opening serves as the point to return to when the appended bytes
 * cannot be kept. Close sets the descriptor to -1, which later calls to Close and the cut-back
 * take as nothing left to do.
 */
#include "stream/stream_binfile.h"
#include "frame/exception.h"
#include "sys/file_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Largest block handed to one system call (the kernel's own cap).
const size_t kMaxIo = 0x7ffff000;
}  // namespace

CZelBinaryFile::CZelBinaryFile(int fd, bool append, uint64_t start) : _fd(fd), _bAppend(append), _nStart(start) {}

// After Close the descriptor is -1, so the cut does nothing and the appended bytes stay.
CZelBinaryFile::~CZelBinaryFile() {
    // An appended copy given up before Close did not complete.
    if (_bAppend) _CutBack();
    ZelSysClose(_fd);
}

void CZelBinaryFile::_CutBack() {
    if (_fd < 0) return;
    const CZelFileCalls& io = ZelSysFileCalls();
    // Any error but an interruption leaves the appended bytes in place without a report; the
    // callers are already failing or being destroyed.
    while (io.ftruncate(_fd, static_cast<off64_t>(_nStart)) != 0)
        if (errno != EINTR) return;
}

// On a file already closed this returns true, whatever the first call returned.
bool CZelBinaryFile::Close() {
    if (_fd < 0) return true;
    bool ok = true, synced = false;
    if (_bAppend) {
        // The appended bytes count only once they are on the disk; else the
        // file goes back to what it held.
        const CZelFileCalls& io = ZelSysFileCalls();
        for (;;) {
            if (io.fsync(_fd) == 0) {
                synced = true;
                break;
            }
            if (errno == EINTR) continue;
            // With EINVAL `synced` stays false, so the result then rests on the close alone.
            ok = errno == EINVAL;  // a file that keeps nothing to flush
            break;
        }
        // The cut needs the descriptor, so it has to come before `_fd` is cleared.
        if (!ok) _CutBack();
    }
    int fd = _fd;
    // Cleared before the close, so that neither the destructor nor a second Close uses a number
    // the system may have given to another file.
    _fd = -1;
    // After a good flush the bytes are on the disk whatever the close says.
    bool closed = ZelSysClose(fd);
    // `synced` is only set for appending files; for the others a failed close makes the result
    // false.
    return ok && (closed || synced);
}

// True with `done` below `count` means the end of the file was met; on false `done` still tells
// how many bytes arrived before the error.
bool CZelBinaryFile::ReadAt(uint64_t offset, void* buffer, size_t count, size_t& done) {
    const CZelFileCalls& io = ZelSysFileCalls();
    done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
        size_t want = count - done < kMaxIo ? count - done : kMaxIo;
        ssize_t got = io.pread(_fd, p + done, want, static_cast<off64_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;  // the physical end
        done += static_cast<size_t>(got);
    }
    return true;
}

// On false some of the bytes may already be in the file.
bool CZelBinaryFile::WriteAt(uint64_t offset, const void* data, size_t count) {
    const CZelFileCalls& io = ZelSysFileCalls();
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        size_t want = count - done < kMaxIo ? count - done : kMaxIo;
        // O_APPEND places each write at the end, so `offset` plays no part in that mode.
        ssize_t put = _bAppend ? io.write(_fd, p + done, want)
                               : io.pwrite(_fd, p + done, want, static_cast<off64_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress without an error counts as a failure, else the loop could spin for good.
        if (put == 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

bool CZelBinaryFile::WriteBlocksAt(uint64_t offset, const struct iovec* blocks, int count) {
    if (_bAppend) {
        for (int i = 0; i < count; ++i)
            if (!WriteAt(0, blocks[i].iov_base, blocks[i].iov_len)) return false;
        return true;
    }
    // pwritev may stop part-way through a block; the rest is written from
    // where it stopped.
    const CZelFileCalls& io = ZelSysFileCalls();
    // A copy, because an entry written in part is changed below and the caller's blocks are const.
    // Longer lists go out 64 blocks at a time.
    struct iovec local[64];
    int i = 0;
    while (i < count) {
        int n = count - i < 64 ? count - i : 64;
        memcpy(local, blocks + i, sizeof(struct iovec) * static_cast<size_t>(n));
        int first = 0;
        while (first < n) {
            ssize_t put = io.pwritev(_fd, local + first, n - first, static_cast<off64_t>(offset));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (put == 0) return false;
            offset += static_cast<uint64_t>(put);
            size_t left = static_cast<size_t>(put);
            // Blocks of 10, 20 and 30 bytes with 15 written: the first is skipped, leaving 5, then
            // the second moves on by 5 and keeps 15. The comparison also passes over empty blocks
            // that follow, with `left` at 0.
            while (first < n && left >= local[first].iov_len) {
                left -= local[first].iov_len;
                ++first;
            }
            if (first < n && left) {
                local[first].iov_base = static_cast<char*>(local[first].iov_base) + left;
                local[first].iov_len -= left;
            }
        }
        i += n;
    }
    return true;
}

bool CZelBinaryFile::Truncate(uint64_t length) {
    const CZelFileCalls& io = ZelSysFileCalls();
    while (io.ftruncate(_fd, static_cast<off64_t>(length)) != 0)
        if (errno != EINTR) return false;
    return true;
}

// An inode number is unique only within its device, so callers have to compare both. On failure
// neither output is set.
bool CZelBinaryFile::Identity(uint64_t& device, uint64_t& inode) const {
    struct stat64 st;
    if (ZelSysFileCalls().fstat(_fd, &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

CZelBinaryFile* FOPEN(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    int flags;
    bool append = false;
    if (strcmp(mode, "wb+") == 0) {
        flags = O_RDWR | O_CREAT | O_TRUNC;
    } else if (strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (strcmp(mode, "ab") == 0) {
        flags = O_WRONLY | O_CREAT | O_APPEND;
        append = true;
    } else {
        return nullptr;
    }
    int fd = ZelSysOpen(path, flags, 0666);
    if (fd < 0) return nullptr;
    // An appended copy that fails is cut back to where the file ended.
    struct stat64 st;
    // The length has to be taken before anything is appended; `st` is filled, and later read, only
    // in append mode.
    if (append && ZelSysFileCalls().fstat(fd, &st) != 0) {
        ZelSysClose(fd);
        return nullptr;
    }
    CZelBinaryFile* file = new (std::nothrow) CZelBinaryFile(fd, append, append ? static_cast<uint64_t>(st.st_size) : 0);
    // No object owns the descriptor yet, so it is closed before the raise.
    if (!file) {
        ZelSysClose(fd);
        ZelRaise(ZEL_E_NO_MEMORY, "FOPEN");
    }
    return file;
}

CZelBinaryFile* ZelCreateTempFile(const char* directory, const char* prefix, CZelString<char>& name) {
    if (!directory || !*directory || !prefix) return nullptr;
    size_t dirLen = strlen(directory), prefixLen = strlen(prefix);
    const char* sep = directory[dirLen - 1] == '/' ? "" : "/";
    // For "/tmp" and "ab" this is 4 + 1 + 2 + 6 + 1 = 14: the 13 characters of "/tmp/abXXXXXX" and
    // the NUL.
    size_t size = dirLen + strlen(sep) + prefixLen + 6 + 1;
    if (size > PATH_MAX) return nullptr;
    // The name is made in place: mkostemp fills in the six X.
    char* path = name.SetSize(static_cast<unsigned>(size));
    snprintf(path, size, "%s%s%sXXXXXX", directory, sep, prefix);
    // mkostemp creates the name with O_CREAT|O_EXCL and mode 0600.
    const CZelFileCalls& io = ZelSysFileCalls();
    int fd;
    do {
        fd = io.mkostemp(path, O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    CZelBinaryFile* file = fd >= 0 ? new (std::nothrow) CZelBinaryFile(fd, false, 0) : nullptr;
    if (!file) {
        // `path` points into the buffer of `name`, so the file has to be unlinked before `name` is
        // emptied.
        if (fd >= 0) {
            ZelSysClose(fd);
            io.unlink(path);
        }
        name.SetSize(1);  // empty again
        // Only running out of memory raises; a file that could not be created gives null.
        if (fd >= 0) ZelRaise(ZEL_E_NO_MEMORY, "ZelCreateTempFile");
    }
    return file;
}
