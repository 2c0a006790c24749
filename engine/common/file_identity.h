// Whether two names reach one file: what the adapters answer to
// CompareResources, so that a run never lets two outputs write one file.
#ifndef ZEL_ENGINE_COMMON_FILE_IDENTITY_H
#define ZEL_ENGINE_COMMON_FILE_IDENTITY_H

#include <sys/types.h>

#include <string>

namespace zelengine {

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

FileIdentity IdentifyFile(const std::string& path);

// 0 when both reach one file, else -1 or 1 in the order of their paths. An
// empty identity reaches no file: it is the same as none (1).
int CompareFileIdentities(const FileIdentity& a, const FileIdentity& b);

}  // namespace zelengine

#endif
