// Byte search: candidates are found by their first byte with memchr, over the
// positions where the whole pattern still fits, and confirmed by comparing
// the rest.

#include "util/zel_bytes.h"

#include <cstring>

const unsigned char* ZelMemFind(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen) {
    if (!buf || !pat || patLen == 0 || patLen > len) return nullptr;
    const unsigned char first = pat[0];
    if (patLen == 1) return static_cast<const unsigned char*>(std::memchr(buf, first, len));
    const unsigned char last = pat[patLen - 1];
    const unsigned char* p = buf;
    const unsigned char* end = buf + (len - patLen) + 1;  // one past the last start that fits
    while (p < end) {
        p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
        if (!p) return nullptr;
        if (p[patLen - 1] == last && std::memcmp(p + 1, pat + 1, patLen - 2) == 0) return p;
        ++p;
    }
    return nullptr;
}
