/*
 * Keeps the leading bytes of a stream in an on-disk file that has a logical size, _nSize, of its
 * own. Read and Write pass the position to _ReadAt and _WriteAt, and a write opens the file
 * through _EnsureFileOpen if needed. Small reads and delimiter searches take their bytes from one
 * read-ahead block, filled by _Block. That block must match the file and never reach past _nSize;
 * a _nBlockLen of 0 marks it empty.
 */
#include "stream/stream_file.h"
#include "frame/exception.h"
#include "sys/file_calls.h"
#include "util/zel_scope.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
const unsigned kBlockSize = 256 * 1024;  // read-ahead block
const unsigned kScratch = 256;           // delimiter tests up to this length need no heap
}  // namespace

CZelStreamFile::CZelStreamFile(const char* directory, const char* name, int keep)
    : _pFile(nullptr), _nSize(0), _bKeep(keep), _nPos(0), _pBlock(nullptr), _nBlockStart(0), _nBlockLen(0) {
    if (name) Copy(_strName, name);
    if (directory) Copy(_strDir, directory);
}

CZelStreamFile::~CZelStreamFile() {
    delete _pFile;
    std::free(_pBlock);
    // GetSize first: the length of a string that never had a block would
    // allocate one, which must not happen (nor fail) in a destructor.
    if (!_bKeep && _strName.GetSize() && _strName.GetLen()) ZelSysFileCalls().unlink(_strName.GetPtr());
}

// The block length has to go with the file: _Block answers from any range it claims, so bytes of
// the old file would be served for the next one. The buffer stays for reuse.
void CZelStreamFile::_CloseAndForget() {
    delete _pFile;
    _pFile = nullptr;
    _nBlockLen = 0;
}

void CZelStreamFile::_EnsureFileOpen() {
    if (_pFile) return;
    CZelBinaryFile* file;
    if (_strName.GetLen() == 0) {
        const char* dir = _strDir.GetLen() ? _strDir.GetPtr() : "/tmp";
        file = ZelCreateTempFile(dir, "zel", _strName);
    } else {
        file = FOPEN(_strName.GetPtr(), "wb+");
    }
    if (!file) ZelRaise(ZEL_E_FILE_OPEN, "CZelStreamFile::_EnsureFileOpen");
    _pFile = file;
    _nBlockLen = 0;
}

int CZelStreamFile::_ConvertOrigin(int origin) {
    if (origin == 1) return SEEK_CUR;
    if (origin == 2) return SEEK_END;
    return SEEK_SET;
}

long CZelStreamFile::Tell() const { return _pFile ? static_cast<long>(_nPos) : 0; }

void CZelStreamFile::Seek(long offset, int origin) {
    // A seek by 0 on an empty file part needs no file. Unless one is open already, the null test
    // below then returns with the position untouched.
    if (_nSize != 0 || offset != 0) _EnsureFileOpen();
    int whence = _ConvertOrigin(origin);
    if (!_pFile) return;
    // The end meant here is the logical end, not the physical one.
    unsigned base = whence == SEEK_END ? _nSize : whence == SEEK_CUR ? _nPos : 0;
    // Checked in 64 bits before the cast, so a target below 0 or above UINT_MAX raises instead of
    // wrapping to another position.
    long long target = ZelOffsetTarget(base, offset);
    if (target < 0 || target > static_cast<int64_t>(UINT_MAX))
        ZelRaise(ZEL_E_FILE_SEEK, "CZelStreamFile::Seek");
    _nPos = static_cast<unsigned>(target);
    if (_nPos > _nSize) _nSize = _nPos;
}

unsigned CZelStreamFile::Read(void* buffer, unsigned count) {
    if (!_pFile) ZelRaise(ZEL_E_EOF, "CZelStreamFile::Read");
    unsigned got = _ReadAt(_nPos, buffer, count);
    _nPos += got;
    return got;
}

unsigned CZelStreamFile::Write(const void* data, unsigned count) {
    _WriteAt(_nPos, data, count);
    _nPos += count;
    return count;
}

