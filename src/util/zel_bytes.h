#ifndef ZEL_UTIL_ZEL_BYTES_H
#define ZEL_UTIL_ZEL_BYTES_H

// Byte search shared by the byte-span helpers and the wildcard matcher, on
// size_t lengths.

#include <cstddef>

// First occurrence of the `patLen` bytes of `pat` in the `len` bytes of
// `buf`, or null (also for an empty pattern or one longer than the buffer).
const unsigned char* ZelMemFind(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen);

#endif
