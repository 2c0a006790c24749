/*
 * Looks up an encoder by name and converts bytes to and from hex digits or base64 text.
 * FindEncoderTable hands out one of two constant tables, whose function pointers are thin wrappers
 * that cast pointer-wide integers back to pointers and sizes and call HexExecute or Base64Execute.
 * Both workers go the same way: check the arguments, validate the whole input when decoding,
 * allocate through NewOutput, fill the buffer, and set *out and *outSize last, so a failed call
 * leaves both as they were. The buffer then belongs to the caller.
 */
#include "orvadpt/encoders.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zel/zel_frame.h"

namespace zelengine {

namespace {

// A malloc'd buffer of `size` bytes plus a NUL; null when it cannot be had.
unsigned char* NewOutput(size_t size) {
    // With the extra byte, SIZE_MAX + 1 would wrap to 0 and p[size] would lie outside the block.
    // An empty result still allocates one byte.
    if (size == SIZE_MAX) return nullptr;
    unsigned char* p = static_cast<unsigned char*>(std::malloc(size + 1));
    if (p) p[size] = '\0';
    return p;
}

// A null input passes when size is 0, so encoding or decoding nothing gives an empty string.
int CheckArguments(const unsigned char* in, size_t size, unsigned char** out, size_t* outSize, int direction) {
    if ((!in && size) || !out || !outSize) return ZEL_E_NULL_ARGUMENT;
    if (direction != ZEL_ENCODE && direction != ZEL_DECODE) return ZEL_E_INVALID_ARGUMENT;
    return 0;
}

const char kHexDigits[] = "0123456789ABCDEF";

// HexExecute must test for -1 before it combines two digits, since the sign bits would spoil the
// byte.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64Alphabet; 26 and 52 follow from its order, so 'b' gives 27 and '0' gives
// 52. '=' gives -1 like a foreign byte, so padding has to be dealt with before the call.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The short (20-byte on 32-bit) table: the encoder's name is not passed.
int HexTableExecute(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) {
    return HexExecute(reinterpret_cast<const unsigned char*>(a1), static_cast<size_t>(a2),
                      reinterpret_cast<unsigned char**>(a3), reinterpret_cast<size_t*>(a4), static_cast<int>(a5));
}
int HexTableFree(void* data) {
    std::free(data);
    return 0;
}
const char* HexTableErrorText(int code) { return EncoderErrorText(code); }

// The long (32-byte) table.
int Base64TableExecute(const char*, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) {
    return Base64Execute(reinterpret_cast<const unsigned char*>(a1), static_cast<size_t>(a2),
                         reinterpret_cast<unsigned char**>(a3), reinterpret_cast<size_t*>(a4), static_cast<int>(a5));
}
int Base64TableFree(const char*, void* data) {
    std::free(data);
    return 0;
}
int Base64TableErrorLookup(const char*, int code, char* buffer, unsigned int* length) {
    const char* text = EncoderErrorText(code);
    if (!text) return 1;  // not ours: the library's own text is used
    zelStringCopyHelper(text, buffer, length);
    return 0;
}

const ZEL_ENCODER_TABLE_S kHexTable = {ZEL_ENCODER_TABLE_SHORT, HexTableExecute, HexTableFree, nullptr,
                                       HexTableErrorText};
const ZEL_ENCODER_TABLE_L kBase64Table = {ZEL_ENCODER_TABLE_LONG,
                                          {nullptr, nullptr, nullptr, nullptr},
                                          Base64TableExecute,
                                          Base64TableFree,
                                          Base64TableErrorLookup};

}  // namespace

// The two tables have different types, hence the void pointer. Both are constants and must not be
// freed.
const void* FindEncoderTable(const char* name) {
    if (!name) return nullptr;
    if (strcasecmp(name, "HEX") == 0) return &kHexTable;
    if (strcasecmp(name, "BASE64") == 0) return &kBase64Table;
    return nullptr;
}

const char* EncoderErrorText(int code) {
    switch (code) {
        case kHexOddLength: return "HEX: the input has an odd number of digits";
        case kHexBadDigit: return "HEX: the input holds a character that is not a hex digit";
        case kBase64BadLength: return "BASE64: the input length is not a multiple of 4";
        case kBase64BadChar: return "BASE64: a character outside the alphabet, or misplaced padding";
        case kBase64NotCanonical: return "BASE64: bits set after the last byte (not canonical)";
        default: return nullptr;
    }
}

int HexExecute(const unsigned char* in, size_t size, unsigned char** out, size_t* outSize, int direction) {
    if (int rc = CheckArguments(in, size, out, outSize, direction)) return rc;
    if (direction == ZEL_ENCODE) {
        // The bound is found by division because size * 2 + 1 could itself wrap.
        if (size > (SIZE_MAX - 1) / 2) return ZEL_E_NO_MEMORY;
        unsigned char* p = NewOutput(size * 2);
        if (!p) return ZEL_E_NO_MEMORY;
        for (size_t i = 0; i < size; ++i) {
            // The high half comes first: the byte 0x3F becomes '3', then 'F'.
            p[2 * i] = static_cast<unsigned char>(kHexDigits[in[i] >> 4]);
            p[2 * i + 1] = static_cast<unsigned char>(kHexDigits[in[i] & 15]);
        }
        *out = p;
        *outSize = size * 2;
        return 0;
    }
    if (size % 2) return kHexOddLength;
    // Checking everything before the allocation means a bad digit needs no cleanup, and the loop
    // below can use HexValue unchecked.
    for (size_t i = 0; i < size; ++i)
        if (HexValue(in[i]) < 0) return kHexBadDigit;
    unsigned char* p = NewOutput(size / 2);
    if (!p) return ZEL_E_NO_MEMORY;
    for (size_t i = 0; i < size / 2; ++i)
        p[i] = static_cast<unsigned char>(HexValue(in[2 * i]) << 4 | HexValue(in[2 * i + 1]));
    *out = p;
    *outSize = size / 2;
    return 0;
}

int Base64Execute(const unsigned char* in, size_t size, unsigned char** out, size_t* outSize, int direction) {
    if (int rc = CheckArguments(in, size, out, outSize, direction)) return rc;
    if (direction == ZEL_ENCODE) {
        // A remainder of one or two bytes gets a padded group of its own: 5 bytes give 5 / 3 + 1 =
        // 2 groups, so 8 characters.
        size_t groups = size / 3 + (size % 3 ? 1 : 0);
        if (groups > (SIZE_MAX - 1) / 4) return ZEL_E_NO_MEMORY;
        unsigned char* p = NewOutput(groups * 4);
        if (!p) return ZEL_E_NO_MEMORY;
        unsigned char* q = p;
        size_t i = 0;
        for (; i + 3 <= size; i += 3) {
            // Three bytes form a 24-bit number that is cut into four 6-bit indexes: 1, 2, 3 give
            // 0, 16, 8, 3, which is "AQID".
            uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
            *q++ = kBase64Alphabet[v >> 18];
            *q++ = kBase64Alphabet[(v >> 12) & 63];
            *q++ = kBase64Alphabet[(v >> 6) & 63];
            *q++ = kBase64Alphabet[v & 63];
        }
        // One byte fills the first character and two bits of the second; the other four bits stay
        // zero, as the decoder demands. 0xFF gives 63 and 48, so "/w==".
        if (size - i == 1) {
            uint32_t v = uint32_t(in[i]) << 16;
            *q++ = kBase64Alphabet[v >> 18];
            *q++ = kBase64Alphabet[(v >> 12) & 63];
            *q++ = '=';
            *q++ = '=';
        } else if (size - i == 2) {
            uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
            *q++ = kBase64Alphabet[v >> 18];
            *q++ = kBase64Alphabet[(v >> 12) & 63];
            *q++ = kBase64Alphabet[(v >> 6) & 63];
            *q++ = '=';
        }
        *out = p;
        *outSize = groups * 4;
        return 0;
    }
    if (size % 4) return kBase64BadLength;
    // Padding: at most two '=' and only at the very end.
    size_t pad = 0;
    // For "AB=C" the count is 1 although the last character is data; the loop below then meets the
    // '=' at index 2 and refuses it.
    if (size >= 1 && in[size - 1] == '=') ++pad;
    if (size >= 2 && in[size - 2] == '=') ++pad;
    for (size_t i = 0; i < size - pad; ++i)
        if (Base64Value(in[i]) < 0) return kBase64BadChar;
    if (pad) {
        // The last data character may carry no bits past the last byte.
        int last = Base64Value(in[size - pad - 1]);
        // One '=' leaves 18 bits for 2 bytes, 2 to spare; two leave 12 bits for 1 byte, 4 to
        // spare. "AR==" would give the same byte as "AQ==", so it is refused and each value has
        // one text.
        if ((pad == 1 && (last & 3)) || (pad == 2 && (last & 15))) return kBase64NotCanonical;
    }
    // Eight characters with one '=' give 8 / 4 * 3 - 1 = 5 bytes.
    size_t bytes = size / 4 * 3 - pad;
    unsigned char* p = NewOutput(bytes);
    if (!p) return ZEL_E_NO_MEMORY;
    size_t o = 0;
    for (size_t i = 0; i < size; i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int d = in[i + k] == '=' ? 0 : Base64Value(in[i + k]);
            v = v << 6 | uint32_t(d);
        }
        unsigned char b[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v)};
        // The bound on o drops the zero bytes that padding put into the last group.
        for (size_t k = 0; k < 3 && o < bytes; ++k) p[o++] = b[k];
    }
    *out = p;
    *outSize = bytes;
    return 0;
}

}  // namespace zelengine
