#ifndef ZEL_STREAM_STREAM_H
#define ZEL_STREAM_STREAM_H

#include "frame/base.h"
#include "stream/stream_file.h"
#include "stream/stream_page.h"
#include "stream/stream_page_set.h"

// The absolute target of a seek: origin 0 from the start, 1 from `position`,
// 2 from `size`; any other origin raises -9.
long long _GetAbsolutePosSlow(int origin);
inline long long _GetAbsolutePos(long offset, int origin, unsigned position, unsigned size) {
    if (origin == 1) return ZelOffsetTarget(position, offset);
    if (origin == 0) return static_cast<long long>(offset);
    if (origin == 2) return ZelOffsetTarget(size, offset);
    return _GetAbsolutePosSlow(origin);
}

// A positioned, growable byte sequence (type 10): the file part holds bytes
// 0 .. F, the memory part the bytes F .. F + M. Writes keep the memory part
// within the limit: when a write or a page hand-over would take it past, the
// memory part is first spilled to the end of the file part. Data only ever
// moves from memory to the file, never back.
//
// While the position is below F the file part is positioned there and the
// memory part at 0; otherwise the file part is at F and the memory part at
// position - F.
//
// The page mode is 0 until a page is made, 1 once owned pages were made and
// 2 once referring pages were made (which lifts the limit: referred memory
// cannot move to a file); SetSize(0) returns it to 0.
//
// One thread at a time may use a stream; it takes no lock.
class CZelStream : public CZelBase {
public:
    CZelStream(unsigned limit, const char* directory, const char* name, int keep);
    ~CZelStream() override;

    // A stream that is part of another object (an adapter's input and output
    // streams) lives and dies with it: destroying it by handle is refused.
    void SetEmbedded() { _bEmbedded = true; }
    int DestroyStatus() const override { return _bEmbedded ? ZEL_E_ILLEGAL_CALL : ZEL_OK; }

    unsigned GetSize() const { return _file.GetSize() + _mem.GetSize(); }
    unsigned Tell() const { return _nPosition; }
    int IsEnd() const { return _nPosition >= GetSize() ? 1 : 0; }
    unsigned Write(const void* data, unsigned count);
    // Takes the page over (unless it fails: then the page stays the caller's).
    void WritePage(CZelStreamPage& page, unsigned used);
    unsigned Read(void* buffer, unsigned count);
    // The next bytes as a page that the stream keeps until the next call: the
    // rest of the current memory page, or, below F, up to 4 MiB of the file
    // part read into a page of the stream's own (so that reading a large
    // spilled stream page by page stays within bounded memory).
    CZelStreamPage& ReadPage();
    ZEL_STREAM_INLINE void Seek(long offset, int origin) {
        // A step from the position (a reader going on past a delimiter) that
        // stays in the memory part's current page, or in the file part, only
        // moves the positions: the other part is where it has to be already.
        if (ZEL_STREAM_LIKELY(origin == 1)) {
            unsigned f = _file.GetSize();
            if (ZEL_STREAM_LIKELY(_nPosition >= f)) {
                if (ZEL_STREAM_LIKELY(_mem._StepInPage(offset))) {
                    _nPosition = f + _mem.Tell();
                    return;
                }
            } else {
                unsigned long long t = static_cast<unsigned long long>(ZelOffsetTarget(_nPosition, offset));
                if (ZEL_STREAM_LIKELY(t < f)) {
                    _nPosition = static_cast<unsigned>(t);
                    _file._SetPosition(_nPosition);
                    return;
                }
            }
        }
        _SeekElsewhere(offset, origin);
    }
    void SetSize(unsigned newSize);
    void Flush();
    CZelStreamPage* NewPage(unsigned size);
    CZelStreamPage* NewPage(const void* data, unsigned size, int copy);
    void DeletePage(CZelStreamPage& page);
    void Modify(unsigned limit, const char* directory, const char* name, int keep);
    ZEL_STREAM_INLINE unsigned GetDelimitedLength(const char** delimiters, const int* lengths, int& matchIndex) {
        // Splitting into lines calls this once a line: the usual case is
        // inline, the set of the last search serving again for the same
        // list and the next delimiter lying in the kept candidate masks.
        unsigned length;
        if (ZEL_STREAM_LIKELY(_delims.HoldsQuick(delimiters, lengths)) &&
            ZEL_STREAM_LIKELY(_NextCandidateKept(matchIndex, length)))
            return length;
        return _DelimitedRest(delimiters, lengths, matchIndex);
    }
    // The same, storing the length and the index (-1 when none) only once
    // the search succeeded: the exported function's form, whose usual case
    // then keeps nothing across a call.
    ZEL_STREAM_INLINE void GetDelimitedLength(const char** delimiters, const int* lengths, int* matchIndex,
                                              unsigned* length) {
        if (ZEL_STREAM_LIKELY(_delims.HoldsQuick(delimiters, lengths)) &&
            ZEL_STREAM_LIKELY(_NextCandidateKept(*matchIndex, *length)))
            return;
        _DelimitedRestTo(delimiters, lengths, matchIndex, length);
    }
    void ToFile(const char* path, int append);

    // Non-zero when a delimiter starts at buffer[0] (a NUL-terminated copy of
    // the data); `matchIndex` gets the first matching index or -1.
    static int DelimiterMatch(const char* buffer, const char** delimiters, const int* lengths, int& matchIndex);

