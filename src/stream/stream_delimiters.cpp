#include "stream/stream_delimiters.h"
#include "frame/exception.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void CZelDelimiterSet::_Fail(int status, const char* function) { ZelRaise(status, function); }

CZelDelimiterSet::Entry* CZelDelimiterSet::_Allocate(unsigned count, const char* function) {
    Entry* entries = static_cast<Entry*>(std::malloc(sizeof(Entry) * count));
    if (!entries) ZelRaise(ZEL_E_NO_MEMORY, function);
    _pEntries = entries;
    return entries;
}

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
    if (p >= end || _nFirst == 0) return end;
    if (_nFirst <= kFewFirst) {
#if defined(__SSE2__)
        // Sixteen bytes at a time against every first byte at once.
        unsigned char f[kFewFirst];
        for (unsigned b = 0; b < kFewFirst; ++b) f[b] = _first[b < _nFirst ? b : 0];
        const __m128i b0 = _mm_set1_epi8(static_cast<char>(f[0])), b1 = _mm_set1_epi8(static_cast<char>(f[1]));
        const __m128i b2 = _mm_set1_epi8(static_cast<char>(f[2])), b3 = _mm_set1_epi8(static_cast<char>(f[3]));
        for (; end - p >= 16; p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, b2), _mm_cmpeq_epi8(v, b3)));
            int mask = _mm_movemask_epi8(hit);
            if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        for (; p < end; ++p)
            if (*p == f[0] || *p == f[1] || *p == f[2] || *p == f[3]) return p;
        return end;
#else
        // One memchr per first byte over growing windows, so that a byte that
        // is rare in the data does not make every search read far ahead.
        size_t window = 64;
        while (p < end) {
            const unsigned char* stop = static_cast<size_t>(end - p) > window ? p + window : end;
            const unsigned char* best = stop;
            for (unsigned b = 0; b < _nFirst; ++b) {
                const void* q = std::memchr(p, _first[b], static_cast<size_t>(best - p));
                if (q) best = static_cast<const unsigned char*>(q);
            }
            if (best != stop) return best;
            p = stop;
            if (window < 65536) window *= 2;
        }
        return end;
#endif
    }
    while (p < end && !_table[*p]) ++p;
    return p;
}
