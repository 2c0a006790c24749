/*
 * Turns a caller's delimiter list into a form that searches can test quickly, and scans data for
 * the places where a delimiter can start. Prepare copies the bytes each test compares and derives
 * the distinct first bytes, plus the answers that a first byte decides alone; the const search
 * methods only read that state, so it has to run before them. A search first finds a candidate by
 * first byte, through _NextCandidate or the bit masks of CandidateMasks, and _MatchAt then
 * compares whole delimiters in list order. The mask code is picked at run time from the vector
 * instructions the processor supports, with a plain loop for the rest.
 */
#include "stream/stream_delimiters.h"
#include "frame/exception.h"

#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Control does not come back from here, so the checks in Prepare need no return after the call.
void CZelDelimiterSet::_Fail(int status, const char* function) { ZelRaise(status, function); }

// A pointer that differs from its inline array marks malloc'ed memory. Both pointers end at the
// inline arrays, so a second call frees nothing twice.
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

bool CZelDelimiterSet::_HoldsList(const char* const* delimiters, const int* lengths) const {
    if (!_bReady || !delimiters) return false;
    // An empty list may come with null lengths, because no length is read for it.
    if (_nCount && !lengths) return false;
    const Entry* e = _pEntries;
    // The pointer is compared before the length is read. A shorter list has its null entry at j,
    // which never equals a stored source, so the test stops there and reads nothing beyond the
    // end.
    for (unsigned j = 0; j < _nCount; ++j, ++e)
        if (reinterpret_cast<const unsigned char*>(delimiters[j]) != e->source || lengths[j] != e->given ||
            !_SameText(*e))
            return false;
    // A longer list with the same beginning still has an entry here and is refused.
    return delimiters[_nCount] == nullptr;
}

void CZelDelimiterSet::Prepare(const char* const* delimiters, const int* lengths, const char* function) {
    // Dropping the old list first means that a failure further down leaves the set holding no
    // list.
    _Release();
    if (!delimiters) _Fail(ZEL_E_NULL_ARGUMENT, function);
    unsigned count = 0;
    size_t bytes = 0;
    // The first pass only measures, so that each buffer is allocated once. For CR LF with length 2
    // and LF with length 1 it gives a count of 2 and 3 bytes, which both fit inline.
    for (; delimiters[count]; ++count) {
        if (!lengths) _Fail(ZEL_E_NULL_ARGUMENT, function);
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
            // The entries may already be malloc'ed at this point, so they are released before the
            // error is raised.
            _Release();
            _Fail(ZEL_E_NO_MEMORY, function);
        }
    }
    unsigned maxLen = 0;
    unsigned char* copy = _pBytes;
    for (unsigned j = 0; j < count; ++j) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(delimiters[j]);
        unsigned length = _TestLength(text, lengths[j]);
        std::memcpy(copy, text, length);
        _pEntries[j].text = copy;
        _pEntries[j].length = length;
        // The caller's own pointer and length are kept beside the copy: the Holds tests compare
        // them to recognise the same list, and compare the text to notice a buffer that was
        // changed in place.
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
    // A first byte whose first delimiter in the list is tested on that byte
    // alone decides at once: no delimiter before it starts with the byte.
    for (unsigned b = 0; b < kFewFirst && b < _nFirst; ++b) {
        // This ends without a bounds check because every byte in _first was taken from the first
        // byte of some entry.
        unsigned j = 0;
        while (_pEntries[j].text[0] != _first[b]) ++j;
        // For the list CR LF, LF the first bytes are CR and LF: CR gets -1, as its delimiter needs
        // a second byte, and LF gets index 1.
        _sure[b] = _pEntries[j].length == 1 ? static_cast<int>(j) : -1;
    }
    for (unsigned b = _nFirst; b < kFewFirst; ++b) _sure[b] = _sure[0];
    // Only one deciding byte is published, the earliest in _first, since the sure masks mark a
    // single byte. For CR LF, LF that is index 1 in slot 1.
    _nSureIndex = -1;
    _nSureSlot = 0;
    for (unsigned b = 0; b < kFewFirst && b < _nFirst; ++b)
        if (_sure[b] >= 0) {
            _nSureIndex = _sure[b];
            _nSureSlot = b;
            break;
        }
    _nCount = count;
    _nMaxLen = maxLen;
    _bSingleBytes = maxLen == 1;
    // Duplicates count as one first byte: LF listed twice sets this, and index 0 is the answer for
    // both.
    _bOneByte = _bSingleBytes && _nFirst == 1;
    _bReady = true;
}

// Up to four distinct bytes are kept in _first, and repeats are dropped. The fifth moves all of
// them to the table.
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
        // The count becomes 5 and stays there: it no longer counts the bytes, it only tells that
        // the table is in use, and later calls go straight to marking it.
        ++_nFirst;
    }
    _table[f] = true;
}


