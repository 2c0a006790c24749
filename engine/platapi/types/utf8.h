// UTF-8 counting for widths in characters: a character is a code point; a
// byte that starts no valid sequence counts as one character of its own, so
// that any bytes can be measured and cut without loss.
#ifndef ZEL_ENGINE_PLATAPI_TYPES_UTF8_H
#define ZEL_ENGINE_PLATAPI_TYPES_UTF8_H

#include <cstddef>
#include <string_view>

namespace zelengine {

// The length of the character at s[i] (1 for a byte that starts none).
inline size_t Utf8CharLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

inline bool Utf8IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The number of characters of `s`.
inline size_t Utf8Count(std::string_view s) {
    if (Utf8IsAscii(s)) return s.size();
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += Utf8CharLength(s, i)) ++n;
    return n;
}

// The byte offset `chars` characters after byte `from`, at most s.size();
// `*ended` (when given) says whether `s` ended first.
inline size_t Utf8Advance(std::string_view s, size_t from, size_t chars, bool* ended = nullptr) {
    size_t i = from;
    while (chars > 0 && i < s.size()) {
        i += Utf8CharLength(s, i);
        --chars;
    }
    if (ended) *ended = chars > 0;
    return i;
}

}  // namespace zelengine

#endif