void CZelStreamFile::SetSize(unsigned newSize) {
    bool shorter = newSize < _nSize;
    _nSize = newSize;
    if (!_pFile) return;
    _nPos = newSize;
    // _Block does not compare a hit with _nSize, so the block is cut here. Of 500 bytes held from
    // 1000, a new size of 1200 leaves 200 and a new size of 900 leaves none.
    if (_nBlockStart >= newSize) _nBlockLen = 0;
    else if (_nBlockLen > newSize - _nBlockStart) _nBlockLen = newSize - _nBlockStart;
    // Bytes past the logical end are never read; giving them back keeps the
    // spill file no larger than its data. A failure changes nothing visible.
    if (shorter) _pFile->Truncate(newSize);
}

void CZelStreamFile::Modify(const char* directory, const char* name, int keep) {
    if (_nSize != 0) ZelRaise(ZEL_E_ILLEGAL_CALL, "CZelStreamFile::Modify");
    CZelString<char> newName(name), newDir(directory);
    _CloseAndForget();
    // Needs the old name, so it must come before the copies below replace it.
    if (_strName.GetLen()) ZelSysFileCalls().unlink(_strName.GetPtr());
    Copy(_strName, newName);
    Copy(_strDir, newDir);
    _bKeep = keep;
    _nPos = 0;
}

unsigned CZelStreamFile::_ReadAt(unsigned offset, void* buffer, unsigned count) {
    // Testing the offset first keeps the subtraction below from wrapping. With size 1000, offset
    // 900 and count 300, the read is cut to 100 bytes.
    if (!_pFile || offset >= _nSize || count == 0) return 0;
    if (count > _nSize - offset) count = _nSize - offset;
    // Requests of up to 64 KiB are copied out of the block; larger ones go straight into the
    // caller's buffer and leave the block as it is.
    if (count <= kBlockSize / 4) {
        unsigned avail;
        const unsigned char* p = _Block(offset, count, avail);
        if (count > avail) count = avail;
        std::memcpy(buffer, p, count);
        return count;
    }
    size_t done;
    if (!_pFile->ReadAt(offset, buffer, count, done)) ZelRaise(ZEL_E_FILE_READ, "CZelStreamFile::Read");
    return static_cast<unsigned>(done);
}

const unsigned char* CZelStreamFile::_Block(unsigned offset, unsigned need, unsigned& avail) {
    // With 500 bytes held from 1000, offset 1200 has 300 left: a need of 100 is met, a need of 400
    // reads a new block starting at 1200. The offset must be below _nSize, or the remaining size
    // computed further down would wrap.
    if (offset >= _nBlockStart && offset - _nBlockStart < _nBlockLen && _nBlockLen - (offset - _nBlockStart) >= need) {
        avail = _nBlockLen - (offset - _nBlockStart);
        return _pBlock + (offset - _nBlockStart);
    }
    if (!_pBlock) {
        _pBlock = static_cast<unsigned char*>(std::malloc(kBlockSize));
        if (!_pBlock) ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamFile::Read");
    }
    unsigned want = _nSize - offset < kBlockSize ? _nSize - offset : kBlockSize;
    size_t done;
    // Cleared before the read, which may overwrite part of the buffer and then fail; the old range
    // must not describe those bytes.
    _nBlockLen = 0;
    if (!_pFile->ReadAt(offset, _pBlock, want, done)) ZelRaise(ZEL_E_FILE_READ, "CZelStreamFile::Read");
    _nBlockStart = offset;
    _nBlockLen = static_cast<unsigned>(done);
    avail = _nBlockLen;
    return _pBlock;
}