// Entries are tried in list order and the first full match returns, which gives the earlier
// delimiter priority. An entry of length 1 skips the inner loop and matches on its first byte.
int CZelDelimiterSet::_MatchAt(const unsigned char* data, size_t avail) const {
    for (unsigned j = 0; j < _nCount; ++j) {
        const Entry& e = _pEntries[j];
        if (data[0] != e.text[0]) continue;
        unsigned k = 1;
        for (; k < e.length; ++k) {
            // Past the end of the data a NUL is compared. A lone CR at the end thus fails against
            // CR LF, while a delimiter of "a" and a NUL matches a final "a".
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

namespace {

// The masks of `words` whole 64-byte words against the four bytes `first`
// (`count` distinct ones; the unused places repeat the first); with `sure`,
// also the masks of first[sureSlot] alone.
typedef void (*MaskWords)(const unsigned char* data, unsigned words, const unsigned char* first, unsigned count,
                          uint64_t* masks, unsigned sureSlot, uint64_t* sure);

#if defined(__SSE2__)
// Each 64-byte word is read as four 16-byte parts, and part q supplies the bits from 16 q on, so
// bit k stands for byte k.
void MaskWordsSse2(const unsigned char* data, unsigned words, const unsigned char* first, unsigned count,
                   uint64_t* masks, unsigned sureSlot, uint64_t* sure) {
    __m128i b[4];
    for (unsigned j = 0; j < 4; ++j) b[j] = _mm_set1_epi8(static_cast<char>(first[j]));
    for (unsigned w = 0; w < words; ++w, data += 64) {
        uint64_t mask = 0, sureMask = 0;
        for (unsigned q = 0; q < 4; ++q) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * q));
            __m128i hit = _mm_cmpeq_epi8(v, b[0]);
            if (count > 1) {
                __m128i h1 = _mm_cmpeq_epi8(v, b[1]), h2 = _mm_cmpeq_epi8(v, b[2]), h3 = _mm_cmpeq_epi8(v, b[3]);
                if (sure) {
                    __m128i hs = sureSlot == 0 ? hit : sureSlot == 1 ? h1 : sureSlot == 2 ? h2 : h3;
                    sureMask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hs))) << (16 * q);
                }
                // With two or three distinct bytes the spare compares repeat the first one and add
                // no new bits.
                hit = _mm_or_si128(_mm_or_si128(hit, h1), _mm_or_si128(h2, h3));
            }
            mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * q);
        }
        masks[w] = mask;
        if (sure) sure[w] = count > 1 ? sureMask : mask;
    }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The cast to unsigned comes before the widening: a hit in byte 31 makes the int negative, and
// sign extension would otherwise set all of the upper 32 bits.
__attribute__((target("avx2"))) inline uint64_t Bits(__m256i lo, __m256i hi) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lo))) |
           static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hi))) << 32;
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after the processor check in ChooseMaskWords.
__attribute__((target("avx2"))) void MaskWordsAvx2(const unsigned char* data, unsigned words,
                                                    const unsigned char* first, unsigned count, uint64_t* masks,
                                                    unsigned sureSlot, uint64_t* sure) {
    __m256i b[4];
    for (unsigned j = 0; j < 4; ++j) b[j] = _mm256_set1_epi8(static_cast<char>(first[j]));
    const __m256i bSure = _mm256_set1_epi8(static_cast<char>(first[sureSlot]));
    for (unsigned w = 0; w < words; ++w, data += 64) {
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
        __m256i hitLo = _mm256_cmpeq_epi8(lo, b[0]), hitHi = _mm256_cmpeq_epi8(hi, b[0]);
        if (count > 1) {
            hitLo = _mm256_or_si256(hitLo, _mm256_cmpeq_epi8(lo, b[1]));
            hitHi = _mm256_or_si256(hitHi, _mm256_cmpeq_epi8(hi, b[1]));
            if (count > 2) {
                hitLo = _mm256_or_si256(hitLo, _mm256_or_si256(_mm256_cmpeq_epi8(lo, b[2]), _mm256_cmpeq_epi8(lo, b[3])));
                hitHi = _mm256_or_si256(hitHi, _mm256_or_si256(_mm256_cmpeq_epi8(hi, b[2]), _mm256_cmpeq_epi8(hi, b[3])));
            }
            masks[w] = Bits(hitLo, hitHi);
            if (sure) sure[w] = Bits(_mm256_cmpeq_epi8(lo, bSure), _mm256_cmpeq_epi8(hi, bSure));
        } else {
            masks[w] = Bits(hitLo, hitHi);
            if (sure) sure[w] = masks[w];
        }
    }
}

