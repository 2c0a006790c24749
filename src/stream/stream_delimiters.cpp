/*
 * A delimiter list is turned into search tables here, and data is scanned with them in two steps.
 * Prepare copies the bytes that tests compare and gathers the distinct first bytes; _NextCandidate
 * then jumps to the next byte where a delimiter could start, and _MatchAt checks the delimiters
 * there in list order. The number of first bytes selects the scan: up to four are compared
 * directly, more go through a table of 256 flags. _HoldsList tells whether this state still fits a
 * caller's list, whose text may have changed behind the same pointers.
 */
#include "stream/stream_delimiters.h"
#include "frame/exception.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void CZelDelimiterSet::_Fail(int status, const char* function) { ZelRaise(status, function); }

// The pointers return to the inline arrays, so a second call frees nothing twice. A count of 0
// also keeps the short path in Holds from using old entries.
void CZelDelimiterSet::_Release() {
    _bReady = false;
    _nCount = 0;
    _nMaxLen = 0;
    _nFirst = 0;
    _bSingleBytes = false;
    _bOneByte = false;
    if (_pEntries != _inline) std::free(_pEntries);
    if (_pBytes != _inlineBytes) std::free(_pBytes);
    _pEntries = _inline;
    _pBytes = _inlineBytes;
}

// A shorter list is caught at its null entry, which equals no stored source, before anything past
// it is read; the last line rejects a longer one. The text is read only after its pointer has
// matched.
bool CZelDelimiterSet::_HoldsList(const char* const* delimiters, const int* lengths) const {
    if (!_bReady || !delimiters) return false;
    if (_nCount && !lengths) return false;
    const Entry* e = _pEntries;
    for (unsigned j = 0; j < _nCount; ++j, ++e)
        if (reinterpret_cast<const unsigned char*>(delimiters[j]) != e->source || lengths[j] != e->given ||
            !_SameText(*e))
            return false;
    return delimiters[_nCount] == nullptr;
}

// The old list goes first and `_bReady` is set last, so a raise on the way leaves a set that holds
// no list.
void CZelDelimiterSet::Prepare(const char* const* delimiters, const int* lengths, const char* function) {
    _Release();
    if (!delimiters) _Fail(ZEL_E_NULL_ARGUMENT, function);
    unsigned count = 0;
    size_t bytes = 0;
    for (; delimiters[count]; ++count) {
        // Tested inside the loop, so that an empty list may come with null lengths.
        if (!lengths) _Fail(ZEL_E_NULL_ARGUMENT, function);
        // "a" given with length 5 counts 2 bytes, the letter and its NUL; a length of 0 counts 1.
        bytes += _TestLength(reinterpret_cast<const unsigned char*>(delimiters[count]), lengths[count]);
    }
    if (count > kInline) {
        _pEntries = static_cast<Entry*>(std::malloc(sizeof(Entry) * count));
        if (!_pEntries) {
            _pEntries = _inline;
            _Fail(ZEL_E_NO_MEMORY, function);
        }
    }
    if (bytes > kInlineBytes) {
        _pBytes = static_cast<unsigned char*>(std::malloc(bytes));
        if (!_pBytes) {
            _pBytes = _inlineBytes;
            // The entries may have been allocated just above, so they are freed before the raise.
            _Release();
            _Fail(ZEL_E_NO_MEMORY, function);
        }
    }
    unsigned maxLen = 0;
    unsigned char* copy = _pBytes;
    for (unsigned j = 0; j < count; ++j) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(delimiters[j]);
        // The same rule as in the counting pass, so the copies fill exactly the `bytes` reserved.
        unsigned length = _TestLength(text, lengths[j]);
        std::memcpy(copy, text, length);
        _pEntries[j].text = copy;
        _pEntries[j].length = length;
        _pEntries[j].source = text;
        _pEntries[j].given = lengths[j];
        copy += length;
        if (length > maxLen) maxLen = length;
        if (j == 0) {
            _first[0] = text[0];
            _nFirst = 1;
        } else {
            _AddFirst(text[0]);
        }
    }
    // The places of _first beyond the few first bytes repeat the first one,
    // so that a scan may test all of them.
    if (_nFirst)
        for (unsigned b = _nFirst; b < kFewFirst; ++b) _first[b] = _first[0];
    _nCount = count;
    _nMaxLen = maxLen;
    _bSingleBytes = maxLen == 1;
    // Two delimiters that are both one line feed still count as one byte here, and the first of
    // them wins.
    _bOneByte = _bSingleBytes && _nFirst == 1;
    _bReady = true;
}

