#ifndef ZEL_UTIL_ZEL_WILDCARD_H
#define ZEL_UTIL_ZEL_WILDCARD_H

// Wildcard matching: "*" spans any run of characters, "?" exactly one; no
// escape, no backtracking. Lengths are explicit; neither text needs a
// terminator. Raises nothing.

// 1 when `text` matches `pattern`, else 0. With `out`, what the wildcards
// matched is written there: room `*outSize` on entry, bytes written on a
// match, never more than the room (terminated when room is left).
int ZelWildcardMatch(const char* text, unsigned textLen, const char* pattern, unsigned patternLen, char* out,
                     unsigned* outSize);

#endif
