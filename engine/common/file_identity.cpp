#include "file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace zelengine {

namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    return std::string();
}

// The parent of an absolute, folded path ("/" stays "/").
void DropLast(std::string& path) {
    size_t slash = path.rfind('/');
    path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    if (path.empty()) return id;
    std::string rest = path[0] == '/' ? path : CurrentDirectory() + "/" + path;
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
            DropLast(resolved);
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

int CompareFileIdentities(const FileIdentity& a, const FileIdentity& b) {
    if (a.path.empty() || b.path.empty()) return 1;
    if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return 0;
    int c = a.path.compare(b.path);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace zelengine
