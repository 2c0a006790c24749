// Byte search. A pattern of one byte is memchr. A longer one is looked for
// sixteen positions at a time: a position is a candidate when the data hold
// the pattern's first byte there and its last byte where the pattern would
// end, and only candidates are compared in full. Two bytes a pattern length
// apart rule out far more positions than the first byte alone, which in text
// recurs every few bytes. The last positions, where sixteen would run past
// the data, are tried one by one.

#include "util/zel_bytes.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first start in [p, end) at which the pattern lies, or null; the data
// reach at least patLen - 1 bytes past `end`.
inline const unsigned char* FindFrom(const unsigned char* p, const unsigned char* end, const unsigned char* pat,
                                     size_t patLen) {
    const unsigned char first = pat[0], last = pat[patLen - 1];
#if defined(__SSE2__)
    const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first));
    const __m128i vLast = _mm_set1_epi8(static_cast<char>(last));
    for (; end - p >= 16; p += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + patLen - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast))));
        while (mask) {
            const unsigned char* c = p + __builtin_ctz(mask);
            if (std::memcmp(c + 1, pat + 1, patLen - 2) == 0) return c;
            mask &= mask - 1;
        }
    }
#endif
    for (; p < end; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p) return nullptr;
        if (p[patLen - 1] == last && std::memcmp(p + 1, pat + 1, patLen - 2) == 0) return p;
    }
    return nullptr;
}

}  // namespace

const unsigned char* ZelMemFind(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen) {
    if (!buf || !pat || patLen == 0 || patLen > len) return nullptr;
    if (patLen == 1) return static_cast<const unsigned char*>(std::memchr(buf, pat[0], len));
    // One past the last start at which the whole pattern fits.
    return FindFrom(buf, buf + (len - patLen) + 1, pat, patLen);
}

unsigned ZelMemSpan(const unsigned char* buf, unsigned len, const char* set, unsigned setLen, bool inSet) {
    if (!buf) return 0;
    bool member[256] = {};
    if (set)
        for (unsigned i = 0; i < setLen; ++i) member[static_cast<unsigned char>(set[i])] = true;
    unsigned i = 0;
    while (i < len && member[buf[i]] == inSet) ++i;
    return i;
}

unsigned ZelMemCount(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen) {
    if (!buf || patLen == 0) return 0;
    const unsigned char* end = buf + len;
    unsigned count = 0;
    for (const unsigned char* p = buf; p;) {
        p = ZelMemFind(p, static_cast<size_t>(end - p), pat, patLen);
        if (p) {
            ++count;
            // Skipping the whole match makes "aa" count 2 in "aaaa", not 3.
            p += patLen;
        }
    }
    return count;
}

// The new length is not returned; it is len + count * (replLen - patLen).
unsigned ZelMemSubst(unsigned char* buf, size_t len, size_t capacity, const unsigned char* pat, size_t patLen,
                     const unsigned char* repl, size_t replLen) {
    if (!buf || patLen == 0 || !pat || (!repl && replLen) || len > capacity) return 0;
    size_t used = len;
    size_t pos = 0;
    unsigned count = 0;
    while (pos < used) {
        const unsigned char* hit = ZelMemFind(buf + pos, used - pos, pat, patLen);
        if (!hit) break;
        size_t at = static_cast<size_t>(hit - buf);
        size_t grown = used - patLen + replLen;
        if (grown > capacity) break;
        // The tail moves first, since a longer replacement would overwrite its start.
        std::memmove(buf + at + replLen, buf + at + patLen, used - at - patLen);
        if (replLen) std::memcpy(buf + at, repl, replLen);
        used = grown;
        // Going on behind the inserted bytes keeps a replacement that contains the pattern from
        // being replaced again.
        pos = at + replLen;
        ++count;
    }
    return count;
}
