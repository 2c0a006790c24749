#ifndef ZEL_STREAM_STREAM_DELIMITERS_H
#define ZEL_STREAM_STREAM_DELIMITERS_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "zel/zel_base.h"

// The delimiters of one delimiter search, prepared once per call: their
// first bytes, the bytes a test can look at, and the fast scan for the next
// byte at which any of them can start.
//
// A delimiter j matches at a byte when that byte equals its first byte and,
// for a length above 1, its `length` bytes compare equal to the data as by
// strncmp (a NUL common to both ends the comparison). Data that ends before
// the comparison does counts as one NUL byte. At one offset the delimiter
// listed first wins.
class CZelDelimiterSet {
public:
    // `delimiters` ends with a null entry; `lengths[j]` is the length of
    // delimiter j. Raises -8 for a null list, or null lengths when the list
    // is not empty, and -10 when too many delimiters cannot be held.
    CZelDelimiterSet(const char* const* delimiters, const int* lengths, const char* function)
        : _pEntries(_inline), _nCount(0), _nMaxLen(0), _bSingleBytes(false), _nFirst(0) {
        // Inline: a search is often a short one, run once per line.
        if (!delimiters) _Fail(ZEL_E_NULL_ARGUMENT, function);
        unsigned count = 0;
        while (delimiters[count]) ++count;
        if (count == 0) return;
        if (!lengths) _Fail(ZEL_E_NULL_ARGUMENT, function);
        Entry* entries = count > kInline ? _Allocate(count, function) : _inline;
        unsigned maxLen = 0;
        for (unsigned j = 0; j < count; ++j) {
            const unsigned char* text = reinterpret_cast<const unsigned char*>(delimiters[j]);
            unsigned length = 1;
            if (lengths[j] > 1) {
                // strncmp stops at the delimiter's own NUL, which it compares too.
                unsigned k = 0, limit = static_cast<unsigned>(lengths[j]);
                while (k < limit && text[k]) ++k;
                length = k < limit ? k + 1 : limit;
            }
            entries[j].text = text;
            entries[j].length = length;
            if (length > maxLen) maxLen = length;
            if (j == 0) {
                _first[0] = text[0];
                _nFirst = 1;
            } else {
                _AddFirst(text[0]);
            }
        }
        _nCount = count;
        _nMaxLen = maxLen;
        _bSingleBytes = maxLen == 1;
    }
    ~CZelDelimiterSet() {
        if (_pEntries != _inline) std::free(_pEntries);
    }
    CZelDelimiterSet(const CZelDelimiterSet&) = delete;
    CZelDelimiterSet& operator=(const CZelDelimiterSet&) = delete;

    bool IsEmpty() const { return _nCount == 0; }
    // The most bytes any test reads (at least 1 unless the set is empty).
    unsigned MaxLength() const { return _nMaxLen; }

    // Index of the first delimiter matching at `data[0]`, which is followed by
    // `avail` - 1 more bytes before the end of the data (avail >= 1); -1 when
    // none matches. Only min(avail, MaxLength()) bytes are read.
    int MatchAt(const unsigned char* data, size_t avail) const {
        if (_bSingleBytes) {
            // Every test looks at the first byte alone.
            for (unsigned j = 0; j < _nCount; ++j)
                if (_pEntries[j].text[0] == data[0]) return static_cast<int>(j);
            return -1;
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
        const unsigned char* text;
        unsigned length;  // bytes a test compares (1 for lengths up to 1)
    };
    enum { kInline = 8, kFewFirst = 4 };

    void _AddFirst(unsigned char f);
    [[noreturn]] static void _Fail(int status, const char* function);
    Entry* _Allocate(unsigned count, const char* function);
    int _MatchAt(const unsigned char* data, size_t avail) const;
    const unsigned char* _NextCandidate(const unsigned char* p, const unsigned char* end) const;

    Entry _inline[kInline];
    Entry* _pEntries;
    unsigned _nCount;
    unsigned _nMaxLen;
    bool _bSingleBytes;               // every delimiter is tested on its first byte alone
    unsigned char _first[kFewFirst];  // the distinct first bytes while there are few
    unsigned _nFirst;                 // their number; above kFewFirst: use the table
    bool _table[256];                 // first-byte table, filled only for many first bytes
};

#endif
