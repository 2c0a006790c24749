/* Placeholder: filled in by the trace family. */
#ifndef ZEL_TRACE_H
#define ZEL_TRACE_H

#include "zel_base.h"

#endif
