// Exported encoder functions and the text copy helper.
#include "map/encoder.h"
#include "map/text_copy.h"
#include "zel/zel_map.h"

// Forwards encoder calls, each with the string that selects the encoder, and text copies to their
// helpers. The helpers' status comes back unchanged and no ZelFrame is put around them, so
// argument checks are left to the helpers.
ZEL_API int zelEncoderExecute(const char* encoder, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) {
    return ZelEncoderExecute(encoder, a1, a2, a3, a4, a5);
}

ZEL_API int zelEncoderFreeData(const char* encoder, void* data) { return ZelEncoderFreeData(encoder, data); }

ZEL_API int zelEncoderErrorLookup(const char* encoder, int code, char* buffer, unsigned int* length) {
    return ZelEncoderErrorLookup(encoder, code, buffer, length);
}

ZEL_API int zelStringCopyHelper(const char* text, char* buffer, unsigned int* length) {
    return ZelStringCopy(text, buffer, length);
}

ZEL_API void zelSetTimeFunction(void) {}
