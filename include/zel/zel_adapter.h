/* Placeholder: filled in by the adapter family. */
#ifndef ZEL_ADAPTER_H
#define ZEL_ADAPTER_H

#include "zel_base.h"

#endif
