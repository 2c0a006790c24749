#ifndef ZEL_UTIL_ZEL_WIDE_STRING_H
#define ZEL_UTIL_ZEL_WIDE_STRING_H

// Narrow and wide text side by side: conversion between the widths in the
// process's current locale (zel_wide_string.cpp) and the element routines
// whose source may be of the other width (copy, append, insert). The
// string class itself, CZelString<char> and CZelString<wchar_t>, is in
// util/zel_string.h.

#include <climits>
#include <type_traits>

#include "util/zel_element_traits.h"

// Narrow and wide conversion in the current locale (zel_wide_string.cpp). Each
// writes whole characters only, at most `room` target elements, reading at
// most `sourceMax` source elements and stopping at the source terminator or
// at a character the locale refuses. Returns the elements written; writes no
// terminator.
unsigned ZelWideToNarrow(char* d, unsigned room, const wchar_t* s, unsigned sourceMax);
unsigned ZelNarrowToWide(wchar_t* d, unsigned room, const char* s, unsigned sourceMax);
// Room that the unbounded conversion of `s` gets in a narrow target: the
// number of wide characters, or the multibyte length of the convertible
// text when that is more, so that no character is lost.
unsigned ZelNarrowRoom(const wchar_t* s);

// Room for converting the whole of `s` into elements of T.
template <class T, class U> inline unsigned _zelroom(const U* s) {
    if constexpr (std::is_same<T, char>::value && std::is_same<U, wchar_t>::value)
        return ZelNarrowRoom(s);
    else
        return _zellen(s);
}

// Writes at most `room` elements of the source (up to its terminator or
// `sourceMax` elements), converting between widths; returns the count.
template <class T, class U>
inline unsigned _zelconvert(T* d, unsigned room, const U* s, unsigned sourceMax) {
    if constexpr (std::is_same<T, U>::value) {
        unsigned k = _zelnlen(s, room < sourceMax ? room : sourceMax);
        _zelbcpy(d, s, k);
        return k;
    } else if constexpr (std::is_same<T, char>::value) {
        return ZelWideToNarrow(d, room, s, sourceMax);
    } else {
        return ZelNarrowToWide(d, room, s, sourceMax);
    }
}

// Copy with terminator; a source of the other width is converted whole.
template <class T, class U> inline T* _zelcpy(T* d, const U* s) {
    if constexpr (std::is_same<T, U>::value) {
        _zelbcpy(d, s, _zellen(s) + 1);
    } else {
        unsigned k = _zelconvert(d, _zelroom<T>(s), s, UINT_MAX);
        _zeltrm(d + k);
    }
    return d;
}

// Copy at most `n` elements, filling with zeros up to `n`.
template <class T, class U> inline T* _zelncpy(T* d, const U* s, unsigned n) {
    unsigned k = _zelconvert(d, n, s, n);
    _zelset(d + k, _zelzero<T>(), n - k);
    return d;
}

template <class T, class U> inline T* _zelcat(T* d, const U* s) {
    _zelcpy(d + _zellen(d), s);
    return d;
}

// Append at most `n` elements and terminate (a converted source: the `n`
// elements are zero-filled and the terminator follows them).
template <class T, class U> inline T* _zelncat(T* d, const U* s, unsigned n) {
    T* end = d + _zellen(d);
    if constexpr (std::is_same<T, U>::value) {
        unsigned k = _zelnlen(s, n);
        _zelbcpy(end, s, k);
        _zeltrm(end + k);
    } else {
        _zelncpy(end, s, n);
        _zeltrm(end + n);
    }
    return d;
}

// Opens a gap of `room` elements at `pos` of the text `d` (whose length is
// `len`), writes the source into it and closes what the source left unused.
template <class T, class U>
inline T* _zelinsat(T* d, unsigned len, unsigned pos, const U* s, unsigned room, unsigned sourceMax) {
    _zelmove(d + pos + room, d + pos, len - pos + 1);
    unsigned k = _zelconvert(d + pos, room, s, sourceMax);
    if (k < room) _zelmove(d + pos + k, d + pos + room, len - pos + 1);
    return d;
}

// Insert before element `pos`: the whole source, or at most `n` elements.
template <class T, class U> inline T* _zelins(T* d, unsigned pos, const U* s) {
    return _zelinsat(d, _zellen(d), pos, s, _zelroom<T>(s), UINT_MAX);
}
template <class T, class U> inline T* _zelnins(T* d, unsigned pos, const U* s, unsigned n) {
    return _zelinsat(d, _zellen(d), pos, s, n, n);
}

#endif
