// Exported byte-span helpers (zel_mem*, _zel_memspn, _zel_memcspn). They keep
// no state, raise nothing and leave the last error alone.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/zel_bytes.h"
#include "zel/zel_util.h"

namespace {

// Membership table of the first `setLen` bytes of `set`.
struct CZelByteSet {
    CZelByteSet(const char* set, unsigned setLen) {
        std::memset(member, 0, sizeof member);
        if (!set) return;
        for (unsigned i = 0; i < setLen; ++i) member[static_cast<unsigned char>(set[i])] = true;
    }
    bool member[256];
};

unsigned ZelSpan(const unsigned char* buf, unsigned len, const char* set, unsigned setLen, bool inSet) {
    if (!buf) return 0;
    CZelByteSet table(set, setLen);
    unsigned i = 0;
    while (i < len && table.member[buf[i]] == inSet) ++i;
    return i;
}

unsigned ZelSetLen(const char* set) { return set ? static_cast<unsigned>(std::strlen(set)) : 0; }

const unsigned char* ZelPattern(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

ZEL_API unsigned _zel_memspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen) {
    return ZelSpan(buf, len, set, setLen, true);
}

ZEL_API unsigned _zel_memcspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen) {
    return ZelSpan(buf, len, set, setLen, false);
}

ZEL_API unsigned zel_memspn(const unsigned char* buf, unsigned len, const char* set) {
    return _zel_memspn(buf, len, set, set ? ZelSetLen(set) + 1 : 0);
}

ZEL_API unsigned zel_memcspn(const unsigned char* buf, unsigned len, const char* set) {
    return _zel_memcspn(buf, len, set, set ? ZelSetLen(set) + 1 : 0);
}

ZEL_API unsigned zel_memspnx(const unsigned char* buf, unsigned len, const char* set) {
    return _zel_memspn(buf, len, set, ZelSetLen(set));
}

ZEL_API unsigned zel_memcspnx(const unsigned char* buf, unsigned len, const char* set) {
    return _zel_memcspn(buf, len, set, ZelSetLen(set));
}

ZEL_API void* zel_memdup(const void* data, unsigned size) {
    if (!data && size) return nullptr;
    void* copy = std::malloc(size ? size : 1);
    if (copy && size) std::memcpy(copy, data, size);
    return copy;
}

ZEL_API unsigned char* zel_memnstr(const unsigned char* buf, const char* pattern, int bufLen, int patLen) {
    if (bufLen <= 0 || patLen <= 0) return nullptr;
    return const_cast<unsigned char*>(ZelMemFind(buf, static_cast<size_t>(bufLen), ZelPattern(pattern),
                                                 static_cast<size_t>(patLen)));
}

ZEL_API unsigned char* zel_memstr(const unsigned char* buf, const char* str, int bufLen) {
    if (!str) return nullptr;
    size_t len = std::strlen(str);
    if (len > INT_MAX) return nullptr;
    return zel_memnstr(buf, str, bufLen, static_cast<int>(len));
}

ZEL_API unsigned zel_memcount(const unsigned char* buf, const char* pattern, unsigned bufLen, int patLen) {
    if (!buf || patLen <= 0) return 0;
    const size_t plen = static_cast<size_t>(patLen);
    const unsigned char* end = buf + bufLen;
    unsigned count = 0;
    for (const unsigned char* p = buf; p;) {
        p = ZelMemFind(p, static_cast<size_t>(end - p), ZelPattern(pattern), plen);
        if (p) {
            ++count;
            p += plen;
        }
    }
    return count;
}

// Replaces from the start while the grown data still fits in `capacity`;
// data longer than the capacity is left alone.
ZEL_API unsigned zel_memsubst(unsigned char* buf, unsigned len, unsigned capacity, const char* pattern, int patLen,
                              const char* repl, unsigned replLen) {
    if (!buf || patLen <= 0 || !pattern || (!repl && replLen) || len > capacity) return 0;
    const size_t plen = static_cast<size_t>(patLen);
    size_t used = len;
    size_t pos = 0;
    unsigned count = 0;
    while (pos < used) {
        const unsigned char* hit = ZelMemFind(buf + pos, used - pos, ZelPattern(pattern), plen);
        if (!hit) break;
        size_t at = static_cast<size_t>(hit - buf);
        size_t grown = used - plen + replLen;
        if (grown > capacity) break;
        std::memmove(buf + at + replLen, buf + at + plen, used - at - plen);
        if (replLen) std::memcpy(buf + at, repl, replLen);
        used = grown;
        pos = at + replLen;
        ++count;
    }
    return count;
}
