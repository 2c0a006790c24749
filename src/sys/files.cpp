#include "sys/files.h"
#include "sys/file_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file `path` finally names: symbolic links followed (also a link to a
// file that does not exist yet), at most 40 of them. False (errno set) when
// a link cannot be read, so that a link is never replaced by a file.
bool FinalPath(const char* path, std::string& current) {
    const CZelFileCalls& io = ZelSysFileCalls();
    current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat64 st;
        if (io.lstat(current.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
        if (!S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        ssize_t n = io.readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0) return false;
        if (n == 0) break;
        link[n] = '\0';
        if (link[0] == '/') {
            current = link;
        } else {
            size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
    }
    return true;
}

// A name for a new file beside `target` that nobody is likely to use:
// ".<name>.zel" and six characters from the process, a counter and the clock.
std::string SiblingName(const std::string& target, unsigned attempt) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned s_counter = 0;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 6364136223846793005ull +
                             static_cast<unsigned long long>(getpid()) * 1442695040888963407ull +
                             __atomic_add_fetch(&s_counter, 1, __ATOMIC_RELAXED) * 2654435761ull + attempt;
    std::string suffix;
    for (int i = 0; i < 6; ++i, mix /= 62) suffix += kChars[mix % 62];
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + name + ".zel" + suffix;
}

}  // namespace

int ZelSysOpenRegularFile(const char* path) {
    const CZelFileCalls& io = ZelSysFileCalls();
    int fd = ZelSysOpen(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return -1;
    struct stat64 st;
    if (io.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ZelSysClose(fd);
        return -2;
    }
    int flags = io.fcntl(fd, F_GETFL, 0);
    if (flags >= 0) io.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

CZelFileReplacement::~CZelFileReplacement() { _Discard(); }

void CZelFileReplacement::_Discard() {
    ZelSysClose(_fd);
    _fd = -1;
    if (!_temp.empty()) ZelSysFileCalls().unlink(_temp.c_str());
    _temp.clear();
}

bool CZelFileReplacement::Open(const char* path) {
    _Discard();
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    const CZelFileCalls& io = ZelSysFileCalls();
    if (!FinalPath(path, _target)) return false;
    // Only a file that is not there may be taken as new: a replacement of
    // one that cannot be looked at would lose its permissions.
    struct stat64 st;
    bool exists = io.stat(_target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    _bInPlace = exists && !S_ISREG(st.st_mode);
    if (!_bInPlace) {
        int error = 0;
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            // The name is held before the file exists, so that a file made
            // is always one that _Discard knows of.
            _temp = SiblingName(_target, attempt);
            _fd = ZelSysOpen(_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (_fd >= 0) break;
            error = errno;
            _temp.clear();
            if (error != EEXIST) break;
        }
        if (_fd < 0) {
            // A folder that takes no new file: the old way, in place.
            if (!exists || (error != EACCES && error != EPERM)) {
                errno = error;
                return false;
            }
            _bInPlace = true;
        } else if (exists) {
            // The replacement keeps what the old file had; an owner that
            // cannot be given away stays ours.
            if (io.fchmod(_fd, st.st_mode & 07777) != 0) {
                _Discard();
                return false;
            }
            if (st.st_uid != geteuid() || st.st_gid != getegid()) {
                int ignored = io.fchown(_fd, st.st_uid, st.st_gid);
                (void)ignored;
            }
        }
    }
    if (_bInPlace) {
        _fd = ZelSysOpen(_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (_fd < 0) return false;
    }
    return true;
}

bool CZelFileReplacement::Write(const void* data, size_t count) {
    if (_fd < 0) return false;
    const CZelFileCalls& io = ZelSysFileCalls();
    const char* p = static_cast<const char*>(data);
    while (count) {
        ssize_t put = io.write(_fd, p, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        p += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool CZelFileReplacement::Commit() {
    if (_fd < 0) return false;
    const CZelFileCalls& io = ZelSysFileCalls();
    bool ok = true;
    if (!_bInPlace) {
        while (io.fsync(_fd) != 0) {
            if (errno == EINTR) continue;
            ok = errno == EINVAL;  // a file system that keeps nothing to flush
            break;
        }
    }
    if (!ZelSysClose(_fd)) ok = false;
    _fd = -1;
    if (!ok || _bInPlace) {
        _Discard();
        return ok;
    }
    if (io.rename(_temp.c_str(), _target.c_str()) != 0) {
        _Discard();
        return false;
    }
    _temp.clear();
    return true;
}
