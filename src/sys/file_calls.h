#ifndef ZEL_SYS_FILE_CALLS_H
#define ZEL_SYS_FILE_CALLS_H

// The platform's file calls, as one table through which every file
// operation of the library goes (spill files and stream copies, INI and XML
// INI loads and saves, trace files, file replacement), so that tests can make
// any of them fail. The library itself never changes the table: the real
// calls stay in force unless a test replaces them (ZelSysSetFileCalls). The
// entries have the platform's own signatures and results (-1 and errno, a
// null stream, a short count); 64-bit offsets and sizes also on 32-bit
// systems.
//
// Internal: not exported from libzel.so. Class-level tests, which link the
// library's objects, include this header.

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

struct CZelFileCalls {
    size_t size;  // sizeof(CZelFileCalls), so that the table can grow

    // Descriptors
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkostemp)(char* pattern, int flags);  // pattern ends in XXXXXX
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off64_t offset);
    ssize_t (*write)(int fd, const void* data, size_t count);
    ssize_t (*pwrite)(int fd, const void* data, size_t count, off64_t offset);
    ssize_t (*pwritev)(int fd, const struct iovec* blocks, int count, off64_t offset);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off64_t length);
    int (*fstat)(int fd, struct stat64* st);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fcntl)(int fd, int command, int argument);  // the int-argument commands

    // Names
    int (*stat)(const char* path, struct stat64* st);
    int (*lstat)(const char* path, struct stat64* st);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    char* (*realpath)(const char* path, char* resolved);  // null `resolved`: malloc'd
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);

    // Buffered streams (trace files)
    FILE* (*fopen)(const char* path, const char* mode);
    size_t (*fwrite)(const void* data, size_t size, size_t count, FILE* stream);
    int (*fflush)(FILE* stream);
    int (*fclose)(FILE* stream);
};

// The table in force; every entry is filled. One atomic read.
const CZelFileCalls& ZelSysFileCalls() noexcept;

// The platform's own calls (what is in force unless a test replaced them).
const CZelFileCalls& ZelSysRealFileCalls() noexcept;

// For tests: puts a copy of `calls` in force (its null entries, and entries
// beyond its `size`, keep the real call); null puts the real calls back.
// Not to be called while another thread uses a file of the library.
void ZelSysSetFileCalls(const CZelFileCalls* calls) noexcept;

// Opens with O_CLOEXEC, again after an interruption; -1 and errno on failure.
int ZelSysOpen(const char* path, int flags, mode_t mode) noexcept;
// Closes `fd` (a negative one is ignored); false when the close reports a
// lost write. An interrupted close has closed the descriptor (Linux).
bool ZelSysClose(int fd) noexcept;
// Reads until `count` bytes or the end of the file, again after an
// interruption; `done` holds the bytes read. False on a failed read.
bool ZelSysReadFull(int fd, void* buffer, size_t count, size_t& done) noexcept;

// A descriptor that is closed when the scope ends.
class CZelSysFd {
public:
    explicit CZelSysFd(int fd = -1) noexcept : _fd(fd) {}
    ~CZelSysFd() { ZelSysClose(_fd); }
    CZelSysFd(const CZelSysFd&) = delete;
    CZelSysFd& operator=(const CZelSysFd&) = delete;

    int Get() const noexcept { return _fd; }
    // Closes now; false when the close reports a lost write.
    bool Close() noexcept {
        int fd = _fd;
        _fd = -1;
        return ZelSysClose(fd);
    }

private:
    int _fd;
};

#endif
