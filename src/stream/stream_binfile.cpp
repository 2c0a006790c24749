#include "stream/stream_binfile.h"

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

CZelBinaryFile::CZelBinaryFile(int fd, bool append) : _fd(fd), _bAppend(append) {}

CZelBinaryFile::~CZelBinaryFile() { Close(); }

bool CZelBinaryFile::Close() {
    if (_fd < 0) return true;
    int rc = ::close(_fd);
    _fd = -1;
    return rc == 0 || errno == EINTR;
}

bool CZelBinaryFile::ReadAt(uint64_t offset, void* buffer, size_t count, size_t& done) {
    done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
        size_t want = count - done < kMaxIo ? count - done : kMaxIo;
        ssize_t got = ::pread64(_fd, p + done, want, static_cast<off64_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;  // the physical end
        done += static_cast<size_t>(got);
    }
    return true;
}

bool CZelBinaryFile::WriteAt(uint64_t offset, const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        size_t want = count - done < kMaxIo ? count - done : kMaxIo;
        ssize_t put = _bAppend ? ::write(_fd, p + done, want)
                               : ::pwrite64(_fd, p + done, want, static_cast<off64_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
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
    struct iovec local[64];
    int i = 0;
    while (i < count) {
        int n = count - i < 64 ? count - i : 64;
        memcpy(local, blocks + i, sizeof(struct iovec) * static_cast<size_t>(n));
        int first = 0;
        while (first < n) {
            ssize_t put = ::pwritev64(_fd, local + first, n - first, static_cast<off64_t>(offset));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (put == 0) return false;
            offset += static_cast<uint64_t>(put);
            size_t left = static_cast<size_t>(put);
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
    while (::ftruncate64(_fd, static_cast<off64_t>(length)) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool CZelBinaryFile::Identity(uint64_t& device, uint64_t& inode) const {
    struct stat64 st;
    if (::fstat64(_fd, &st) != 0) return false;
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
    int fd;
    do {
        fd = ::open64(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    CZelBinaryFile* file = new (std::nothrow) CZelBinaryFile(fd, append);
    if (!file) ::close(fd);
    return file;
}

CZelBinaryFile* ZelCreateTempFile(const char* directory, const char* prefix, CZelString<char>& name) {
    if (!directory || !*directory || !prefix) return nullptr;
    size_t dirLen = strlen(directory), prefixLen = strlen(prefix);
    const char* sep = directory[dirLen - 1] == '/' ? "" : "/";
    size_t size = dirLen + strlen(sep) + prefixLen + 6 + 1;
    if (size > PATH_MAX) return nullptr;
    // The name is made in place: mkostemp fills in the six X.
    char* path = name.SetSize(static_cast<unsigned>(size));
    snprintf(path, size, "%s%s%sXXXXXX", directory, sep, prefix);
    // mkostemp creates the name with O_CREAT|O_EXCL and mode 0600.
    int fd = ::mkostemp64(path, O_CLOEXEC);
    CZelBinaryFile* file = fd >= 0 ? new (std::nothrow) CZelBinaryFile(fd, false) : nullptr;
    if (!file) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path);
        }
        name.SetSize(1);  // empty again
    }
    return file;
}