void CZelStreamFile::_WriteAt(unsigned offset, const void* data, unsigned count) {
    if (count == 0) return;
    if (static_cast<uint64_t>(offset) + count > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStreamFile::Write");
    _EnsureFileOpen();
    if (!_pFile->WriteAt(offset, data, count)) {
        _nBlockLen = 0;  // the file may hold part of the bytes now
        ZelRaise(ZEL_E_FILE_WRITE, "CZelStreamFile::Write");
    }
    // Keep the read-ahead block equal to the file.
    unsigned end = offset + count, blockEnd = _nBlockStart + _nBlockLen;
    // Only the overlap is copied: a write of 1400 to 1600 over a block of 1000 to 1500 refreshes
    // 1400 to 1500.
    unsigned lo = offset > _nBlockStart ? offset : _nBlockStart;
    unsigned hi = end < blockEnd ? end : blockEnd;
    if (_nBlockLen && lo < hi)
        std::memcpy(_pBlock + (lo - _nBlockStart), static_cast<const unsigned char*>(data) + (lo - offset), hi - lo);
    if (end > _nSize) _nSize = end;
}

void CZelStreamFile::_AppendBlocks(const struct iovec* blocks, int count, unsigned total) {
    if (total == 0) return;
    if (static_cast<uint64_t>(_nSize) + total > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelStreamFile::Write");
    _EnsureFileOpen();
    // The block needs no update: it ends at or before _nSize, where these bytes begin.
    if (!_pFile->WriteBlocksAt(_nSize, blocks, count)) ZelRaise(ZEL_E_FILE_WRITE, "CZelStreamFile::Write");
    _nSize += total;
}

// Tests for a delimiter at `offset` that may run past the block or the logical end, by joining up
// to maxLen bytes in scratch. With maxLen 4 and one byte left in the file, up to three come from
// `after`.
int CZelStreamFile::_MatchAcross(const CZelDelimiterSet& set, unsigned offset, const unsigned char* after,
                                 unsigned afterCount) {
    unsigned maxLen = set.MaxLength();
    CZelScratch<unsigned char, kScratch> room(maxLen, "CZelStreamFile::GetDelimitedLength", true);
    unsigned char* scratch = room.Get();
    unsigned inFile = _nSize - offset < maxLen ? _nSize - offset : maxLen;
    size_t done;
    // Read directly: the caller is walking the read-ahead block.
    if (!_pFile->ReadAt(offset, scratch, inFile, done)) ZelRaise(ZEL_E_FILE_READ, "CZelStreamFile::Read");
    unsigned got = static_cast<unsigned>(done);
    // After a short read the bytes of `after` would not follow on directly and could produce a
    // false match, so they are left out.
    if (got == inFile) {
        unsigned more = maxLen - got < afterCount ? maxLen - got : afterCount;
        if (more) std::memcpy(scratch + got, after, more);
        got += more;
    }
    return set.MatchAt(scratch, got);
}

unsigned CZelStreamFile::_ScanBlocks(const CZelDelimiterSet& set, int& matchIndex, const unsigned char* after,
                                     unsigned afterCount) {
    unsigned start = _nPos;
    if (!_pFile || start >= _nSize) return 0;
    unsigned p = start;
    while (p < _nSize) {
        unsigned avail;
        const unsigned char* block = _Block(p, 1, avail);
        // The physical file ends before the logical end: it lost bytes
        // behind our back, as a read finds too.
        if (avail == 0) ZelRaise(ZEL_E_FILE_READ, "CZelStreamFile::GetDelimitedLength");
        // While bytes follow in `after`, a delimiter may still finish there, so the block's end is
        // not the end of the search.
        bool atEnd = p + avail == _nSize && afterCount == 0;
        size_t offset;
        int index;
        auto across = [&](size_t i) { return _MatchAcross(set, p + static_cast<unsigned>(i), after, afterCount); };
        if (set.Find(block, avail, avail, atEnd, across, offset, index)) {
            matchIndex = index;
            // The offset counts from the block: a start of 100 and a match 20 bytes into a block
            // taken at 300 give a length of 220.
            return p + static_cast<unsigned>(offset) - start;
        }
        p += avail;
    }
    matchIndex = -1;
    return _nSize - start;
}

unsigned CZelStreamFile::GetDelimitedLength(const char** delimiters, const int* lengths, int& matchIndex) {
    CZelDelimiterSet set(delimiters, lengths, "CZelStreamFile::GetDelimitedLength");
    return _Scan(set, matchIndex, nullptr, 0);
}

bool CZelStreamFile::_IsSameFile(const char* path) const {
    if (!_pFile || !path) return false;
    struct stat64 st;
    uint64_t device, inode;
    // Device and inode identify the file itself, so a link or another spelling of the path matches
    // too.
    if (ZelSysFileCalls().stat(path, &st) != 0 || !_pFile->Identity(device, inode)) return false;
    return static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}
