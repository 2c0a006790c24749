// Thread-local slots: a small heap block holding one thread-specific-data key.
#include "zel/zel_frame.h"
#include <pthread.h>
#include <new>

struct ZELTLS_SLOT {
    pthread_key_t key;
};

ZEL_API ZELTLS zelTlsCreate(void (*destructor)(void*)) {
    ZELTLS slot = new (std::nothrow) ZELTLS_SLOT;
    if (!slot) return nullptr;
    if (pthread_key_create(&slot->key, destructor) != 0) {
        delete slot;
        return nullptr;
    }
    return slot;
}

ZEL_API void zelTlsDestroy(ZELTLS slot) {
    if (!slot) return;
    pthread_key_delete(slot->key);
    delete slot;
}

ZEL_API int zelTlsSetValue(ZELTLS slot, void* value) {
    return slot && pthread_setspecific(slot->key, value) == 0 ? 1 : 0;
}

ZEL_API void* zelTlsGetValue(ZELTLS slot) { return slot ? pthread_getspecific(slot->key) : nullptr; }
