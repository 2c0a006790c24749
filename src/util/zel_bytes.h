#ifndef ZEL_UTIL_ZEL_BYTES_H
#define ZEL_UTIL_ZEL_BYTES_H

// Byte helpers on buffers given by pointer and length (no terminator
// needed), on size_t lengths: search, spans over a set of bytes, counting and
// replacing occurrences. They keep no state and raise nothing.

#include <cstddef>

// First occurrence of the `patLen` bytes of `pat` in the `len` bytes of
// `buf`, or null (also for an empty pattern or one longer than the buffer).
const unsigned char* ZelMemFind(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen);

// The length of the leading run of `buf` whose bytes are (`inSet`) or are
// not members of the first `setLen` bytes of `set` (a null set has none).
unsigned ZelMemSpan(const unsigned char* buf, unsigned len, const char* set, unsigned setLen, bool inSet);

// Non-overlapping occurrences of the pattern, counted from the start.
unsigned ZelMemCount(const unsigned char* buf, size_t len, const unsigned char* pat, size_t patLen);

// Replaces occurrences of the pattern by `repl` from the start while the
// grown data still fits in `capacity`; returns the replacements made.
unsigned ZelMemSubst(unsigned char* buf, size_t len, size_t capacity, const unsigned char* pat, size_t patLen,
                     const unsigned char* repl, size_t replLen);

#endif
