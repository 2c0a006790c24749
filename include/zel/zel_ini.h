/* Placeholder: filled in by the ini family. */
#ifndef ZEL_INI_H
#define ZEL_INI_H

#include "zel_base.h"

#endif