// With a, b, c and d stored, a new e moves all four to the table, sets the count to 5 and is
// marked by the last line. Later bytes go straight to the table and the count stays at 5, so it
// then tells the mode and not a number of bytes.
void CZelDelimiterSet::_AddFirst(unsigned char f) {
    if (_nFirst <= kFewFirst) {
        for (unsigned b = 0; b < _nFirst; ++b)
            if (_first[b] == f) return;
        if (_nFirst < kFewFirst) {
            _first[_nFirst++] = f;
            return;
        }
        // Too many for the memchr scan: switch to the table.
        std::memset(_table, 0, sizeof _table);
        for (unsigned b = 0; b < _nFirst; ++b) _table[_first[b]] = true;
        ++_nFirst;
    }
    _table[f] = true;
}


int CZelDelimiterSet::_MatchAt(const unsigned char* data, size_t avail) const {
    for (unsigned j = 0; j < _nCount; ++j) {
        const Entry& e = _pEntries[j];
        if (data[0] != e.text[0]) continue;
        unsigned k = 1;
        for (; k < e.length; ++k) {
            // Past the end the data reads as NUL: "ab" given with length 3 matches data ending in
            // "ab", while "ab" with length 2 does not match a final "a".
            unsigned char c = k < avail ? data[k] : 0;
            if (c != e.text[k]) break;
            if (c == 0) {  // a NUL common to both ends the comparison
                k = e.length;
                break;
            }
        }
        if (k >= e.length) return static_cast<int>(j);
    }
    return -1;
}

const unsigned char* CZelDelimiterSet::_NextCandidate(const unsigned char* p, const unsigned char* end) const {
    // An empty set has no candidates. NextCandidate deals with a single first byte itself, so at
    // least two are left here.
    if (p >= end || _nFirst == 0) return end;
    if (_nFirst <= kFewFirst) {
#if defined(__SSE2__)
        // Sixteen bytes at a time against every first byte at once (Prepare
        // fills the unused places with the first one).
        const __m128i b0 = _mm_set1_epi8(static_cast<char>(_first[0])), b1 = _mm_set1_epi8(static_cast<char>(_first[1]));
        if (_nFirst == 2) {
            // A load takes 16 bytes, so it runs only while that many remain before `end`; the loop
            // at the bottom takes the rest.
            for (; end - p >= 16; p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)));
                if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        } else {
            const __m128i b2 = _mm_set1_epi8(static_cast<char>(_first[2]));
            const __m128i b3 = _mm_set1_epi8(static_cast<char>(_first[3]));
            for (; end - p >= 16; p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, b2), _mm_cmpeq_epi8(v, b3)));
                // Bit i stands for byte i, so the lowest set bit is the earliest hit: hits at 3
                // and 9 give mask 0x208, and 3 is returned.
                int mask = _mm_movemask_epi8(hit);
                if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
        for (; p < end; ++p)
            if (*p == _first[0] || *p == _first[1] || *p == _first[2] || *p == _first[3]) return p;
        return end;
#else
        // One memchr per first byte over growing windows, so that a byte that
        // is rare in the data does not make every search read far ahead.
        size_t window = 64;
        while (p < end) {
            const unsigned char* stop = static_cast<size_t>(end - p) > window ? p + window : end;
            const unsigned char* best = stop;
            for (unsigned b = 0; b < _nFirst; ++b) {
                // Each search stops at the best hit so far, so `best` ends as the earliest of all
                // the first bytes.
                const void* q = std::memchr(p, _first[b], static_cast<size_t>(best - p));
                if (q) best = static_cast<const unsigned char*>(q);
            }
            if (best != stop) return best;
            p = stop;
            // The windows run 64, 128 and so on up to 65536 bytes.
            if (window < 65536) window *= 2;
        }
        return end;
#endif
    }
    while (p < end && !_table[*p]) ++p;
    // When no byte is marked in the table, `p` has reached `end`.
    return p;
}
