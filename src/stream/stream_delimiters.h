#ifndef ZEL_STREAM_STREAM_DELIMITERS_H
#define ZEL_STREAM_STREAM_DELIMITERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zel/zel_base.h"

// Hints for the paths taken once a line when data is split into lines: the
// branches to lay out straight, and the functions to inline into the
// exported ones whatever the compiler's own estimate.
#define ZEL_STREAM_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZEL_STREAM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ZEL_STREAM_INLINE __attribute__((always_inline)) inline

// The position `base` moved by `offset`, computed without overflow for any
// offset: exact when it lies in 0 .. 2^32 - 1; below 0 it is negative, and
// above it is at least 2^32. Every position arithmetic of the streams goes
// through it.
ZEL_STREAM_INLINE long long ZelOffsetTarget(unsigned long long base, long offset) {
    // `base` is below 2^32, so a sum with an offset of at most 2^32 fits.
    if (offset > 0 && static_cast<unsigned long long>(offset) > 0xFFFFFFFFull) return 0x100000000ll;
    return static_cast<long long>(base) + offset;
}

// The delimiters of a delimiter search, prepared for the search: their
// first bytes, the bytes a test can look at, and the fast scan for the next
// byte at which any of them can start. A stream keeps the set of its last
// search and prepares it again only when a search brings another list, so
// that splitting data into lines does no setup per line.
//
// A delimiter j matches at a byte when that byte equals its first byte and,
// for a length above 1, its `length` bytes compare equal to the data as by
// strncmp (a NUL common to both ends the comparison). Data that ends before
// the comparison does counts as one NUL byte. At one offset the delimiter
// listed first wins.
class CZelDelimiterSet {
public:
    // A set prepared for no list yet: Holds is false for every list.
    CZelDelimiterSet()
        : _pEntries(_inline), _pBytes(_inlineBytes), _nCount(0), _nMaxLen(0), _bSingleBytes(false), _bOneByte(false),
          _bReady(false), _first(), _sure(), _nSureIndex(-1), _nSureSlot(0), _nFirst(0) {}
    // A set prepared for the list, as Prepare.
    CZelDelimiterSet(const char* const* delimiters, const int* lengths, const char* function) : CZelDelimiterSet() {
        Prepare(delimiters, lengths, function);
    }
    ~CZelDelimiterSet() { _Release(); }
    CZelDelimiterSet(const CZelDelimiterSet&) = delete;
    CZelDelimiterSet& operator=(const CZelDelimiterSet&) = delete;

    // Prepares the set for a list: `delimiters` ends with a null entry;
    // `lengths[j]` is the length of delimiter j. Raises -8 for a null list,
    // or null lengths when the list is not empty, and -10 when too many
    // delimiters cannot be held; then the set holds no list.
    void Prepare(const char* const* delimiters, const int* lengths, const char* function);
    // True when the set was prepared for a list that had the same entries as
    // this one: the same pointers, the same lengths and, in the bytes its
    // tests compare, the same text. Then preparing it anew would change
    // nothing. Reads no entry of either list past its end.
    // Holds for the usual lists of one or two delimiters, kept inline
    // without a call; false for any other list (which Holds then decides).
    ZEL_STREAM_INLINE bool HoldsQuick(const char* const* delimiters, const int* lengths) const {
        if (_nCount == 2) return _HoldsTwo(delimiters, lengths);
        if (ZEL_STREAM_UNLIKELY(_nCount != 1)) return false;
        return _HoldsOne(delimiters, lengths);
    }
    ZEL_STREAM_INLINE bool Holds(const char* const* delimiters, const int* lengths) const {
        // A list of one delimiter, the usual case, without a loop (a count
        // of 1 means prepared).
        if (_nCount == 2) return _HoldsTwo(delimiters, lengths);
        if (ZEL_STREAM_UNLIKELY(_nCount != 1)) return _HoldsList(delimiters, lengths);
        return _HoldsOne(delimiters, lengths);
    }
    ZEL_STREAM_INLINE bool _HoldsOne(const char* const* delimiters, const int* lengths) const {
        const Entry& e = _inline[0];
        if (ZEL_STREAM_UNLIKELY(!delimiters || !lengths)) return false;
        if (ZEL_STREAM_UNLIKELY(reinterpret_cast<const unsigned char*>(delimiters[0]) != e.source || delimiters[1] ||
                                lengths[0] != e.given))
            return false;
        return ZEL_STREAM_LIKELY(e.source[0] == _first[0]) && (ZEL_STREAM_LIKELY(e.length == 1) || _SameText(e));
    }

