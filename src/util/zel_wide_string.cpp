// Narrow and wide conversion of the string classes, in the process's current
// locale. Only whole characters are written; a character that does not fit
// in the room or that the locale refuses ends the conversion.

#include "util/zel_wide_string.h"

#include <climits>
#include <clocale>
#include <cwchar>

unsigned ZelWideToNarrow(char* d, unsigned room, const wchar_t* s, unsigned sourceMax) {
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    unsigned written = 0;
    for (unsigned i = 0; i < sourceMax && s[i] != L'\0'; ++i) {
        wchar_t c = s[i];
        if (c > 0 && c < 0x80) {  // the portable characters are single bytes in every locale
            if (written == room) break;
            d[written++] = static_cast<char>(c);
            continue;
        }
        size_t k = std::wcrtomb(buffer, c, &state);
        if (k == static_cast<size_t>(-1) || k > room - written) break;
        for (size_t j = 0; j < k; ++j) d[written++] = buffer[j];
    }
    return written;
}

unsigned ZelNarrowToWide(wchar_t* d, unsigned room, const char* s, unsigned sourceMax) {
    std::mbstate_t state{};
    unsigned written = 0, read = 0;
    while (written < room && read < sourceMax && s[read] != '\0') {
        unsigned char b = static_cast<unsigned char>(s[read]);
        if (b < 0x80 && std::mbsinit(&state)) {
            d[written++] = static_cast<wchar_t>(b);
            ++read;
            continue;
        }
        wchar_t c;
        size_t k = std::mbrtowc(&c, s + read, sourceMax - read, &state);
        // A refused or cut-off sequence (or an embedded zero) ends the text.
        if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2) || k == 0) break;
        d[written++] = c;
        read += static_cast<unsigned>(k);
    }
    return written;
}

unsigned ZelNarrowRoom(const wchar_t* s) {
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    unsigned chars = 0;
    unsigned long long bytes = 0;
    bool convertible = true;
    for (; s[chars] != L'\0'; ++chars) {
        if (!convertible) continue;
        wchar_t c = s[chars];
        if (c > 0 && c < 0x80) {
            ++bytes;
            continue;
        }
        size_t k = std::wcrtomb(buffer, c, &state);
        if (k == static_cast<size_t>(-1)) convertible = false;
        else bytes += k;
    }
    if (bytes > UINT_MAX - 1) bytes = UINT_MAX - 1;
    return bytes > chars ? static_cast<unsigned>(bytes) : chars;
}
