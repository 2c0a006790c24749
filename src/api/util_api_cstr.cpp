// Exported in-place C-string helpers: reverse, lower case, trim.

#include "util/zel_cstr.h"
#include "zel/zel_util.h"

ZEL_API char* zel_strrev(char* s) { return ZelStrReverse(s); }
ZEL_API char* zel_strlwr(char* s) { return ZelStrLower(s); }
ZEL_API char* zel_strtrim(char* s, const char* set, int mode) { return ZelStrTrim(s, set, mode); }
