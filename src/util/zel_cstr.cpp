// In-place C-string helpers: reverse, lower case, trim.

#include "util/zel_cstr.h"

#include <cctype>
#include <cstring>

// Reverses, lowers or trims a text inside its own buffer, which never needs to grow because no
// result is longer than its input.
char* ZelStrReverse(char* s) {
    if (!s) return s;
    size_t n = std::strlen(s);
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
        char c = s[i];
        s[i] = s[j - 1];
        s[j - 1] = c;
    }
    return s;
}

char* ZelStrLower(char* s) {
    if (!s) return s;
    // The cast matters because tolower is undefined for negative values other than EOF.
    for (char* p = s; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return s;
}

char* ZelStrTrim(char* s, const char* set, int mode) {
    if (!s || mode >= 2) return s;
    if (!set) set = " \t";
    if (mode <= 0) {
        size_t lead = std::strspn(s, set);
        // The + 1 moves the terminator along; memmove is needed because the ranges can overlap.
        if (lead) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
    }
    if (mode >= 0) {
        size_t n = std::strlen(s);
        while (n > 0 && std::strchr(set, s[n - 1])) --n;  // s[n - 1] is never the terminator
        s[n] = '\0';
    }
    return s;
}
