// The engine's one UTF-8 helper: checking, and counting for widths in
// characters (a character is a code point; a byte that starts no valid
// sequence counts as one character of its own, so that any bytes can be
// measured and cut without loss).
#ifndef ZEL_ENGINE_PLATAPI_TYPES_UTF8_H
#define ZEL_ENGINE_PLATAPI_TYPES_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelengine {

// The length of the valid UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when none starts there.
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// The length of the character at s[i] (1 for a byte that starts none).
inline size_t Utf8CharLength(std::string_view s, size_t i) {
    size_t n = Utf8SequenceLength(s, i);
    return n ? n : 1;
}

// Whether `s` is valid UTF-8; when not, *badAt (when given) is the offset of
// the first byte that starts no valid sequence.
inline bool Utf8Valid(std::string_view s, size_t* badAt = nullptr) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = Utf8SequenceLength(s, i);
        if (!n) {
            if (badAt) *badAt = i;
            return false;
        }
        i += n;
    }
    return true;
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
