// Byte search: candidates are found by their first byte with memchr, over the
// positions where the whole pattern still fits, and confirmed by comparing
// the rest.

#include "util/zel_bytes.h"

#include <cstring>

// Searches, counts, replaces and measures runs in raw byte ranges. Counting and replacing both
// loop over the one search, resuming each time behind the bytes just handled, so matches never
// overlap. Runs are measured with a membership table of the 256 byte values instead. Null buffers
// and empty patterns give null or 0.
const unsigned char* ZelMemFind(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen) {
    if (!buf || !pat || patLen == 0 || patLen > len) return nullptr;
    const unsigned char first = pat[0];
    if (patLen == 1) return static_cast<const unsigned char*>(std::memchr(buf, first, len));
    const unsigned char last = pat[patLen - 1];
    const unsigned char* p = buf;
    // With len 10 and patLen 3 this is buf + 8, as starts 0 to 7 fit.
    const unsigned char* end = buf + (len - patLen) + 1;  // one past the last start that fits
    while (p < end) {
        p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p) return nullptr;
        // The last byte is a cheap filter before memcmp, which gets length 0 for a two-byte
        // pattern.
        if (p[patLen - 1] == last && std::memcmp(p + 1, pat + 1, patLen - 2) == 0) return p;
        ++p;
    }
    return nullptr;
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
