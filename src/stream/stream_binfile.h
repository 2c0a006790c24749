#ifndef ZEL_STREAM_STREAM_BINFILE_H
#define ZEL_STREAM_STREAM_BINFILE_H

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

#include "util/zel_string.h"

// The binary file behind spill files and stream copies: positioned reads and
// writes (the owner keeps the position), unbuffered (every write has reached
// the file when it returns, so flushing has nothing left to do) and a failure
// reported by every call. Offsets are 64-bit also on 32-bit systems. Every
// call goes through the library's file calls (sys/file_calls.h).
//
// An appending file keeps what was appended only once Close succeeds: given
// up without Close (a copy that failed part-way), or when Close cannot get
// the bytes to the disk, it is cut back to the length it had when opened.
class CZelBinaryFile {
public:
    // Takes over an open descriptor; `start` is an appending file's length
    // when it was opened.
    CZelBinaryFile(int fd, bool append, uint64_t start);
    ~CZelBinaryFile();
    CZelBinaryFile(const CZelBinaryFile&) = delete;
    CZelBinaryFile& operator=(const CZelBinaryFile&) = delete;

    // Read up to `count` bytes at `offset`; fewer only at the physical end.
    // Returns false on any other failure.
    bool ReadAt(uint64_t offset, void* buffer, size_t count, size_t& done);
    // Writes all `count` bytes at `offset` (at the end for an append file).
    bool WriteAt(uint64_t offset, const void* data, size_t count);
    // Writes the blocks one after the other from `offset`.
    bool WriteBlocksAt(uint64_t offset, const struct iovec* blocks, int count);
    // Sets the physical length.
    bool Truncate(uint64_t length);
    // The file's identity, for telling whether two paths are one file.
    bool Identity(uint64_t& device, uint64_t& inode) const;
    // Closes the descriptor (an appending file is first flushed to the
    // disk); false when the bytes may not have reached the file.
    bool Close();

private:
    void _CutBack();

    int _fd;
    bool _bAppend;     // opened with O_APPEND: every write goes to the end
    uint64_t _nStart;  // an appending file's length when opened
};

// Opens `path` as a binary file: "wb+" read and write, created or truncated;
// "wb" write only, created or truncated; "ab" appending, created when
// missing (what is appended stays only once Close succeeds). Any other mode,
// or a file that cannot be opened, gives null; raises -10 when the memory
// for the object runs out.
CZelBinaryFile* FOPEN(const char* path, const char* mode);

// Creates a new file exclusively (O_CREAT|O_EXCL, owner-only permissions) in
// `directory` with a name that begins with `prefix` and a unique suffix,
// stores its path in `name` and returns it opened for reading and writing;
// null when it cannot be created (-10 raised when memory runs out). Nobody
// else can have made or linked the name beforehand, so the file holds only
// what this process writes to it.
CZelBinaryFile* ZelCreateTempFile(const char* directory, const char* prefix, CZelString<char>& name);

#endif