    unsigned GetLimit() const { return _nLimit; }
    int GetPageMode() const { return _nPageMode; }
    unsigned GetFileSize() const { return _file.GetSize(); }
    unsigned GetMemorySize() const { return _mem.GetSize(); }
    const char* GetFileName() const { return _file.GetName(); }
    // Bytes of the emptied blocks kept for the next pages.
    size_t _GetCachedBytes() const { return _mem._GetCachedBytes(); }

private:
    // The delimiter search keeps the candidate masks (CZelDelimiterSet::
    // CandidateMasks) of the next bytes, up to kCandidateBytes (8 KiB) of one
    // page or read-ahead block, so that the searches of the next lines
    // mostly look at a mask word, and each byte is looked at once. The masks describe the
    // stream's bytes at those offsets, so they hold across reads, seeks and
    // spills; they are forgotten whenever bytes change (writes, page
    // hand-overs, size changes) or another delimiter list comes. Streams with
    // referring pages keep none: the caller owns those bytes and may change
    // them.
    static constexpr unsigned kCandidateWords = 128, kCandidateBytes = 64 * kCandidateWords;
    void _ForgetCandidates() {
        _nCandLen = 0;
        _pAhead = _pAheadEnd = nullptr;
    }
    // The search by the masks; false when it has to go on another way
    // (nothing stored then).
    bool _FindByCandidates(int& matchIndex, unsigned& length);
    // Its usual case, kept inline and small: the next candidate lies in the
    // mask word of the position or the word after, and decides on its byte
    // alone; any other case goes on in _FindByCandidates.
    ZEL_STREAM_INLINE bool _NextCandidateKept(int& matchIndex, unsigned& length) {
        // Two cache lines of the bytes of the next masks a search: fetched
        // all at once when the masks are made, they would stall on the
        // memory's bandwidth. (A prefetch is a hint: the bytes may be gone.)
        if (_pAhead < _pAheadEnd) {
            __builtin_prefetch(_pAhead);
            __builtin_prefetch(_pAhead + 64);
            _pAhead += 128;
        }
        unsigned c;
        if (!_CandidateAt(_nPosition, c, matchIndex)) return false;
        length = c - _nPosition;
        return true;
    }
    // The first candidate at or after `from` in the mask word of `from` or the
    // word after, when it decides on its byte alone: its offset and index.
    ZEL_STREAM_INLINE bool _CandidateAt(unsigned from, unsigned& c, int& index) const {
        unsigned off = from - _nCandStart;
        if (ZEL_STREAM_UNLIKELY(off >= _nCandLen)) return false;
        unsigned w = off / 64;
        uint64_t m = _pCandMask[w] >> (off % 64);
        if (ZEL_STREAM_LIKELY(m)) {
            c = from + static_cast<unsigned>(__builtin_ctzll(m));
        } else {
            if (++w >= (_nCandLen + 63) / 64 || (m = _pCandMask[w]) == 0) return false;
            c = _nCandStart + 64 * w + static_cast<unsigned>(__builtin_ctzll(m));
        }
        if (ZEL_STREAM_LIKELY(_delims.IsOneByte())) {
            index = 0;
            return true;
        }
        const unsigned rel = c - _nCandStart;
        if ((_pCandMask[kCandidateWords + rel / 64] >> (rel % 64)) & 1) {
            index = _delims.SureIndex();
            return true;
        }
        return false;  // the data decide
    }

    bool _bEmbedded = false;  // part of another object: see SetEmbedded
    void _Place();
    // The limit bounds the memory part and the blocks it keeps for reuse.
    void _SetLimit(unsigned limit) {
        _nLimit = limit;
        _mem._SetCacheRoom(limit);
    }
    // Seek beyond the short steps that Seek takes inline.
    void _SeekElsewhere(long offset, int origin);
    unsigned _DelimitedRest(const char** delimiters, const int* lengths, int& matchIndex);
    void _DelimitedRestTo(const char** delimiters, const int* lengths, int* matchIndex, unsigned* length);
    unsigned _DelimitedSlow(int& matchIndex);
    [[noreturn]] static void _Raise(int status, const char* function);

    CZelStreamFile _file;         // bytes 0 .. F
    CZelStreamPageSet _mem;       // bytes F .. F + M
    CZelStreamPage* _pFilePage;   // the last page ReadPage made from the file part; owned
    CZelDelimiterSet _delims;     // prepared for the list of the last delimiter search
    unsigned _nPosition;          // 0 <= position <= F + M
    unsigned _nLimit;             // largest memory part; 0xFFFFFFFF in reference mode
    int _nPageMode;               // 0 none, 1 owned pages, 2 referring pages
    unsigned _nCandStart = 0;     // stream offset of the first byte the masks cover
    unsigned _nCandLen = 0;       // bytes they cover (0: none)
    // Bit k of word w: the byte at _nCandStart + 64 w + k may start a
    // delimiter; then, from word kCandidateWords on, the same for the bytes
    // that decide alone (with a SureIndex). Made at the first search that
    // uses masks; null before.
    uint64_t* _pCandMask = nullptr;
    const unsigned char* _pAhead = nullptr;     // the next bytes to prefetch ...
    const unsigned char* _pAheadEnd = nullptr;  // ... up to here (see _NextCandidateKept)
};


#endif
