#ifndef ZEL_SYS_TLS_SLOT_H
#define ZEL_SYS_TLS_SLOT_H

// Thread-local slots: a small heap block holding one thread-specific-data
// key. Every slot takes one of the process's keys, of which there are few
// (about a thousand): the library keeps to a handful of its own.

#include <pthread.h>

#include "zel/zel_frame.h"

struct ZELTLS_SLOT {
    pthread_key_t key;
};

// Null when no key is left. `destructor` runs at thread exit for a thread
// whose value is not null.
ZELTLS ZelTlsSlotCreate(void (*destructor)(void*));
void ZelTlsSlotDestroy(ZELTLS slot);
inline int ZelTlsSlotSet(ZELTLS slot, void* value) {
    return slot && pthread_setspecific(slot->key, value) == 0 ? 1 : 0;
}
inline void* ZelTlsSlotGet(ZELTLS slot) { return slot ? pthread_getspecific(slot->key) : nullptr; }

#endif
