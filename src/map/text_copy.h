#ifndef ZEL_MAP_TEXT_COPY_H
#define ZEL_MAP_TEXT_COPY_H

// Copies `text` into `buffer` of *length characters (terminator included):
// -8 for a null argument; 0 when it fits; otherwise the first *length - 1
// characters and a terminator (nothing for a length of 0), *length set to
// the size needed, and 3.
int ZelStringCopy(const char* text, char* buffer, unsigned int* length) noexcept;

#endif
