#ifndef ZEL_STREAM_STREAM_FILE_H
#define ZEL_STREAM_STREAM_FILE_H

#include <sys/uio.h>

#include "stream/stream_binfile.h"
#include "stream/stream_delimiters.h"
#include "util/zel_string.h"

// The file part of a stream: its leading bytes, kept in a file that is opened
// only when bytes first have to go to it. The file is named by the caller or
// created in the spill directory ("/tmp" when none is given) under a new
// name beginning with "zel"; unless `keep` is set it is removed with the
// file part. The logical size decides what the file part holds; the physical
// file is never read beyond it.
//
// Reads of a few bytes at a time, and delimiter searches, go through a
// read-ahead block, so walking through spilled data line by line costs no
// system call per line. Writes update the block.
class CZelStreamFile {
public:
    CZelStreamFile(const char* directory, const char* name, int keep);
    ~CZelStreamFile();
    CZelStreamFile(const CZelStreamFile&) = delete;
    CZelStreamFile& operator=(const CZelStreamFile&) = delete;

    // Opens (or creates) the file when it is not open yet; -14 on failure.
    void _EnsureFileOpen();
    // 1: from the current position, 2: from the end, else from the start.
    static int _ConvertOrigin(int origin);

    long Tell() const;
    void Seek(long offset, int origin);
    unsigned Read(void* buffer, unsigned count);
    unsigned Write(const void* data, unsigned count);
    int IsEof() const { return _nPos >= _nSize; }
    unsigned GetSize() const { return _nSize; }
    void SetSize(unsigned newSize);
    void Modify(const char* directory, const char* name, int keep);
    unsigned GetDelimitedLength(const char** delimiters, const int* lengths, int& matchIndex);

    // --- for the stream ---

    bool IsOpen() const { return _pFile != nullptr; }
    unsigned _GetPosition() const { return _nPos; }
    // Moves the position within the logical size without opening anything.
    void _SetPosition(unsigned pos) { _nPos = pos; }
    // Reads up to `count` bytes at `offset` (never past the logical size)
    // without moving the position; -16 when the file fails.
    unsigned _ReadAt(unsigned offset, void* buffer, unsigned count);
    // Writes at `offset` (opening the file first); the size grows to cover
    // the bytes. -15 when the file fails, and then the size is unchanged.
    void _WriteAt(unsigned offset, const void* data, unsigned count);
    // Appends `total` bytes held in `blocks` at the logical end. Only when
    // every byte has been written does the size grow; a failure (-14, -15)
    // leaves it where it was.
    void _AppendBlocks(const struct iovec* blocks, int count, unsigned total);
    // Delimiter search from the position to the logical end; `after` holds
    // bytes that follow the logical end (the start of the memory part), so
    // that a delimiter crossing the end is found here too.
    unsigned _Scan(const CZelDelimiterSet& set, int& matchIndex, const unsigned char* after, unsigned afterCount) {
        unsigned length;
        if (_ScanInBlock(set, matchIndex, length)) return length;
        return _ScanBlocks(set, matchIndex, after, afterCount);
    }
    // The usual case of _Scan, kept inline: the delimiter lies in the
    // read-ahead block and its test needs no byte beyond it. False (nothing
    // stored) when the search has to go on in _ScanBlocks.
    ZEL_STREAM_INLINE bool _ScanInBlock(const CZelDelimiterSet& set, int& matchIndex, unsigned& length) const {
        if (ZEL_STREAM_UNLIKELY(!_pFile || _nPos < _nBlockStart || _nPos - _nBlockStart >= _nBlockLen)) return false;
        return set.FindQuick(_pBlock + (_nPos - _nBlockStart), _pBlock + _nBlockLen, length, matchIndex);
    }
    unsigned _ScanBlocks(const CZelDelimiterSet& set, int& matchIndex, const unsigned char* after, unsigned afterCount);
    // The read-ahead block when it holds the position: its bytes and their
    // offset; false otherwise.
    ZEL_STREAM_INLINE bool _BlockBytes(const unsigned char*& data, unsigned& start, unsigned& length) const {
        if (ZEL_STREAM_UNLIKELY(!_pFile || _nPos < _nBlockStart || _nPos - _nBlockStart >= _nBlockLen)) return false;
        data = _pBlock;
        start = _nBlockStart;
        length = _nBlockLen;
        return true;
    }
    // True when `path` names the open file itself.
    bool _IsSameFile(const char* path) const;
    const char* GetName() const { return _strName.GetLen() ? _strName.GetPtr() : ""; }

private:
    // The read-ahead block from `offset`, read anew unless it holds `need`
    // bytes there: its bytes, and how many of them lie before the logical end
    // (fewer than `need` only where the file ends).
    const unsigned char* _Block(unsigned offset, unsigned need, unsigned& avail);
    int _MatchAcross(const CZelDelimiterSet& set, unsigned offset, const unsigned char* after, unsigned afterCount);
    void _CloseAndForget();

    CZelBinaryFile* _pFile;    // null until the file is first needed
    unsigned _nSize;           // logical size
    CZelString<char> _strName; // path of the file; empty until given or made
    CZelString<char> _strDir;  // where a name is made; empty means "/tmp"
    int _bKeep;                // the file stays when the file part goes
    unsigned _nPos;            // position of the next byte read or written

    unsigned char* _pBlock;    // read-ahead bytes [_nBlockStart, _nBlockStart + _nBlockLen)
    unsigned _nBlockStart;
    unsigned _nBlockLen;
};

#endif
