// Wildcard matching: "*" spans any run of characters, "?" exactly one; there
// is no escape and no backtracking (each literal after a wildcard is taken at
// its first occurrence). Lengths are explicit; neither text needs a
// terminator.

#include "util/zel_wildcard.h"

#include <cstring>

#include "util/zel_bytes.h"

namespace {

// Output room of the matcher: `room` bytes of `out`, of which `written` are
// used. What does not fit is only missing from the output.
struct CZelWildOut {
    char* out;
    unsigned room;
    unsigned written;

    void Add(const char* bytes, size_t n) {
        if (!out) return;
        size_t left = room - written;
        size_t k = n < left ? n : left;
        if (k) std::memcpy(out + written, bytes, k);
        written += static_cast<unsigned>(k);
        if (written < room) out[written] = '\0';
    }
};

size_t ZelLiteralRun(const char* p, const char* end) {
    return ZelMemSpan(reinterpret_cast<const unsigned char*>(p), static_cast<unsigned>(end - p), "*?", 2, false);
}

}  // namespace

int ZelWildcardMatch(const char* text, unsigned textLen, const char* pattern, unsigned patternLen, char* out,
                     unsigned* outSize) {
    CZelWildOut o{out, outSize && out ? *outSize : 0u, 0};
    if (o.room) out[0] = '\0';
    if (!text) textLen = 0;

    if (!pattern || patternLen == 0 || pattern[0] == '\0' || (patternLen == 1 && pattern[0] == '*')) {
        o.Add(text, textLen);
        if (outSize) *outSize = o.written;
        return 1;
    }
    if (textLen == 0) return 0;

    const char* p = pattern;
    const char* pend = pattern + patternLen;
    const char* t = text;
    const char* tend = text + textLen;
    for (;;) {
        size_t run = ZelLiteralRun(p, pend);
        if (run) {
            if (static_cast<size_t>(tend - t) < run || std::memcmp(t, p, run) != 0) return 0;
            t += run;
            p += run;
        }
        if (p == pend) {
            if (t != tend) return 0;
            break;
        }
        char wildcard = *p++;
        size_t next = ZelLiteralRun(p, pend);
        size_t span;
        if (next) {
            const unsigned char* hit = ZelMemFind(reinterpret_cast<const unsigned char*>(t), static_cast<size_t>(tend - t),
                                                  reinterpret_cast<const unsigned char*>(p), next);
            if (!hit) return 0;
            span = static_cast<size_t>(reinterpret_cast<const char*>(hit) - t);
        } else if (p != pend) {
            if (t == tend) return 0;
            span = 1;
        } else {
            span = static_cast<size_t>(tend - t);
        }
        if (wildcard == '?' && span != 1) return 0;
        o.Add(t, span);
        if (p == pend) break;
        t += span;
    }
    if (outSize) *outSize = o.written;
    return 1;
}
