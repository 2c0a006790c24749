// Exported try-context functions. They leave the last error alone.
#include "sys/try_context.h"
#include "zel/zel_sys.h"

ZEL_API ZELTLS zelCExInit(void) { return ZelTryChain(); }
ZEL_API int zelCExTry(ZEL_TRY_CONTEXT* context) { return ZelTryOpen(context); }
ZEL_API int zelCExCatch(ZEL_TRY_CONTEXT* context) { return ZelTryClose(context); }
ZEL_API ZEL_TRY_CONTEXT* zelCExThrow(void) { return ZelTryInnermost(); }
