// Exported byte-span helpers (zel_mem*, _zel_memspn, _zel_memcspn). They keep
// no state, raise nothing and leave the last error alone.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/zel_bytes.h"
#include "zel/zel_util.h"

namespace {
// A null set counts as an empty one, since strlen must not be given null.
unsigned SetLen(const char* set) { return set ? static_cast<unsigned>(std::strlen(set)) : 0; }
const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
}  // namespace

// The set's length is given by the caller, so the set may hold zero bytes. The last argument is
// all that differs from _zel_memcspn.
ZEL_API unsigned _zel_memspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen) {
    return ZelMemSpan(buf, len, set, setLen, true);
}

ZEL_API unsigned _zel_memcspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen) {
    return ZelMemSpan(buf, len, set, setLen, false);
}

ZEL_API unsigned zel_memspn(const unsigned char* buf, unsigned len, const char* set) {
    // The added 1 counts the terminator, which makes the zero byte a member of the set: "ab" is
    // passed as 3 bytes. A null set stays at 0, as it has no terminator to read.
    return ZelMemSpan(buf, len, set, set ? SetLen(set) + 1 : 0, true);
}

ZEL_API unsigned zel_memcspn(const unsigned char* buf, unsigned len, const char* set) {
    return ZelMemSpan(buf, len, set, set ? SetLen(set) + 1 : 0, false);
}

// Leaves the terminator out of the set, unlike zel_memspn: "ab" is passed as 2 bytes.
ZEL_API unsigned zel_memspnx(const unsigned char* buf, unsigned len, const char* set) {
    return ZelMemSpan(buf, len, set, SetLen(set), true);
}

ZEL_API unsigned zel_memcspnx(const unsigned char* buf, unsigned len, const char* set) {
    return ZelMemSpan(buf, len, set, SetLen(set), false);
}

ZEL_API void* zel_memdup(const void* data, unsigned size) {
    if (!data && size) return nullptr;
    // malloc(0) may return null, so one byte is requested for empty data; a null result then means
    // a failure. The caller releases the copy with free.
    void* copy = std::malloc(size ? size : 1);
    if (copy && size) std::memcpy(copy, data, size);
    return copy;
}

ZEL_API unsigned char* zel_memnstr(const unsigned char* buf, const char* pattern, int bufLen, int patLen) {
    // Tested while still signed: a length of -1 cast to size_t would become a huge count.
    if (bufLen <= 0 || patLen <= 0) return nullptr;
    return const_cast<unsigned char*>(
        ZelMemFind(buf, static_cast<size_t>(bufLen), Bytes(pattern), static_cast<size_t>(patLen)));
}

ZEL_API unsigned char* zel_memstr(const unsigned char* buf, const char* str, int bufLen) {
    if (!str) return nullptr;
    size_t len = std::strlen(str);
    // The length is handed on as an int, so a longer string is refused before the cast could
    // change its value. An empty string goes on as 0 and gets null from zel_memnstr.
    if (len > INT_MAX) return nullptr;
    return zel_memnstr(buf, str, bufLen, static_cast<int>(len));
}

ZEL_API unsigned zel_memcount(const unsigned char* buf, const char* pattern, unsigned bufLen, int patLen) {
    if (patLen <= 0) return 0;
    return ZelMemCount(buf, bufLen, Bytes(pattern), static_cast<size_t>(patLen));
}

// Data longer than the capacity is left alone.
ZEL_API unsigned zel_memsubst(unsigned char* buf, unsigned len, unsigned capacity, const char* pattern, int patLen,
                              const char* repl, unsigned replLen) {
    // An empty or negative pattern length returns 0 with the buffer unchanged.
    if (patLen <= 0) return 0;
    return ZelMemSubst(buf, len, capacity, Bytes(pattern), static_cast<size_t>(patLen), Bytes(repl), replLen);
}
