#ifndef ZEL_UTIL_ZEL_CSTR_H
#define ZEL_UTIL_ZEL_CSTR_H

// In-place helpers on zero-terminated texts; each returns `s` (null stays
// null) and raises nothing.

char* ZelStrReverse(char* s);
// Letters to lower case, as the current locale classes them.
char* ZelStrLower(char* s);
// Removes characters of `set` (spaces and tabs for null): mode < 0 at the
// start, 0 at both ends, 1 at the end, 2 or more nowhere.
char* ZelStrTrim(char* s, const char* set, int mode);

#endif
