#ifndef ZEL_SYS_TRY_CONTEXT_H
#define ZEL_SYS_TRY_CONTEXT_H

// The per-thread chain of try contexts for callers written without
// exceptions: each thread's slot points at its innermost open context, and
// each context links to the one it was opened in.

#include "zel/zel_sys.h"

// The slot of the chain, made on first use; null when no slot can be had.
ZELTLS ZelTryChain();
// Opens `context` in the calling thread (1) or fails (0).
int ZelTryOpen(ZEL_TRY_CONTEXT* context);
// Closes `context`: its outer context becomes the innermost again.
int ZelTryClose(ZEL_TRY_CONTEXT* context);
// The innermost open context, or null.
ZEL_TRY_CONTEXT* ZelTryInnermost();

#endif
