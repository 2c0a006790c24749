// Exported in-place C-string helpers: reverse, lower case, trim.

#include <cctype>
#include <cstring>

#include "zel/zel_util.h"

ZEL_API char* zel_strrev(char* s) {
    if (!s) return s;
    size_t n = std::strlen(s);
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
        char c = s[i];
        s[i] = s[j - 1];
        s[j - 1] = c;
    }
    return s;
}

ZEL_API char* zel_strlwr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return s;
}

// mode < 0: the start only; 0: both ends; 1: the end only; 2 or more: nothing.
ZEL_API char* zel_strtrim(char* s, const char* set, int mode) {
    if (!s || mode >= 2) return s;
    if (!set) set = " \t";
    if (mode <= 0) {
        size_t lead = std::strspn(s, set);
        if (lead) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
    }
    if (mode >= 0) {
        size_t n = std::strlen(s);
        while (n > 0 && std::strchr(set, s[n - 1])) --n;  // s[n - 1] is never the terminator
        s[n] = '\0';
    }
    return s;
}