    bool IsEmpty() const { return _nCount == 0; }
    // True when every delimiter is tested on its first byte alone and all
    // have the same one: any occurrence of that byte is a match of the first.
    bool IsOneByte() const { return _bOneByte; }
    // True when CandidateMask can be used: a prepared set with at most four
    // distinct first bytes.
    bool HasCandidateMask() const { return _nFirst >= 1 && _nFirst <= kFewFirst; }

    // Candidate masks of the `n` bytes at `data` (n >= 1): bit k of word w
    // set when data[64 w + k] is the first byte of some delimiter; fills
    // (n + 63) / 64 words, the bits past n clear. Only for HasCandidateMask
    // sets. A search that keeps the masks of the bytes ahead finds the next
    // lines' delimiters with a shift, and looks at each byte once. Uses the
    // widest vectors the processor has. With a SureIndex, `sure` (when not
    // null) gets the same masks of the bytes that decide alone.
    void CandidateMasks(const unsigned char* data, unsigned n, uint64_t* masks, uint64_t* sure) const;
    // The index that a candidate decides on its byte alone, for one of the
    // first bytes (the one that `sure` masks mark), or -1 when no first byte
    // does: so a search of CR LF or LF takes an LF without looking at the
    // data. (A set of one byte is decided by IsOneByte.)
    int SureIndex() const { return _nSureIndex; }
    // The most bytes any test reads (at least 1 unless the set is empty).
    unsigned MaxLength() const { return _nMaxLen; }

    // Index of the first delimiter matching at `data[0]`, which is followed by
    // `avail` - 1 more bytes before the end of the data (avail >= 1); -1 when
    // none matches. Only min(avail, MaxLength()) bytes are read.
    int MatchAt(const unsigned char* data, size_t avail) const {
        if (_bSingleBytes) {
            // Every test looks at the first byte alone; with one first byte
            // the delimiter listed first decides.
            if (_nFirst == 1) return data[0] == _first[0] ? 0 : -1;
            for (unsigned j = 0; j < _nCount; ++j)
                if (_pEntries[j].text[0] == data[0]) return static_cast<int>(j);
            return -1;
        }
        if (_nFirst - 1 < kFewFirst) {
            for (unsigned b = 0; b < kFewFirst; ++b)
                if (data[0] == _first[b]) {
                    if (_sure[b] >= 0) return _sure[b];
                    break;
                }
        }
        return _MatchAt(data, avail);
    }

    // Looks for the first delimiter starting in data[0, n). The bytes
    // data[n, bufLen) may be read by the tests; `atEnd` tells that the data
    // end at bufLen. A test that needs bytes past bufLen (when not at the
    // end) is passed to `slow(offset)`, which returns the matching index or
    // -1. On a match stores the offset and the index and returns true.
    template <class Slow>
    bool Find(const unsigned char* data, size_t n, size_t bufLen, bool atEnd, Slow&& slow, size_t& offset,
              int& index) const {
        size_t i = 0;
        while (i < n) {
            const unsigned char* c = NextCandidate(data + i, data + n);
            if (c == data + n) return false;
            i = static_cast<size_t>(c - data);
            int j = (atEnd || i + _nMaxLen <= bufLen) ? MatchAt(c, bufLen - i) : slow(i);
            if (j >= 0) {
                offset = i;
                index = j;
                return true;
            }
            ++i;
        }
        return false;
    }

    // The usual case of a search, kept inline: the first candidate in
    // [data, end) (not empty) matches and its test needs no byte past `end`.
    // Then stores its offset and index and returns true; false when the
    // search has to go on in a full Find (no candidate, a failed test, or
    // too few bytes).
    ZEL_STREAM_INLINE bool FindQuick(const unsigned char* data, const unsigned char* end, unsigned& offset, int& index) const {
        const unsigned char* c;
        if (ZEL_STREAM_LIKELY(_bOneByte)) {
            // Any occurrence of the byte is a match of the first delimiter.
            c = static_cast<const unsigned char*>(std::memchr(data, _first[0], static_cast<size_t>(end - data)));
            if (ZEL_STREAM_UNLIKELY(!c)) return false;
            index = 0;
        } else {
            c = NextCandidate(data, end);
            if (c == end || static_cast<size_t>(end - c) < _nMaxLen) return false;
            int j = MatchAt(c, static_cast<size_t>(end - c));
            if (j < 0) return false;
            index = j;
        }
        offset = static_cast<unsigned>(c - data);
        return true;
    }

