// Exported wildcard functions. They raise nothing and leave the last error
// alone.

#include "util/zel_wildcard.h"
#include "zel/zel_util.h"

ZEL_API int zel_iswildcard(char ch) { return ch == '?' || ch == '*' ? 1 : 0; }

ZEL_API int zelCompareWildcard(const char* pattern, unsigned patternLen, const char* text, unsigned textLen) {
    return ZelWildcardMatch(text, textLen, pattern, patternLen, nullptr, nullptr) ? 0 : -1;
}

ZEL_API int zelExtractWildcard(const char* pattern, unsigned patternLen, const char* text, unsigned textLen, char* out,
                               unsigned* outSize) {
    return ZelWildcardMatch(text, textLen, pattern, patternLen, out, outSize) ? 0 : -1;
}
