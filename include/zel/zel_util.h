/* Placeholder: filled in by the util family. */
#ifndef ZEL_UTIL_H
#define ZEL_UTIL_H

#include "zel_base.h"

#endif
