#ifndef ZEL_FRAME_BINDING_HOOKS_H
#define ZEL_FRAME_BINDING_HOOKS_H

#include "zel/zel_base.h"

// Hooks that a language binding links to by name (C++ linkage).
ZEL_API void ZelSetMapThreadDoneCallback(int (*callback)());

#endif
