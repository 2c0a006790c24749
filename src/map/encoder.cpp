#include "map/encoder.h"

#include "map/engine_loader.h"
#include "map/text_copy.h"
#include "zel/zel_frame.h"

namespace {

// The encoder's table, or null when the adapter library cannot be loaded or
// has no such encoder. The engine libraries are loaded on demand.
const void* LoadTable(const char* encoder) {
    if (!encoder) return nullptr;
    if (!g_ZelEngine.LoadEncoder) {
        try {
            ZelEnsureEngineLoaded();
        } catch (...) {
            return nullptr;
        }
    }
    if (!g_ZelEngine.LoadEncoder) return nullptr;
    void* ignored1 = nullptr;
    void* ignored2 = nullptr;
    const void* table = nullptr;
    if (g_ZelEngine.LoadEncoder(encoder, &ignored1, &ignored2, &table) != 0) return nullptr;
    return table;
}

uintptr_t SizeOf(const void* table) { return *static_cast<const uintptr_t*>(table); }

}  // namespace

int ZelEncoderExecute(const char* encoder, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) noexcept {
    const void* table = LoadTable(encoder);
    if (!table) return ZEL_E_LOAD_LIBRARY;
    switch (SizeOf(table)) {
    case ZEL_ENCODER_TABLE_SHORT: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_S*>(table);
        return t->Execute ? t->Execute(a1, a2, a3, a4, a5) : ZEL_E_LOAD_LIBRARY;
    }
    case ZEL_ENCODER_TABLE_LONG: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_L*>(table);
        return t->Execute ? t->Execute(encoder, a1, a2, a3, a4, a5) : ZEL_E_LOAD_LIBRARY;
    }
    default:
        return ZEL_E_LOAD_LIBRARY;
    }
}

int ZelEncoderFreeData(const char* encoder, void* data) noexcept {
    const void* table = LoadTable(encoder);
    if (!table) return ZEL_E_LOAD_LIBRARY;
    switch (SizeOf(table)) {
    case ZEL_ENCODER_TABLE_SHORT: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_S*>(table);
        return t->Free ? t->Free(data) : ZEL_E_LOAD_LIBRARY;
    }
    case ZEL_ENCODER_TABLE_LONG: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_L*>(table);
        return t->Free ? t->Free(encoder, data) : ZEL_E_LOAD_LIBRARY;
    }
    default:
        return ZEL_E_LOAD_LIBRARY;
    }
}

int ZelEncoderErrorLookup(const char* encoder, int code, char* buffer, unsigned int* length) noexcept {
    if (!encoder || !buffer || !length) return ZEL_E_NULL_ARGUMENT;
    const void* table = LoadTable(encoder);
    // Without a table the code can still be explained, so the caller gets the library's general
    // text and not a load error.
    if (!table) return ZelStringCopy(zelErrorGetText(code), buffer, length);
    switch (SizeOf(table)) {
    case ZEL_ENCODER_TABLE_SHORT: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_S*>(table);
        const char* text = t->ErrorText ? t->ErrorText(code) : nullptr;
        return ZelStringCopy(text ? text : zelErrorGetText(code), buffer, length);
    }
    case ZEL_ENCODER_TABLE_LONG: {
        auto* t = static_cast<const ZEL_ENCODER_TABLE_L*>(table);
        int answer = t->ErrorLookup ? t->ErrorLookup(encoder, code, buffer, length) : 1;
        // An answer of 1 means that the encoder has no text for the code, and a missing lookup
        // function is treated the same way. Other answers leave the buffer as the encoder filled
        // it.
        if (answer == 1) return ZelStringCopy(zelErrorGetText(code), buffer, length);
        return ZEL_OK;
    }
    default:
        return ZEL_E_LOAD_LIBRARY;
    }
}
