#ifndef ZEL_UTIL_ZEL_ELEMENT_TRAITS_H
#define ZEL_UTIL_ZEL_ELEMENT_TRAITS_H

// The element routines of the library's buffers: lengths, terminators,
// copies and moves, allocation, comparison of texts of either width, and
// the byte-array work on explicit used counts. All counts are in elements,
// never bytes.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "frame/exception.h"

inline unsigned _zellen(const char* s) { return static_cast<unsigned>(std::strlen(s)); }
inline unsigned _zellen(const wchar_t* s) { return static_cast<unsigned>(std::wcslen(s)); }
inline unsigned _zellen(const unsigned char* s) { return _zellen(reinterpret_cast<const char*>(s)); }

// Number of elements before the terminator, looking at no more than `n`.
inline unsigned _zelnlen(const char* s, unsigned n) {
    const void* z = std::memchr(s, 0, n);
    return z ? static_cast<unsigned>(static_cast<const char*>(z) - s) : n;
}
inline unsigned _zelnlen(const wchar_t* s, unsigned n) {
    const wchar_t* z = std::wmemchr(s, 0, n);
    return z ? static_cast<unsigned>(z - s) : n;
}

template <class T> constexpr T _zelzero() { return T(0); }
template <class T> inline void _zeltrm(T* p) { *p = _zelzero<T>(); }
template <class T> inline bool _zelistrm(T c) { return c == _zelzero<T>(); }

template <class T> inline void _zelset(T* p, T v, unsigned n) {
    if constexpr (sizeof(T) == 1) {
        if (n) std::memset(p, static_cast<unsigned char>(v), n);
    } else {
        for (unsigned i = 0; i < n; ++i) p[i] = v;
    }
}

// Copy `n` elements; move `n` elements with overlap allowed.
template <class T> inline void _zelbcpy(T* d, const T* s, unsigned n) {
    if (n) std::memcpy(d, s, static_cast<size_t>(n) * sizeof(T));
}
template <class T> inline void _zelmove(T* d, const T* s, unsigned n) {
    if (n) std::memmove(d, s, static_cast<size_t>(n) * sizeof(T));
}

// A new block of `newCount` elements keeping the first min(old, new); null
// when the block cannot be had (then `p` is unchanged).
template <class T> inline T* _zelrealloc(T* p, unsigned oldCount, unsigned newCount) {
    static_assert(std::is_trivially_copyable<T>::value, "element buffers hold plain elements");
    (void)oldCount;  // realloc keeps the common part itself
    if (static_cast<size_t>(newCount) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(std::realloc(p, static_cast<size_t>(newCount) * sizeof(T)));
}
template <class T> inline void _zelfree(T* p) { std::free(p); }

// Comparison of texts of mixed widths, without any conversion: a narrow
// element counts as signed 8-bit, a wide one as signed 32-bit. Always -1, 0
// or 1; `n` bounds the pairs compared.
template <class A, class B> inline int _zelmixcmp(const A* a, const B* b, unsigned n) {
    auto value = [](auto c) -> int32_t {
        if constexpr (sizeof(c) == 1) return static_cast<int8_t>(c);
        else return static_cast<int32_t>(c);
    };
    for (unsigned i = 0; i < n; ++i) {
        bool aEnd = _zelistrm(a[i]), bEnd = _zelistrm(b[i]);
        if (aEnd || bEnd) return aEnd == bEnd ? 0 : (bEnd ? 1 : -1);
        int32_t x = value(a[i]), y = value(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

inline int _zelcmp(const char* a, const char* b) { return std::strcmp(a, b); }
inline int _zelcmp(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
inline int _zelcmp(const char* a, const wchar_t* b) { return _zelmixcmp(a, b, UINT_MAX); }
inline int _zelcmp(const wchar_t* a, const char* b) { return _zelmixcmp(a, b, UINT_MAX); }
inline int _zelncmp(const char* a, const char* b, unsigned n) { return std::strncmp(a, b, n); }
inline int _zelncmp(const wchar_t* a, const wchar_t* b, unsigned n) { return std::wcsncmp(a, b, n); }
inline int _zelncmp(const char* a, const wchar_t* b, unsigned n) { return _zelmixcmp(a, b, n); }
inline int _zelncmp(const wchar_t* a, const char* b, unsigned n) { return _zelmixcmp(a, b, n); }

// Remove `n` elements at `pos` (the tail with its terminator moves down).
template <class T> inline T* _zeldel(T* d, unsigned pos, unsigned n) {
    unsigned len = _zellen(d);
    _zelmove(d + pos, d + pos + n, len - pos - n + 1);
    return d;
}

// Byte-array work on explicit used counts.
template <class T> inline void _zelbcat(T* d, unsigned used, const T* s, unsigned n) { _zelbcpy(d + used, s, n); }
template <class T> inline void _zelbins(T* d, unsigned used, unsigned pos, const T* s, unsigned n) {
    _zelmove(d + pos + n, d + pos, used - pos);
    _zelbcpy(d + pos, s, n);
}
template <class T> inline void _zelbdel(T* d, unsigned used, unsigned pos, unsigned n) {
    _zelmove(d + pos, d + pos + n, used - pos - n);
}
// First differing byte (unsigned) gives 1 or -1; else the remaining count of
// `a` minus that of `b`.
inline int _zelbcmp(const unsigned char* a, unsigned alen, const unsigned char* b, unsigned blen) {
    unsigned n = alen < blen ? alen : blen;
    for (unsigned i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return static_cast<int>(static_cast<uint32_t>((alen - n) - (blen - n)));
}

// a + b + c in unsigned 32-bit arithmetic, refused with -9 when it would wrap.
inline unsigned ZelCountSum(unsigned a, unsigned b, const char* function, unsigned c = 0) {
    uint64_t sum = static_cast<uint64_t>(a) + b + c;
    if (sum > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    return static_cast<unsigned>(sum);
}

#endif