    // The first byte in [p, end) at which some delimiter can start, or end.
    const unsigned char* NextCandidate(const unsigned char* p, const unsigned char* end) const {
        if (_nFirst == 1) {
            const void* q = p < end ? std::memchr(p, _first[0], static_cast<size_t>(end - p)) : nullptr;
            return q ? static_cast<const unsigned char*>(q) : end;
        }
        return _NextCandidate(p, end);
    }

private:
    struct Entry {
        const unsigned char* text;    // the bytes a test compares, a copy of the caller's
        unsigned length;              // their number (1 for lengths up to 1)
        const unsigned char* source;  // the caller's delimiter
        int given;                    // the caller's length
    };
    enum { kInline = 8, kInlineBytes = 64, kFewFirst = 4 };

    // The bytes a test of a delimiter compares: 1 for lengths up to 1, else
    // its length, or up to and including its NUL when that comes first
    // (strncmp stops at the delimiter's own NUL, which it compares too).
    static unsigned _TestLength(const unsigned char* text, int length) {
        if (length <= 1) return 1;
        unsigned k = 0, limit = static_cast<unsigned>(length);
        while (k < limit && text[k]) ++k;
        return k < limit ? k + 1 : limit;
    }
    bool _HoldsList(const char* const* delimiters, const int* lengths) const;
    // Holds for a set of two (such as CR LF and LF), kept inline.
    ZEL_STREAM_INLINE bool _HoldsTwo(const char* const* delimiters, const int* lengths) const {
        if (ZEL_STREAM_UNLIKELY(!delimiters || !lengths)) return false;
        const Entry& a = _inline[0];
        const Entry& b = _inline[1];
        if (ZEL_STREAM_UNLIKELY(reinterpret_cast<const unsigned char*>(delimiters[0]) != a.source ||
                                reinterpret_cast<const unsigned char*>(delimiters[1]) != b.source || delimiters[2] ||
                                lengths[0] != a.given || lengths[1] != b.given))
            return false;
        return _SameText(a) && _SameText(b);
    }
    // The caller's bytes of a delimiter are still the bytes the set took.
    static ZEL_STREAM_INLINE bool _SameText(const Entry& e) {
        // Line ends are one or two bytes: without a loop.
        if (ZEL_STREAM_LIKELY(e.length <= 2))
            return e.source[0] == e.text[0] && (e.length == 1 || e.source[1] == e.text[1]);
        for (unsigned k = 0; k < e.length; ++k)
            if (e.source[k] != e.text[k]) return false;
        return true;
    }
    // Frees what the set allocated; it then holds no list.
    void _Release();
    void _AddFirst(unsigned char f);
    [[noreturn]] static void _Fail(int status, const char* function);
    int _MatchAt(const unsigned char* data, size_t avail) const;
    const unsigned char* _NextCandidate(const unsigned char* p, const unsigned char* end) const;

    Entry _inline[kInline];
    unsigned char _inlineBytes[kInlineBytes];
    Entry* _pEntries;                 // _inline or malloc'ed
    unsigned char* _pBytes;           // the copies of the tested bytes: _inlineBytes or malloc'ed
    unsigned _nCount;
    unsigned _nMaxLen;
    bool _bSingleBytes;               // every delimiter is tested on its first byte alone
    bool _bOneByte;                   // ... and all have the same first byte
    bool _bReady;                     // prepared for a list
    unsigned char _first[kFewFirst];  // the distinct first bytes while there are few
    int _sure[kFewFirst];             // per first byte: the index that matches on it alone, or -1
    int _nSureIndex;                  // see SureIndex
    unsigned _nSureSlot;              // its first byte's place in _first
    unsigned _nFirst;                 // their number; above kFewFirst: use the table
    bool _table[256];                 // first-byte table, filled only for many first bytes
};

#endif
