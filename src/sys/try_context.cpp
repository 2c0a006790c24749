/*
 * Keeps a stack of try contexts for each thread, linked through the contexts themselves. Opening
 * saves the innermost one in the new context's link; closing puts that link back, so closing an
 * outer context also drops those opened inside it.
 */
#include "sys/try_context.h"

#include "sys/tls_slot.h"

namespace {
ZELTLS s_tryChain = nullptr;  // written once, under s_tryOnce; read atomically
pthread_once_t s_tryOnce = PTHREAD_ONCE_INIT;
void CreateChain() { __atomic_store_n(&s_tryChain, ZelTlsSlotCreate(nullptr), __ATOMIC_RELEASE); }
// The chain when it was made, else null (without making it).
ZELTLS Made() { return __atomic_load_n(&s_tryChain, __ATOMIC_ACQUIRE); }
}  // namespace

ZELTLS ZelTryChain() {
    // Creation is attempted once: if it fails, later calls return null too.
    pthread_once(&s_tryOnce, CreateChain);
    return Made();
}

int ZelTryOpen(ZEL_TRY_CONTEXT* context) {
    ZELTLS chain = context ? ZelTryChain() : nullptr;
    if (!chain) return 0;
    context->link = static_cast<ZEL_TRY_CONTEXT*>(ZelTlsSlotGet(chain));
    return ZelTlsSlotSet(chain, context);
}

int ZelTryClose(ZEL_TRY_CONTEXT* context) {
    ZELTLS chain = Made();
    if (!context || !chain) return 0;
    return ZelTlsSlotSet(chain, context->link);
}

ZEL_TRY_CONTEXT* ZelTryInnermost() {
    ZELTLS chain = Made();
    return chain ? static_cast<ZEL_TRY_CONTEXT*>(ZelTlsSlotGet(chain)) : nullptr;
}