// The compare yields the 64-bit mask directly, one bit a byte, so nothing has to be joined from
// parts.
__attribute__((target("avx512bw"))) void MaskWordsAvx512(const unsigned char* data, unsigned words,
                                                          const unsigned char* first, unsigned count,
                                                          uint64_t* masks, unsigned sureSlot, uint64_t* sure) {
    __m512i b[4];
    for (unsigned j = 0; j < 4; ++j) b[j] = _mm512_set1_epi8(static_cast<char>(first[j]));
    if (count == 1) {
        for (unsigned w = 0; w < words; ++w, data += 64) {
            masks[w] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data), b[0]);
            if (sure) sure[w] = masks[w];
        }
        return;
    }
    const __m512i bSure = _mm512_set1_epi8(static_cast<char>(first[sureSlot]));
    for (unsigned w = 0; w < words; ++w, data += 64) {
        __m512i v = _mm512_loadu_si512(data);
        uint64_t m = _mm512_cmpeq_epi8_mask(v, b[0]) | _mm512_cmpeq_epi8_mask(v, b[1]);
        if (count > 2) m |= _mm512_cmpeq_epi8_mask(v, b[2]) | _mm512_cmpeq_epi8_mask(v, b[3]);
        masks[w] = m;
        if (sure) sure[w] = _mm512_cmpeq_epi8_mask(v, bSure);
    }
}
#endif

// The widest that the processor runs.
MaskWords ChooseMaskWords() {
#if defined(__x86_64__) && defined(__GNUC__)
    // This can run during static initialisation, when the processor data behind the next checks
    // may not be set up yet.
    __builtin_cpu_init();
    // The widest is asked for first, because a processor with AVX-512BW also reports AVX2 and
    // would otherwise stop there.
    if (__builtin_cpu_supports("avx512bw")) return MaskWordsAvx512;
    if (__builtin_cpu_supports("avx2")) return MaskWordsAvx2;
#endif
#if defined(__SSE2__)
    return MaskWordsSse2;
#else
    return nullptr;
#endif
}

const MaskWords s_maskWords = ChooseMaskWords();

}  // namespace

void CZelDelimiterSet::CandidateMasks(const unsigned char* data, unsigned n, uint64_t* masks, uint64_t* sure) const {
    // Without a deciding byte the caller's `sure` words are left unwritten, so they mean something
    // only when SureIndex is not -1.
    if (_nSureIndex < 0) sure = nullptr;
    // Chosen again when a stream searches before this file's initialisers ran.
    const MaskWords maskWords = s_maskWords ? s_maskWords : ChooseMaskWords();
    // Vector code gets whole words only and so reads nothing past data + n. With n = 150 it fills
    // 2 words, and the loop below handles the last 22 bytes as word 2; without vector code the
    // loop does everything.
    unsigned words = maskWords ? n / 64 : 0;
    if (words) maskWords(data, words, _first, _nFirst, masks, _nSureSlot, sure);
    for (unsigned at = 64 * words; at < n; at += 64) {
        uint64_t mask = 0, sureMask = 0;
        unsigned len = n - at < 64 ? n - at : 64;
        for (unsigned k = 0; k < len; ++k) {
            unsigned char c = data[at + k];
            if (c == _first[0] || c == _first[1] || c == _first[2] || c == _first[3]) mask |= uint64_t(1) << k;
            if (c == _first[_nSureSlot]) sureMask |= uint64_t(1) << k;
        }
        masks[at / 64] = mask;
        if (sure) sure[at / 64] = sureMask;
    }
}

const unsigned char* CZelDelimiterSet::_NextCandidate(const unsigned char* p, const unsigned char* end) const {
    // An empty set has no first byte, so there is no candidate anywhere.
    if (p >= end || _nFirst == 0) return end;
    if (_nFirst <= kFewFirst) {
#if defined(__SSE2__)
        // Sixteen bytes at a time against every first byte at once (Prepare
        // fills the unused places with the first one).
        const __m128i b0 = _mm_set1_epi8(static_cast<char>(_first[0])), b1 = _mm_set1_epi8(static_cast<char>(_first[1]));
        if (_nFirst == 2) {
            for (; end - p >= 16; p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)));
                // The lowest set bit is the earliest byte: a mask of 0x24 has bits 2 and 5 set and
                // gives p + 2.
                if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        } else {
            const __m128i b2 = _mm_set1_epi8(static_cast<char>(_first[2]));
            const __m128i b3 = _mm_set1_epi8(static_cast<char>(_first[3]));
            for (; end - p >= 16; p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, b2), _mm_cmpeq_epi8(v, b3)));
                int mask = _mm_movemask_epi8(hit);
                if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
        // Fewer than 16 bytes are left here, and a vector load would read past `end`.
        for (; p < end; ++p)
            if (*p == _first[0] || *p == _first[1] || *p == _first[2] || *p == _first[3]) return p;
        return end;
#else
        // One memchr per first byte over growing windows, so that a byte that
        // is rare in the data does not make every search read far ahead.
        size_t window = 64;
        while (p < end) {
            // The remaining length is compared, not p + window, so no pointer beyond `end` is
            // formed.
            const unsigned char* stop = static_cast<size_t>(end - p) > window ? p + window : end;
            const unsigned char* best = stop;
            for (unsigned b = 0; b < _nFirst; ++b) {
                // Each hit shortens the range for the next byte. With CR at 40 and LF at 10, the
                // search for LF covers only the 40 bytes before the CR and moves `best` to 10.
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
    // This equals `end` when no byte in the range is marked in the table, the same answer as the
    // scans above give.
    return p;
}
