// The encoders of the adapter library: HEX (a short table) and BASE64 (a long
// table, RFC 4648 with padding). Both take (input, input size, &output,
// &output size, direction) as pointer-wide arguments and hand out a buffer
// that their free function releases.
#ifndef ZEL_ENGINE_ORVADPT_ENCODERS_H
#define ZEL_ENGINE_ORVADPT_ENCODERS_H

#include "zel/zel_map.h"

namespace zelengine {

// The table for `name` (HEX or BASE64, any case), or null.
const void* FindEncoderTable(const char* name);

// The encoders' own failure codes (their texts come from the encoders' error
// functions, through zelEncoderErrorLookup).
enum : int {
    kHexOddLength = -1001,      // "HEX: the input has an odd number of digits"
    kHexBadDigit = -1002,       // "HEX: the input holds a character that is not a hex digit"
    kBase64BadLength = -1011,   // "BASE64: the input length is not a multiple of 4"
    kBase64BadChar = -1012,     // "BASE64: a character outside the alphabet, or misplaced padding"
    kBase64NotCanonical = -1013 // "BASE64: bits set after the last byte (not canonical)"
};
// The text of one of the codes above, or null.
const char* EncoderErrorText(int code);

// The work itself, for the tables and the tests. The output is a malloc'd
// buffer of *outSize bytes with a terminating NUL after them (so an encoded
// text is a C string), freed with free(). Results: 0; -8 for a null pointer
// (input with a non-zero size, output or size); -9 for a direction other than
// ZEL_ENCODE and ZEL_DECODE; -10 when the output cannot be allocated; a code
// above for input that is not of the encoding. Encoding gives upper-case
// digits; decoding accepts both cases.
int HexExecute(const unsigned char* in, size_t size, unsigned char** out, size_t* outSize, int direction);
int Base64Execute(const unsigned char* in, size_t size, unsigned char** out, size_t* outSize, int direction);

}  // namespace zelengine

#endif
