// The per-thread chain of try contexts for callers written without exceptions.
#include "zel/zel_sys.h"

namespace {
ZELTLS s_tryChain = nullptr;  // written once, under s_tryOnce
ZEL_ONCE s_tryOnce = ZEL_ONCE_INIT;
void CreateChain() { s_tryChain = zelTlsCreate(nullptr); }
}  // namespace

ZEL_API ZELTLS zelCExInit(void) {
    zelThreadOnce(&s_tryOnce, CreateChain);
    return s_tryChain;
}

ZEL_API int zelCExTry(ZEL_TRY_CONTEXT* context) {
    if (!context || !zelCExInit()) return 0;
    context->link = static_cast<ZEL_TRY_CONTEXT*>(zelTlsGetValue(s_tryChain));
    return zelTlsSetValue(s_tryChain, context);
}

ZEL_API int zelCExCatch(ZEL_TRY_CONTEXT* context) {
    if (!context || !s_tryChain) return 0;
    return zelTlsSetValue(s_tryChain, context->link);
}

ZEL_API ZEL_TRY_CONTEXT* zelCExThrow(void) {
    return s_tryChain ? static_cast<ZEL_TRY_CONTEXT*>(zelTlsGetValue(s_tryChain)) : nullptr;
}
