#ifndef ZEL_SYS_FILES_H
#define ZEL_SYS_FILES_H

// Opening configuration and output files safely, through the library's
// file calls (sys/file_calls.h). Results are the platform's (descriptors,
// true or false with errno), never an exception but std::bad_alloc when the
// memory for a name runs out.

#include <string>

// Opens `path` for reading without waiting on a FIFO or a device: the
// descriptor of a regular file (reading blocks again as usual), -1 when it
// cannot be opened, -2 when it is no regular file (a directory, a FIFO, a
// device or a socket).
int ZelSysOpenRegularFile(const char* path);

// A new version of a file, written beside it and put in its place only when
// complete, so that a failure (a full disk, a file-size limit) leaves the
// old file as it was. Open creates a new file in the folder of the file that
// `path` names (symbolic links are followed, so a link keeps pointing where
// it pointed) with the permissions, and where allowed the owner, of the file
// it replaces; Commit flushes it to the disk and renames it over that file.
// A replacement that is not committed is removed.
//
// A target that exists but is no regular file (a device such as /dev/null,
// a FIFO) is written in place, as is one whose folder does not let a new
// file be made beside it: there the old way is the only one.
class CZelFileReplacement {
public:
    CZelFileReplacement() : _fd(-1), _bInPlace(false) {}
    ~CZelFileReplacement();
    CZelFileReplacement(const CZelFileReplacement&) = delete;
    CZelFileReplacement& operator=(const CZelFileReplacement&) = delete;

    bool Open(const char* path);
    // Writes all `count` bytes after those written before.
    bool Write(const void* data, size_t count);
    bool Commit();

private:
    void _Discard();

    int _fd;            // -1 when not open
    bool _bInPlace;     // writing the target itself
    std::string _target;  // the file to replace, links followed
    std::string _temp;    // the new file beside it; empty once renamed
};

#endif
