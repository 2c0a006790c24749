#ifndef ZEL_MAP_ENCODER_H
#define ZEL_MAP_ENCODER_H

// Calls into the encoders of the adapter library (LoadEncoder), told apart
// by the size word that starts their function table. These return their
// status directly and never raise.

#include <cstdint>

int ZelEncoderExecute(const char* encoder, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) noexcept;
int ZelEncoderFreeData(const char* encoder, void* data) noexcept;
int ZelEncoderErrorLookup(const char* encoder, int code, char* buffer, unsigned int* length) noexcept;

#endif
