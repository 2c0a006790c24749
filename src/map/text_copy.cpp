/*
 * Provides a bounded string copy that reports the size needed when the text was cut.
 */
#include "map/text_copy.h"

#include <cstring>

#include "zel/zel_base.h"

int ZelStringCopy(const char* text, char* buffer, unsigned int* length) noexcept {
    if (!text || !buffer || !length) return ZEL_E_NULL_ARGUMENT;
    size_t len = strlen(text);
    unsigned room = *length;
    if (room) {
        // With a *length of 4, "abcdef" gives "abc" and *length becomes 7.
        size_t n = len < room - 1 ? len : room - 1;
        memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    if (static_cast<size_t>(room) >= len + 1) return ZEL_OK;
    *length = static_cast<unsigned>(len + 1);
    return 3;
}
