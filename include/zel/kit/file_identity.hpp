// Whether two names reach one file: what an adapter that writes files
// answers to CompareResources, so that a run never lets two outputs write one
// file (through a relative path, a symbolic link or a hard link).
#ifndef ZEL_KIT_FILE_IDENTITY_HPP
#define ZEL_KIT_FILE_IDENTITY_HPP

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace zelkit {

// Where a path leads: the absolute path with symbolic links followed as far
// as they exist and "." and ".." folded (a part that does not exist yet is
// taken as written), and for a file that exists its device and inode, so
// that hard links to one file match.
struct FileIdentity {
    std::string path;  // empty for an empty path
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

namespace detail {

inline std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    return std::string();
}

// The parent of an absolute, folded path ("/" stays "/").
inline void DropLast(std::string& path) {
    size_t slash = path.rfind('/');
    path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
}

}  // namespace detail

// What `path` leads to, relative paths from the current folder.
inline FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    if (path.empty()) return id;
    std::string rest = path[0] == '/' ? path : detail::CurrentDirectory() + "/" + path;
    // The resolved part so far: canonical while it exists, so that ".."
    // folds into it by name.
    std::string resolved = "/";
    bool real = true;
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            detail::DropLast(resolved);
            continue;
        }
        std::string next = resolved == "/" ? "/" + part : resolved + "/" + part;
        if (real) {
            struct stat st;
            if (::lstat(next.c_str(), &st) == 0) {
                char buffer[PATH_MAX];
                if (::realpath(next.c_str(), buffer)) {
                    resolved = buffer;
                    continue;
                }
            }
            // Nothing beyond this point exists (or a link leads nowhere):
            // the rest is taken as written.
            real = false;
        }
        resolved = next;
    }
    id.path = resolved;
    struct stat st;
    if (::stat(id.path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

// 0 when both reach one file, else -1 or 1 in the order of their paths. An
// empty identity reaches no file: it is the same as none (1).
inline int CompareFileIdentities(const FileIdentity& a, const FileIdentity& b) {
    if (a.path.empty() || b.path.empty()) return 1;
    if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return 0;
    int c = a.path.compare(b.path);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}


// 0 when both names reach one file (see CompareFileIdentities).
inline int CompareFiles(const std::string& a, const std::string& b) {
    return CompareFileIdentities(IdentifyFile(a), IdentifyFile(b));
}

}  // namespace zelkit

#endif
