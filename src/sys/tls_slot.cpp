/*
 * Ties a pthread key to the lifetime of a heap slot; destroying the slot runs no destructor on
 * values still set.
 */
#include "sys/tls_slot.h"

#include <new>

ZELTLS ZelTlsSlotCreate(void (*destructor)(void*)) {
    ZELTLS slot = new (std::nothrow) ZELTLS_SLOT;
    if (!slot) return nullptr;
    if (pthread_key_create(&slot->key, destructor) != 0) {
        delete slot;
        return nullptr;
    }
    return slot;
}

void ZelTlsSlotDestroy(ZELTLS slot) {
    if (!slot) return;
    pthread_key_delete(slot->key);
    delete slot;
}
