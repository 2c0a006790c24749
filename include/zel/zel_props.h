/* Placeholder: filled in by the props family. */
#ifndef ZEL_PROPS_H
#define ZEL_PROPS_H

#include "zel_base.h"

#endif
